// PLACEHOLDER: handlers not written yet; each answers success without traffic.
#include "settings/network.h"

#include "core/codes.h"

namespace darv {

int QueryIP(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t, const LibOptions&) {
  return kStatusOk;
}
int QueryNetmask(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                 const LibOptions&) {
  return kStatusOk;
}
int QueryGateway(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                 const LibOptions&) {
  return kStatusOk;
}
int QueryIPConfig(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                  const LibOptions&) {
  return kStatusOk;
}
int QueryIPLocation(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                    const LibOptions&) {
  return kStatusOk;
}
int QueryIfConfig(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                  const LibOptions&) {
  return kStatusOk;
}
int QueryDNS(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t, const LibOptions&) {
  return kStatusOk;
}
int QuerySNMP(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t, const LibOptions&) {
  return kStatusOk;
}
int QueryPHYStatus(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                   const LibOptions&) {
  return kStatusOk;
}
int ConfigIP(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigNetmask(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigGateway(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigIPConfig(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigIPLocation(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigDNS(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigSNMP(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigPhyMode(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }

}  // namespace darv
