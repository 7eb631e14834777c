// Handlers of the configuration commands of the login connection.
#pragma once

#include "config/transport.h"

namespace darv {

int ConfigChallenge(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigCredential(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigRestart(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

}  // namespace darv
