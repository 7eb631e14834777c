// PLACEHOLDER: handlers not written yet; each answers success without traffic.
#include "transfer/commands.h"

#include "core/codes.h"

namespace darv {

int ConfigRunOrStopUserAp(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigClearUserAP(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigChangeFirmware(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigEraseAPConfigBank(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }

}  // namespace darv
