// PLACEHOLDER: handlers not written yet; each answers success without traffic.
#include "settings/dio.h"

#include "core/codes.h"

namespace darv {

int QueryDIOMode(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                 const LibOptions&) {
  return kStatusOk;
}
int QueryDIOState(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                  const LibOptions&) {
  return kStatusOk;
}
int QueryDIOPort(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                 const LibOptions&) {
  return kStatusOk;
}
int ConfigDIOMode(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigDIOState(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigDIOPort(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }

}  // namespace darv
