// PLACEHOLDER: handlers not written yet; each answers success without traffic.
#include "settings/opmode.h"

#include "core/codes.h"

namespace darv {

int QueryOpMode(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                const LibOptions&) {
  return kStatusOk;
}
int QueryDataPacking(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                     const LibOptions&) {
  return kStatusOk;
}
int QueryInactivityTime(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                        const LibOptions&) {
  return kStatusOk;
}
int QueryTCPAliveTime(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                      const LibOptions&) {
  return kStatusOk;
}
int QueryDriverMode(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                    const LibOptions&) {
  return kStatusOk;
}
int QueryTCPServerMode(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                       const LibOptions&) {
  return kStatusOk;
}
int QueryTCPClientMode(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                       const LibOptions&) {
  return kStatusOk;
}
int QueryUDPMode(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                 const LibOptions&) {
  return kStatusOk;
}
int ConfigOpMode(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigDataPacking(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigInactivityTime(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigTCPAlive(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigDriverMode(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigTCPServerMode(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigTCPClientMode(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigUDPMode(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }

}  // namespace darv
