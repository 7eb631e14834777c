// Serial port settings: I/O control, FIFO, interface, line status, data
// count and port name, per port.
#include "settings/serial.h"

#include "config/commands.h"
#include "core/fields.h"
#include "core/frame.h"
#include "query/commands.h"

namespace darv {
namespace {

constexpr std::size_t kNameMax = 15;
constexpr std::size_t kNameAt = 4;  // payload offset of the name

}  // namespace

void CopyIOCtl(const std::uint8_t* entries, int n, SerialIOCtlEntry* out) {
  for (int i = 0; i < n; ++i, entries += kIOCtlEntry) {
    out[i].value = GetLittleEndian32(entries);
    out[i].first = entries[4];
    out[i].second = entries[5];
    // Wire bytes 6 and 7 are not passed on: the caller gets zeros in their place, so the output
    // does not depend on what the device put there.
    out[i].zero[0] = 0;
    out[i].zero[1] = 0;
  }
}

// An entry holds four 32-bit counts at offsets 0, 4, 8 and 12, lowest byte first: 01 02 00 00
// gives 513.
void CopyDataCount(const std::uint8_t* entries, int n, SerialDataCountEntry* out) {
  for (int i = 0; i < n; ++i, entries += kDataCountEntry) {
    for (int k = 0; k < 4; ++k) out[i].count[k] = GetLittleEndian32(entries + 4 * k);
  }
}

// A name that fills its field without a terminator is cut to 15
// characters, so every slot the caller gets is a terminated text.
void CopyPortName(const std::uint8_t* entries, int n, SerialPortNameEntry* out) {
  // Two limits are passed, the size of the output name and the 16 bytes that belong to the entry,
  // so that an unterminated name does not run on into the name of the next port.
  for (int i = 0; i < n; ++i, entries += kNameEntry)
    CopyDeviceText(out[i].name, sizeof out[i].name, entries, kNameEntry);
}

int DecodeSerialIOCtl(const std::uint8_t* reply, std::size_t received, int port, SerialIOCtlEntry* out) {
  return DecodePortItem<kIOCtlEntry>(reply, received, port, CopyIOCtl, out);
}
int DecodeSerialBytes(const std::uint8_t* reply, std::size_t received, int port, std::uint8_t* out) {
  return DecodePortItem<1>(reply, received, port, CopyEntries<std::uint8_t>, out);
}
int DecodeSerialDataCount(const std::uint8_t* reply, std::size_t received, int port, SerialDataCountEntry* out) {
  return DecodePortItem<kDataCountEntry>(reply, received, port, CopyDataCount, out);
}
int DecodeSerialPortName(const std::uint8_t* reply, std::size_t received, int port, SerialPortNameEntry* out) {
  return DecodePortItem<kNameEntry>(reply, received, port, CopyPortName, out);
}

void LaySerialIOCtl(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  payload[0] = static_cast<std::uint8_t>(a);
  std::memcpy(payload + 1, reinterpret_cast<const std::uint8_t*>(b), 3);
}

void LayPortByte(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  payload[0] = static_cast<std::uint8_t>(a);
  payload[1] = static_cast<std::uint8_t>(b);
}

// `b` is the caller's name; a longer one is cut to 15 characters, and the
// field's last byte stays zero.
void LaySerialPortName(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  payload[0] = static_cast<std::uint8_t>(a);
  PutText(payload + kNameAt, kNameMax, reinterpret_cast<const char*>(b));
}

}  // namespace darv

using namespace darv;

namespace {

std::uintptr_t PortValue(int port) { return static_cast<std::uintptr_t>(static_cast<std::uint32_t>(port)); }
// Cuts the value to one byte before it is handed over: 257 becomes 1 and -1 becomes 255. PortValue
// keeps 32 bits instead, and its unsigned step stops a negative port from being sign-extended.
std::uintptr_t ByteValue(int value) { return static_cast<std::uint8_t>(value); }

}  // namespace

extern "C" {

DARV_API int DARV_CALL dsc_GetSerialIOCtl(int handle, int port, int option, SerialIOCtlEntry* entries) {
  return QueryFrame(handle, NonNull(entries), kQuerySerialIOCtl, PortArgument(port, option), Arg(entries),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetSerialFIFO(int handle, int port, int option, std::uint8_t* values) {
  return QueryFrame(handle, NonNull(values), kQuerySerialFIFO, PortArgument(port, option), Arg(values),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetSerialInterface(int handle, int port, int option, std::uint8_t* values) {
  return QueryFrame(handle, NonNull(values), kQuerySerialInterface, PortArgument(port, option), Arg(values),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetSerialLineStatus(int handle, int port, std::uint8_t* values) {
  return QueryFrame(handle, NonNull(values), kQuerySerialLineStatus, PortArgument(port), Arg(values),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetSerialDataCount(int handle, int port, SerialDataCountEntry* entries) {
  return QueryFrame(handle, NonNull(entries), kQuerySerialDataCount, PortArgument(port), Arg(entries),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetSerialPortName(int handle, int port, SerialPortNameEntry* names) {
  return QueryFrame(handle, NonNull(names), kQuerySerialPortName, PortArgument(port), Arg(names),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_SetSerialIOCtl(int handle, int port, int setting1, int setting2, int setting3) {
  // The handler has one argument left after the port, so the three settings travel as the address
  // of this array. The array ends with this function, so the handler must have read it before
  // ConfigFrame returns. Each setting keeps its low byte: 300 becomes 44.
  const std::uint8_t settings[4] = {static_cast<std::uint8_t>(setting1), static_cast<std::uint8_t>(setting2),
                                    static_cast<std::uint8_t>(setting3), 0};
  return ConfigFrame(handle, kNoPointers, kConfigSerialIOCtl, PortValue(port), Arg(settings),
                     [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_SetSerialFIFO(int handle, int port, int value) {
  return ConfigFrame(handle, kNoPointers, kConfigSerialFIFO, PortValue(port), ByteValue(value),
                     [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_SetSerialInterface(int handle, int port, int value) {
  return ConfigFrame(handle, kNoPointers, kConfigSerialInterface, PortValue(port), ByteValue(value),
                     [&](const DeviceSlot&) { return PortNumberValid(port); });
}

// The null test is needed in this check because ConfigSerialPortName hands the pointer to PutText
// without a test, and kNoPointers names no pointer to be tested.
DARV_API int DARV_CALL dsc_SetSerialPortName(int handle, int port, const char* name) {
  return ConfigFrame(handle, kNoPointers, kConfigSerialPortName, PortValue(port), Arg(name),
                     [&](const DeviceSlot&) { return PortNumberValid(port) && name != nullptr; });
}

}  // extern "C"
