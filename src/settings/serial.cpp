// Serial port settings: I/O control, FIFO, interface, line status, data
// count and port name, per port.
#include "settings/serial.h"

#include "config/commands.h"
#include "core/fields.h"
#include "core/frame.h"
#include "query/commands.h"
#include "settings/serial_items.h"

namespace darv {
namespace {

constexpr std::size_t kIOCtlEntry = 8;
constexpr std::size_t kDataCountEntry = 16;
constexpr std::size_t kNameEntry = 16;
constexpr std::size_t kNameMax = 15;
// The 20 payload bytes are the port, three zero bytes and the 16-byte name field. That field
// covers frame bytes 8 to 23, and the limit of 15 characters leaves byte 23 zero.
constexpr std::size_t kNameFrame = kConfigHeaderSize + 20;
constexpr std::size_t kNameAt = 8;  // frame offset of the name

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

// Commands whose payload is the port number and one byte.
int PortByteCommand(int command, plat::Socket socket, std::uintptr_t port, std::uintptr_t value,
                    const LibOptions& options) {
  // Both values are cut to their low byte. The exports admit only ports 0 to 16, so the port loses
  // nothing by it.
  std::uint8_t frame[kConfigHeaderSize + 2] = {};
  frame[4] = static_cast<std::uint8_t>(port);
  frame[5] = static_cast<std::uint8_t>(value);
  return PortCommand(command, socket, frame, sizeof frame, options);
}

}  // namespace

int DecodeSerialIOCtl(const std::uint8_t* reply, std::size_t received, int port, SerialIOCtlEntry* out) {
  return DecodePortItem<kIOCtlEntry>(reply, received, port, CopyIOCtl, out);
}
// Fits the three settings that are one byte per port: FIFO, line status and interface. Their
// queries share the entry size and the copier, and differ in the command and in whether an option
// is sent.
int DecodeSerialBytes(const std::uint8_t* reply, std::size_t received, int port, std::uint8_t* out) {
  return DecodePortItem<1>(reply, received, port, CopyPortBytes, out);
}
int DecodeSerialDataCount(const std::uint8_t* reply, std::size_t received, int port, SerialDataCountEntry* out) {
  return DecodePortItem<kDataCountEntry>(reply, received, port, CopyDataCount, out);
}
int DecodeSerialPortName(const std::uint8_t* reply, std::size_t received, int port, SerialPortNameEntry* out) {
  return DecodePortItem<kNameEntry>(reply, received, port, CopyPortName, out);
}

// The true adds the option byte after the port; dsc_GetSerialIOCtl packs both into b. The FIFO and
// interface queries do the same, while data count, line status and port name take no option and
// pass false.
int QuerySerialIOCtl(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                     std::uintptr_t b, const LibOptions& options) {
  return QueryPortItem<kIOCtlEntry>(kQuerySerialIOCtl, true, CopyIOCtl, set, target, record, a, b, options);
}
int QuerySerialFIFO(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                    std::uintptr_t b, const LibOptions& options) {
  return QueryPortItem<1>(kQuerySerialFIFO, true, CopyPortBytes, set, target, record, a, b, options);
}
// At 16 bytes a port, a full reply for all ports is 24 + 16 * 16 = 280 bytes.
int QuerySerialDataCount(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                         std::uintptr_t b, const LibOptions& options) {
  return QueryPortItem<kDataCountEntry>(kQuerySerialDataCount, false, CopyDataCount, set, target, record, a, b,
                                        options);
}
int QuerySerialLineStatus(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                          std::uintptr_t b, const LibOptions& options) {
  return QueryPortItem<1>(kQuerySerialLineStatus, false, CopyPortBytes, set, target, record, a, b, options);
}
int QuerySerialInterface(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                         std::uintptr_t b, const LibOptions& options) {
  return QueryPortItem<1>(kQuerySerialInterface, true, CopyPortBytes, set, target, record, a, b, options);
}
int QuerySerialPortName(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                        std::uintptr_t b, const LibOptions& options) {
  return QueryPortItem<kNameEntry>(kQuerySerialPortName, false, CopyPortName, set, target, record, a, b, options);
}

// `b` points at the three setting bytes and a zero byte.
int ConfigSerialIOCtl(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  std::uint8_t frame[kConfigHeaderSize + 4] = {};
  frame[4] = static_cast<std::uint8_t>(a);
  // Three of the four bytes at b go to frame bytes 5 to 7, right after the port. The count is tied
  // to the frame size of header plus 4: copying the fourth byte as well would write past the end.
  std::memcpy(frame + 5, reinterpret_cast<const std::uint8_t*>(b), 3);
  return PortCommand(kConfigSerialIOCtl, socket, frame, sizeof frame, options);
}
// Here b is the value itself, not an address as in ConfigSerialIOCtl and ConfigSerialPortName.
int ConfigSerialFIFO(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  return PortByteCommand(kConfigSerialFIFO, socket, a, b, options);
}
int ConfigSerialInterface(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  return PortByteCommand(kConfigSerialInterface, socket, a, b, options);
}
// `b` is the caller's name; a longer one is cut to 15 characters, and the
// field's last byte stays zero.
int ConfigSerialPortName(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  std::uint8_t frame[kNameFrame] = {};
  frame[4] = static_cast<std::uint8_t>(a);
  // A name of 20 characters is sent as its first 15, in frame bytes 8 to 22.
  PutText(frame + kNameAt, kNameMax, reinterpret_cast<const char*>(b));
  return PortCommand(kConfigSerialPortName, socket, frame, sizeof frame, options);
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

// With port 0 up to 16 entries can be written, so the array needs room for 16; one is enough for
// ports 1 to 16. The other dsc_GetSerial functions follow the same rule. Only the port is checked
// here, and the option goes out as its low byte.
DARV_API int DARV_CALL dsc_GetSerialIOCtl(int handle, int port, int option, SerialIOCtlEntry* entries) {
  return QueryFrame(handle, NonNull(entries), kQuerySerialIOCtl, Arg(entries), PortArgument(port, option),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetSerialFIFO(int handle, int port, int option, std::uint8_t* values) {
  return QueryFrame(handle, NonNull(values), kQuerySerialFIFO, Arg(values), PortArgument(port, option),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetSerialInterface(int handle, int port, int option, std::uint8_t* values) {
  return QueryFrame(handle, NonNull(values), kQuerySerialInterface, Arg(values), PortArgument(port, option),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetSerialLineStatus(int handle, int port, std::uint8_t* values) {
  return QueryFrame(handle, NonNull(values), kQuerySerialLineStatus, Arg(values), PortArgument(port),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetSerialDataCount(int handle, int port, SerialDataCountEntry* entries) {
  return QueryFrame(handle, NonNull(entries), kQuerySerialDataCount, Arg(entries), PortArgument(port),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetSerialPortName(int handle, int port, SerialPortNameEntry* names) {
  return QueryFrame(handle, NonNull(names), kQuerySerialPortName, Arg(names), PortArgument(port),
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
