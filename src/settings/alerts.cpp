// PLACEHOLDER: handlers not written yet; each answers success without traffic.
#include "settings/alerts.h"

#include "core/codes.h"

namespace darv {

int QueryMailAlert(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                   const LibOptions&) {
  return kStatusOk;
}
int QueryIPFilter(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                  const LibOptions&) {
  return kStatusOk;
}
int QueryAlert(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t, const LibOptions&) {
  return kStatusOk;
}
int QueryPortAlert(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                   const LibOptions&) {
  return kStatusOk;
}
int ConfigMailAlert(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigIPFilter(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigAlert(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigPortAlert(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigMailAcount(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigRetriveMailAcount(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigClearLog(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }

}  // namespace darv
