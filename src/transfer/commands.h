// Handlers of the transfers and user application control commands, in the two command tables.
#pragma once

#include "config/transport.h"
#include "query/transport.h"

namespace darv {

int ConfigRunOrStopUserAp(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigClearUserAP(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigChangeFirmware(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigEraseAPConfigBank(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

}  // namespace darv
