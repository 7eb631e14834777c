// PLACEHOLDER: handlers not written yet; each answers success without traffic.
#include "settings/identity.h"

#include "core/codes.h"

namespace darv {

int QueryName(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t, const LibOptions&) {
  return kStatusOk;
}
int QueryFsInfo(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                const LibOptions&) {
  return kStatusOk;
}
int QueryWatchdog(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                  const LibOptions&) {
  return kStatusOk;
}
int QueryDebug(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t, const LibOptions&) {
  return kStatusOk;
}
int QueryNetstat(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                 const LibOptions&) {
  return kStatusOk;
}
int QueryAPInfo(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                const LibOptions&) {
  return kStatusOk;
}
int QueryKernelInfo(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                    const LibOptions&) {
  return kStatusOk;
}
int QueryAPStatus(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                  const LibOptions&) {
  return kStatusOk;
}
int QueryEnvironmentMode(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                         const LibOptions&) {
  return kStatusOk;
}
int QueryConsole(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                 const LibOptions&) {
  return kStatusOk;
}
int QueryNetstatPaged(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                      const LibOptions&) {
  return kStatusOk;
}
int ConfigName(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigPassword(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigWatchdog(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigDebug(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigConsole(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigPrivateKey(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigSDKDevFlag(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigFactoryDefault(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }

}  // namespace darv
