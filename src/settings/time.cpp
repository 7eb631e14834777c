// PLACEHOLDER: handlers not written yet; each answers success without traffic.
#include "settings/time.h"

#include "core/codes.h"

namespace darv {

int QueryTime(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t, const LibOptions&) {
  return kStatusOk;
}
int QueryTimeServer(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                    const LibOptions&) {
  return kStatusOk;
}
int QueryTimeZone(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                  const LibOptions&) {
  return kStatusOk;
}
int ConfigTime(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigTimeServer(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigTimeZone(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }

}  // namespace darv
