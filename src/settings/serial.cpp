// PLACEHOLDER: handlers not written yet; each answers success without traffic.
#include "settings/serial.h"

#include "core/codes.h"

namespace darv {

int QuerySerialIOCtl(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                     const LibOptions&) {
  return kStatusOk;
}
int QuerySerialFIFO(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                    const LibOptions&) {
  return kStatusOk;
}
int QuerySerialDataCount(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                         const LibOptions&) {
  return kStatusOk;
}
int QuerySerialLineStatus(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                          const LibOptions&) {
  return kStatusOk;
}
int QuerySerialInterface(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                         const LibOptions&) {
  return kStatusOk;
}
int QuerySerialPortName(const QuerySocketSet&, std::uint32_t, const DSINFO&, std::uintptr_t, std::uintptr_t,
                        const LibOptions&) {
  return kStatusOk;
}
int ConfigSerialIOCtl(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigSerialFIFO(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigSerialInterface(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }
int ConfigSerialPortName(plat::Socket, std::uintptr_t, std::uintptr_t, const LibOptions&) { return kStatusOk; }

}  // namespace darv
