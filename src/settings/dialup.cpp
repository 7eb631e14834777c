// PLACEHOLDER: handlers not written yet; each answers success without traffic.
#include "settings/dialup.h"

#include "core/codes.h"

namespace darv {

int QueryPPPStatus(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                   const LibOptions&) {
  return kStatusOk;
}
int QueryPPPStatistic(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                      const LibOptions&) {
  return kStatusOk;
}
int QueryRouting(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                 const LibOptions&) {
  return kStatusOk;
}
int QueryCmdState(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                  const LibOptions&) {
  return kStatusOk;
}
int QueryModemSetting(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                      const LibOptions&) {
  return kStatusOk;
}
int ConfigPPPConfig(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigGetPPPConfig(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigPPPAuthTable(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigGetPPPAuthTable(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigCmdState(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigModemSetting(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }

}  // namespace darv
