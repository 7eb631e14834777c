// Port operating modes: the mode of each port and the settings of each
// mode (data packing, inactivity and alive times, driver, TCP server, TCP
// client and UDP mode).
#include "settings/opmode.h"

#include "config/commands.h"
#include "core/fields.h"
#include "core/frame.h"
#include "query/commands.h"

namespace darv {
namespace {

constexpr std::size_t kClientText = 40;
constexpr std::size_t kClientTextMax = 39;
constexpr std::size_t kClientTexts = 4;
// Four 40-byte texts end at 160, and four 16-bit values take bytes 160 to 167, which puts the byte
// value at 168.
constexpr std::size_t kClientValuesAt = 160;  // record offset of the 16-bit values
constexpr std::size_t kClientByteAt = 168;    // record offset of the byte value

// The record has to be as large as its wire form: 160 + 8 + 1 leaves 3 more bytes to reach 172. A
// change of its size stops the build here, before CopyClient and its offsets disagree with it.
static_assert(sizeof(TCPClientModeRecord) == kClientRecord);

// Lets both copy directions loop over four separately named fields. A const record yields const
// text pointers, a writable one writable pointers. Any k above 2 selects text4, so callers keep k
// below kClientTexts.
template <typename Record>
auto ClientText(Record* r, std::size_t k) {
  return k == 0 ? r->text1 : k == 1 ? r->text2 : k == 2 ? r->text3 : r->text4;
}

}  // namespace

// Each wire byte is taken as signed and widened with its sign, so 0xFF becomes -1 in the 32-bit
// slot and not 255.
void CopyOpMode(const std::uint8_t* entries, int n, std::int32_t* out) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<std::int8_t>(entries[i]);
}

// Wire byte 3 is handed to the caller in filled, though ConfigDataPacking does not send it back.
// The value is built from bytes 4 to 7, lowest first: 00 02 00 00 gives 512.
void CopyPacking(const std::uint8_t* entries, int n, DataPackingEntry* out) {
  for (int i = 0; i < n; ++i, entries += kPackingEntry) {
    out[i].byte1 = entries[0];
    out[i].byte2 = entries[1];
    out[i].byte3 = entries[2];
    out[i].filled = entries[3];
    out[i].value = GetLittleEndian32(entries + 4);
  }
}

// Two of the four bytes are read, but the step covers all four: 2C 01 01 00 gives 300, not 65836.
// A step of two would take the upper half of one port's entry as the time of the next port.
void CopyTime(const std::uint8_t* entries, int n, std::uint16_t* out) {
  for (int i = 0; i < n; ++i, entries += kTimeEntry) out[i] = GetLittleEndian16(entries);
}

// The bytes from offset 5 go to filled as they are. An 8-byte entry has 3 of them, so a larger
// filled would read into the next entry.
void CopyServer(const std::uint8_t* entries, int n, TCPServerModeEntry* out) {
  for (int i = 0; i < n; ++i, entries += kServerEntry) {
    out[i].value1 = GetLittleEndian16(entries);
    out[i].value2 = GetLittleEndian16(entries + 2);
    out[i].byte = entries[4];
    std::memcpy(out[i].filled, entries + 5, sizeof out[i].filled);
  }
}

// A text that fills its 40-byte field without a terminator is cut to 39
// characters, so the caller always gets terminated texts.
void CopyClient(const std::uint8_t* entries, int n, TCPClientModeRecord* out) {
  // Only the first entry is used, because out points at a single record; with no entry the record
  // is left untouched.
  if (n < 1) return;
  for (std::size_t k = 0; k < kClientTexts; ++k) {
    CopyDeviceText(ClientText(out, k), kClientText, entries + kClientText * k, kClientText);
  }
  const std::uint8_t* values = entries + kClientValuesAt;
  out->value1 = GetLittleEndian16(values);
  out->value2 = GetLittleEndian16(values + 2);
  out->value3 = GetLittleEndian16(values + 4);
  out->value4 = GetLittleEndian16(values + 6);
  out->byte = entries[kClientByteAt];
  std::memcpy(out->filled, entries + kClientByteAt + 1, sizeof out->filled);
}

// The first 48 bytes pass through as one block with no byte-order conversion; only the 16-bit
// value at offset 48 is decoded. The bytes from offset 50 on go to filled.
void CopyUDP(const std::uint8_t* entries, int n, UDPModeEntry* out) {
  for (int i = 0; i < n; ++i, entries += kUDPEntry) {
    std::memcpy(out[i].block, entries, kUDPBlock);
    out[i].value = GetLittleEndian16(entries + kUDPBlock);
    std::memcpy(out[i].filled, entries + kUDPBlock + 2, sizeof out[i].filled);
  }
}

int DecodeOpMode(const std::uint8_t* reply, std::size_t received, int port, std::int32_t* out) {
  return DecodePortItem<1>(reply, received, port, CopyOpMode, out);
}
int DecodeDataPacking(const std::uint8_t* reply, std::size_t received, int port, DataPackingEntry* out) {
  return DecodePortItem<kPackingEntry>(reply, received, port, CopyPacking, out);
}
int DecodePortTime(const std::uint8_t* reply, std::size_t received, int port, std::uint16_t* out) {
  return DecodePortItem<kTimeEntry>(reply, received, port, CopyTime, out);
}
int DecodeDriverMode(const std::uint8_t* reply, std::size_t received, int port, std::uint8_t* out) {
  return DecodePortItem<1>(reply, received, port, CopyEntries<std::uint8_t>, out);
}
int DecodeTCPServerMode(const std::uint8_t* reply, std::size_t received, int port, TCPServerModeEntry* out) {
  return DecodePortItem<kServerEntry>(reply, received, port, CopyServer, out);
}
int DecodeTCPClientMode(const std::uint8_t* reply, std::size_t received, TCPClientModeRecord* out) {
  return DecodePortItem<kClientRecord>(reply, received, 1, CopyClient, out);
}
int DecodeUDPMode(const std::uint8_t* reply, std::size_t received, int port, UDPModeEntry* out) {
  return DecodePortItem<kUDPEntry>(reply, received, port, CopyUDP, out);
}

void LayOpMode(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  payload[0] = static_cast<std::uint8_t>(a);
  payload[1] = static_cast<std::uint8_t>(b);
}

// The entry's byte 3 is the device's and is not sent.
void LayDataPacking(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  const auto* entry = reinterpret_cast<const DataPackingEntry*>(b);
  payload[0] = static_cast<std::uint8_t>(a);
  payload[1] = entry->byte1;
  payload[2] = entry->byte2;
  payload[3] = entry->byte3;
  PutLittleEndian32(payload + 4, entry->value);
}

void LayPortTime(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  payload[0] = static_cast<std::uint8_t>(a);
  PutLittleEndian32(payload + 4, static_cast<std::uint32_t>(b & 0xFFFF));
}

void LayDriverMode(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  payload[0] = static_cast<std::uint8_t>(a);
  payload[1] = *reinterpret_cast<const std::uint8_t*>(b);
}

void LayTCPServerMode(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  const auto* entry = reinterpret_cast<const TCPServerModeEntry*>(b);
  payload[0] = static_cast<std::uint8_t>(a);
  PutLittleEndian16(payload + 4, entry->value1);
  PutLittleEndian16(payload + 6, entry->value2);
  payload[8] = entry->byte;
}

void LayUDPMode(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  const auto* entry = reinterpret_cast<const UDPModeEntry*>(b);
  payload[0] = static_cast<std::uint8_t>(a);
  std::memcpy(payload + 4, entry->block, kUDPBlock);
  PutLittleEndian16(payload + 4 + kUDPBlock, entry->value);
}

// The wire order is not the record's: the byte value first, then the
// texts, then the 16-bit values. Each text is read no further than its
// field and cut to 39 characters.
int ConfigTCPClientMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  const auto* record = reinterpret_cast<const TCPClientModeRecord*>(b);
  std::uint8_t payload[kClientRecord] = {};
  payload[0] = static_cast<std::uint8_t>(a);
  payload[1] = record->byte;
  for (std::size_t k = 0; k < kClientTexts; ++k) {
    PutText(payload + 4 + kClientText * k, kClientTextMax, ClientText(record, k));
  }
  std::uint8_t* values = payload + 4 + kClientText * kClientTexts;
  PutLittleEndian16(values, record->value1);
  PutLittleEndian16(values + 2, record->value2);
  PutLittleEndian16(values + 4, record->value3);
  PutLittleEndian16(values + 6, record->value4);
  return ConfigCall(kConfigTCPClientMode, socket, payload, {}, options);
}

}  // namespace darv

using namespace darv;

namespace {

// The step through a 32-bit unsigned type keeps a negative int from being sign-extended where
// pointers have 64 bits: -1 becomes 0xFFFFFFFF, with the upper half zero.
std::uintptr_t PortValue(int port) { return static_cast<std::uintptr_t>(static_cast<std::uint32_t>(port)); }
std::uintptr_t IntValue(int value) { return static_cast<std::uintptr_t>(static_cast<std::uint32_t>(value)); }

}  // namespace

extern "C" {

DARV_API int DARV_CALL dsc_GetOpMode(int handle, int port, std::int32_t* values) {
  return QueryFrame(handle, NonNull(values), kQueryOpMode, PortArgument(port), Arg(values),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetDataPacking(int handle, int port, DataPackingEntry* entries) {
  return QueryFrame(handle, NonNull(entries), kQueryDataPacking, PortArgument(port), Arg(entries),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetInactivityTime(int handle, int port, std::uint16_t* values) {
  return QueryFrame(handle, NonNull(values), kQueryInactivityTime, PortArgument(port), Arg(values),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetTCPAliveTime(int handle, int port, std::uint16_t* values) {
  return QueryFrame(handle, NonNull(values), kQueryTCPAliveTime, PortArgument(port), Arg(values),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetDriverMode(int handle, int port, std::uint8_t* values) {
  return QueryFrame(handle, NonNull(values), kQueryDriverMode, PortArgument(port), Arg(values),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetTCPServerMode(int handle, int port, TCPServerModeEntry* entries) {
  return QueryFrame(handle, NonNull(entries), kQueryTCPServerMode, PortArgument(port), Arg(entries),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetTCPClientMode(int handle, int port, TCPClientModeRecord* record) {
  return QueryFrame(handle, NonNull(record), kQueryTCPClientMode, PortArgument(port), Arg(record),
                    [&](const DeviceSlot&) { return port != 0 && PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetUDPMode(int handle, int port, UDPModeEntry* entries) {
  return QueryFrame(handle, NonNull(entries), kQueryUDPMode, PortArgument(port), Arg(entries),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_SetOPMode(int handle, int port, int mode) {
  return ConfigFrame(handle, kNoPointers, kConfigOpMode, PortValue(port), IntValue(mode),
                     [&](const DeviceSlot&) { return PortNumberValid(port); });
}

// kNoPointers is passed although entry is a pointer: its null test stands in the lambda beside the
// port test. ConfigDataPacking dereferences the pointer without a test of its own and relies on
// this one. The other setters that take a pointer work the same way.
DARV_API int DARV_CALL dsc_SetDataPacking(int handle, int port, const DataPackingEntry* entry) {
  return ConfigFrame(handle, kNoPointers, kConfigDataPacking, PortValue(port), Arg(entry),
                     [&](const DeviceSlot&) { return PortNumberValid(port) && entry != nullptr; });
}

DARV_API int DARV_CALL dsc_SetInactivityTime(int handle, int port, int value) {
  return ConfigFrame(handle, kNoPointers, kConfigInactivityTime, PortValue(port), IntValue(value),
                     [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_SetTCPAlive(int handle, int port, int value) {
  return ConfigFrame(handle, kNoPointers, kConfigTCPAlive, PortValue(port), IntValue(value),
                     [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_SetDriverMode(int handle, int port, const std::uint8_t* mode) {
  return ConfigFrame(handle, kNoPointers, kConfigDriverMode, PortValue(port), Arg(mode),
                     [&](const DeviceSlot&) { return PortNumberValid(port) && mode != nullptr; });
}

DARV_API int DARV_CALL dsc_SetTCPSvrMode(int handle, int port, const TCPServerModeEntry* entry) {
  return ConfigFrame(handle, kNoPointers, kConfigTCPServerMode, PortValue(port), Arg(entry),
                     [&](const DeviceSlot&) { return PortNumberValid(port) && entry != nullptr; });
}

DARV_API int DARV_CALL dsc_SetTCPCliMode(int handle, int port, const TCPClientModeRecord* record) {
  return ConfigFrame(handle, kNoPointers, kConfigTCPClientMode, PortValue(port), Arg(record),
                     [&](const DeviceSlot&) { return PortNumberValid(port) && record != nullptr; });
}

// With port 0 a single entry is still enough, since ConfigUDPMode reads one and sends it with port
// byte 0; the 16-entry array of dsc_GetUDPMode is not needed.
DARV_API int DARV_CALL dsc_SetUDPMode(int handle, int port, const UDPModeEntry* entry) {
  return ConfigFrame(handle, kNoPointers, kConfigUDPMode, PortValue(port), Arg(entry),
                     [&](const DeviceSlot&) { return PortNumberValid(port) && entry != nullptr; });
}

}  // extern "C"
