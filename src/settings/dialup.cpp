// Dial-up, modem, routing and command state: the queries of the command
// state, modem setting, PPP status and statistics and routing table, and
// over the login connection the PPP configuration and authentication table,
// whose secrets travel in the 20-byte masked form.
#include "settings/dialup.h"

#include <cstddef>
#include <cstring>

#include "config/commands.h"
#include "core/fields.h"
#include "core/frame.h"
#include "core/state.h"
#include "query/commands.h"
#include "settings/ports.h"

namespace darv {
namespace {

constexpr std::size_t kStatusEntry = sizeof(PPPStatusEntry);
constexpr std::size_t kStatisticEntry = sizeof(PPPStatisticEntry);
constexpr std::size_t kRouteEntry = sizeof(RoutingEntry);

// Frame offsets of the PPP commands.
constexpr std::size_t kNonceAt = 8;
constexpr std::size_t kRecordAt = 12;
constexpr std::size_t kRecordSize = sizeof(PPPConfigRecord);
constexpr std::size_t kRecordSecret = offsetof(PPPConfigRecord, secret);
constexpr std::size_t kRecordReserved = offsetof(PPPConfigRecord, reserved);
constexpr std::size_t kPortsAt = 6;  // command 114 reply: the device's port count
constexpr std::size_t kReadConfigPayload = 4;
constexpr std::size_t kReadConfigReply = 2700;
constexpr std::size_t kNamesAt = 12;
constexpr std::size_t kSecretsAt = 332;
constexpr std::size_t kAuthCountAt = 4;

static_assert(kRecordAt + kRecordSize == kPPPConfigFrame, "the record ends the frame");
static_assert(kSecretsAt + kMaxAuthEntries * kSecretField == kPPPAuthFrame, "the secrets end the frame");
static_assert(kPPPAuthFrame - kConfigHeaderSize <= kMaxConfigPayload, "the command transport takes the table");

// The word `a` carries the address of a SecretArguments on the stack of the exported call, so the
// reference must not be kept after the handler returns.
const SecretArguments& Secrets(std::uintptr_t a) { return *reinterpret_cast<const SecretArguments*>(a); }

// Shared by the PPP status and statistics decoders. PortTableEntries judges the reply against the
// port asked for and gives the number of entries to copy, or a negative value for a reply that is
// refused, in which case `out` stays untouched. The caller's array must have room for that many
// entries.
int DecodePortEntries(const std::uint8_t* reply, std::size_t received, int port, std::size_t entrySize, void* out) {
  int n = PortTableEntries(reply, received, port, entrySize);
  if (n < 0) return kStatusRejected;
  std::memcpy(out, reply + kPortTableOffset, static_cast<std::size_t>(n) * entrySize);
  return kStatusOk;
}

// The unmasked form of the 20 masked bytes at `masked`, as a terminated
// text of at most 19 characters.
void UnmaskSecret(const std::uint8_t mask[kMaskSize], const std::uint8_t* masked, char out[kSecretField]) {
  std::uint8_t field[kSecretField];
  // Works on a copy because the reply is const and the XOR is done in place. The copy holds the
  // readable secret afterwards, hence the wipe once the text has been handed over.
  std::memcpy(field, masked, sizeof field);
  ApplySecretMask(mask, field);
  CopyDeviceText(out, kSecretField, field, sizeof field);
  WipeBytes(field, sizeof field);
}

// One command 114 exchange for `port`.
int ReadPPPConfig(plat::Socket socket, int port, const char* password, PPPConfigRecord* out, int* ports,
                  const LibOptions& options) {
  std::uint8_t payload[kReadConfigPayload] = {static_cast<std::uint8_t>(port)};
  std::uint8_t reply[kReadConfigReply];
  std::size_t received = 0;
  int status = ConfigCall(kConfigGetPPPConfig, socket, payload, reply, options, &received);
  if (status != kStatusOk) return status;
  return DecodePPPConfig(reply, received, password, out, ports);
}

}  // namespace

// XOR is its own inverse, so this one function both masks and unmasks: 0x41 with mask byte 0x5A
// gives 0x1B, and 0x1B with 0x5A gives 0x41 again. The mask is repeated along the field when it is
// shorter, and the padding after the secret is masked too.
void ApplySecretMask(const std::uint8_t mask[kMaskSize], std::uint8_t field[kSecretField]) {
  for (std::size_t j = 0; j < kSecretField; ++j) field[j] ^= mask[j % kMaskSize];
}

// Lays a secret out for masking: its characters, then zeros to the end of the field. Text longer
// than kSecretMax is cut there. The field is cleared before the copy, so `secret` must not point
// into `field`.
void LaySecret(std::uint8_t field[kSecretField], const char* secret) {
  std::size_t n = BoundedLength(secret, kSecretMax);
  // Keeps the copy inside the field whatever length is reported for a text with no terminator
  // within the limit.
  if (n > kSecretMax) n = kSecretMax;
  WipeBytes(field, kSecretField);
  std::memcpy(field, secret, n);
}

// Builds the whole command frame in place. The order matters: the nonce has to be in the frame
// before the mask is made from it, and the secret has to be laid before the mask is applied. False
// means that no mask could be made, and the frame is then all zeros.
bool BuildPPPConfigFrame(std::uint8_t frame[kPPPConfigFrame], int port, std::uint32_t nonce, const char* password,
                         const PPPConfigRecord& record) {
  std::memset(frame, 0, kPPPConfigFrame);
  ConfigFrameHeader(frame, kConfigPPPConfig, kPPPConfigFrame - kConfigHeaderSize);
  frame[kConfigHeaderSize] = static_cast<std::uint8_t>(port);
  PutLittleEndian32(frame + kNonceAt, nonce);
  std::memcpy(frame + kRecordAt, &record, kRecordSize);
  // The reserved bytes go out as zeros whatever the caller's record holds; DecodePPPConfig clears
  // them in the other direction.
  frame[kRecordAt + kRecordReserved] = 0;
  frame[kRecordAt + kRecordReserved + 1] = 0;
  std::uint8_t* secret = frame + kRecordAt + kRecordSecret;
  // The record copy above also brought in the caller's secret field as it stood. Laying it again
  // replaces any bytes after the terminator with zeros, so they are not sent.
  LaySecret(secret, record.secret);
  std::uint8_t mask[kMaskSize];
  // The mask comes from the login password and the four nonce bytes as they lie in the frame, low
  // byte first: nonce 0x01020304 is used as 04 03 02 01. The device gets the same bytes at offset
  // 8.
  if (!PasswordMask(password, frame + kNonceAt, mask)) {
    // At this point the frame holds the secret unmasked, so it is cleared before the failure is
    // reported.
    std::memset(frame, 0, kPPPConfigFrame);
    return false;
  }
  ApplySecretMask(mask, secret);
  WipeBytes(mask, sizeof mask);
  return true;
}

// One nonce and one mask serve every entry of the table. Slots past `entries` stay zero and are
// not masked.
bool BuildPPPAuthFrame(std::uint8_t frame[kPPPAuthFrame], int entries, std::uint32_t nonce, const char* password,
                       const PPPAuthTable& table) {
  std::memset(frame, 0, kPPPAuthFrame);
  ConfigFrameHeader(frame, kConfigPPPAuthTable, kPPPAuthFrame - kConfigHeaderSize);
  frame[kConfigHeaderSize] = static_cast<std::uint8_t>(entries);
  PutLittleEndian32(frame + kNonceAt, nonce);
  std::uint8_t mask[kMaskSize];
  // Made before any name or secret is copied, so a failure here leaves just the header, the count
  // and the nonce in the frame.
  if (!PasswordMask(password, frame + kNonceAt, mask)) return false;
  // The second test keeps the loop inside the table and the frame. The count byte above is not
  // limited in the same way, so callers must pass a count in range, as dsc_SetPPPAuthTable checks.
  for (int i = 0; i < entries && i < kMaxAuthEntries; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    // Names travel unmasked and as full 20-byte fields, exactly as they stand in the caller's
    // table.
    std::memcpy(frame + kNamesAt + kSecretField * k, table.name[k], kSecretField);
    std::uint8_t* secret = frame + kSecretsAt + kSecretField * k;
    LaySecret(secret, table.secret[k]);
    ApplySecretMask(mask, secret);
  }
  WipeBytes(mask, sizeof mask);
  return true;
}

int DecodeCmdState(const std::uint8_t* reply, std::size_t received, CmdStateRecord* out) {
  // Both values must have arrived, 20 + 8 = 28 bytes, before either is written, so a short reply
  // never leaves a half-filled record.
  if (!ReplyHolds(received, kCmdStateReply)) return kStatusRejected;
  out->value1 = GetLittleEndian32(reply + kQueryHeaderSize);
  out->value2 = GetLittleEndian32(reply + kQueryHeaderSize + 4);
  return kStatusOk;
}

int DecodeModemSetting(const std::uint8_t* reply, std::size_t received, std::uint8_t* out) {
  if (!ReplyHolds(received, kModemReply)) return kStatusRejected;
  *out = reply[kQueryHeaderSize];
  return kStatusOk;
}

int DecodePPPStatus(const std::uint8_t* reply, std::size_t received, int port, PPPStatusEntry* out) {
  return DecodePortEntries(reply, received, port, kStatusEntry, out);
}

int DecodePPPStatistic(const std::uint8_t* reply, std::size_t received, int port, PPPStatisticEntry* out) {
  return DecodePortEntries(reply, received, port, kStatisticEntry, out);
}

int DecodeRoutingInto(const std::uint8_t* reply, std::size_t received, RoutingOut* out) {
  return DecodeRouting(reply, received, out->count, out->entries);
}

int DecodeRouting(const std::uint8_t* reply, std::size_t received, int* count, RoutingEntry* out) {
  // Makes sure the count byte itself arrived before it is read below.
  if (!ReplyHolds(received, kPortCountOffset + 1)) return kStatusRejected;
  // The device's count is not taken alone: the bytes received and kMaxRoutes go into the result as
  // well, which bounds the copy. The caller's array needs room for kMaxRoutes entries.
  std::size_t n = EntriesReceived(received, kPortTableOffset, kRouteEntry, reply[kPortCountOffset], kMaxRoutes);
  std::memcpy(out, reply + kPortTableOffset, n * kRouteEntry);
  *count = static_cast<int>(n);
  return kStatusOk;
}

// Reverses BuildPPPConfigFrame with the nonce the device put in its reply. Length and mask are
// both settled before the first write, so on failure the caller's record is unchanged. A mask that
// can't be made is kStatusSocket, a short reply kStatusRejected.
int DecodePPPConfig(const std::uint8_t* reply, std::size_t received, const char* password, PPPConfigRecord* out,
                    int* ports) {
  if (!ReplyHolds(received, kPPPConfigFrame)) return kStatusRejected;
  std::uint8_t mask[kMaskSize];
  if (!PasswordMask(password, reply + kNonceAt, mask)) return kStatusSocket;
  std::memcpy(out, reply + kRecordAt, kRecordSize);
  out->reserved[0] = 0;
  out->reserved[1] = 0;
  // Reads the masked bytes from the reply, not from `out`, where the record copy has just put
  // them, and overwrites that copy with the readable text.
  UnmaskSecret(mask, reply + kRecordAt + kRecordSecret, out->secret);
  WipeBytes(mask, sizeof mask);
  if (ports != nullptr) *ports = reply[kPortsAt];
  return kStatusOk;
}

int DecodePPPAuthTable(const std::uint8_t* reply, std::size_t received, const char* password, int* count,
                       PPPAuthTable* out) {
  // Twelve bytes cover the count at 4 and the nonce at 8 to 11, the parts read before the entries
  // are counted.
  if (!ReplyHolds(received, kNamesAt)) return kStatusRejected;
  std::uint8_t mask[kMaskSize];
  if (!PasswordMask(password, reply + kNonceAt, mask)) return kStatusSocket;
  // A secret's place lies after every name, so an entry whose secret
  // arrived is whole.
  std::size_t n = EntriesReceived(received, kSecretsAt, kSecretField, reply[kAuthCountAt], kMaxAuthEntries);
  // Entries from `n` on are not touched; ConfigGetPPPAuthTable has zeroed the table beforehand, so
  // the caller sees them empty.
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(out->name[i], reply + kNamesAt + kSecretField * i, kSecretField);
    UnmaskSecret(mask, reply + kSecretsAt + kSecretField * i, out->secret[i]);
  }
  WipeBytes(mask, sizeof mask);
  *count = static_cast<int>(n);
  return kStatusOk;
}

// a: SecretArguments with the port number, b: the caller's record.
int ConfigPPPConfig(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  const SecretArguments& args = Secrets(a);
  std::uint32_t nonce = 0;
  std::uint8_t frame[kPPPConfigFrame];
  if (!NewNonce(&nonce) ||
      !BuildPPPConfigFrame(frame, args.number, nonce, args.password, *reinterpret_cast<const PPPConfigRecord*>(b)))
    return kStatusSocket;
  return ConfigCall(kConfigPPPConfig, socket, {frame + kConfigHeaderSize, kPPPConfigFrame - kConfigHeaderSize}, {},
                    options);
}

// a: SecretArguments with the port number, b: the caller's record (with
// port 0 its array).
int ConfigGetPPPConfig(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  const SecretArguments& args = Secrets(a);
  PPPConfigRecord* out = reinterpret_cast<PPPConfigRecord*>(b);
  // A single port can be decoded straight into the caller's record, because DecodePPPConfig writes
  // nothing until its checks have passed.
  if (args.number != 0) return ReadPPPConfig(socket, args.number, args.password, out, nullptr, options);

  // All ports: one request per port, collected here so that a failure part
  // way leaves the caller's records as they were.
  PPPConfigRecord records[kMaxPorts];
  int ports = 0;
  // Port 1 is read first because its reply also tells how many ports the device has, which sets
  // the end of the loop.
  int status = ReadPPPConfig(socket, 1, args.password, &records[0], &ports, options);
  // Brings the reported count into 1 to kMaxPorts: a device reporting 0 still yields the record
  // just read, and a larger number can't run past `records`. After a failed first read the count
  // becomes 1, but the loop and the copy are skipped by their status tests.
  if (ports < 1) ports = 1;
  if (ports > kMaxPorts) ports = kMaxPorts;
  for (int port = 2; status == kStatusOk && port <= ports; ++port)
    status = ReadPPPConfig(socket, port, args.password, &records[port - 1], nullptr, options);
  if (status == kStatusOk) std::memcpy(out, records, static_cast<std::size_t>(ports) * kRecordSize);
  std::memset(records, 0, sizeof records);
  return status;
}

// a: SecretArguments with the number of entries, b: the caller's table.
int ConfigPPPAuthTable(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  const SecretArguments& args = Secrets(a);
  std::uint32_t nonce = 0;
  std::uint8_t frame[kPPPAuthFrame];
  if (!NewNonce(&nonce) ||
      !BuildPPPAuthFrame(frame, args.number, nonce, args.password, *reinterpret_cast<const PPPAuthTable*>(b)))
    return kStatusSocket;
  return ConfigCall(kConfigPPPAuthTable, socket, {frame + kConfigHeaderSize, kPPPAuthFrame - kConfigHeaderSize}, {},
                    options);
}

// a: SecretArguments with the caller's count, b: the caller's table, zeroed
// here before anything is sent.
int ConfigGetPPPAuthTable(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  const SecretArguments& args = Secrets(a);
  PPPAuthTable* out = reinterpret_cast<PPPAuthTable*>(b);
  std::memset(out, 0, sizeof *out);
  std::uint8_t reply[kPPPAuthFrame];
  std::size_t received = 0;
  int status = ConfigCall(kConfigGetPPPAuthTable, socket, {}, reply, options, &received);
  if (status != kStatusOk) return status;
  return DecodePPPAuthTable(reply, received, args.password, args.count, out);
}

void LayCmdState(std::uint8_t* payload, std::uintptr_t, std::uintptr_t b) {
  const CmdStateRecord& record = *reinterpret_cast<const CmdStateRecord*>(b);
  PutLittleEndian32(payload, record.value1);
  PutLittleEndian32(payload + 4, record.value2);
}

}  // namespace darv

using namespace darv;

namespace {

// Going through the unsigned 32-bit type avoids sign extension on 64-bit platforms: -1 becomes
// 0xFFFFFFFF, and the handler's cast to int gives -1 back.
std::uintptr_t PortValue(int port) { return static_cast<std::uintptr_t>(static_cast<std::uint32_t>(port)); }

}  // namespace

extern "C" {

DARV_API int DARV_CALL dsc_GetCmdState(int handle, CmdStateRecord* record) {
  return QueryFrame(handle, NonNull(record), kQueryCmdState, 0, Arg(record));
}

DARV_API int DARV_CALL dsc_SetCmdState(int handle, const CmdStateRecord* record) {
  // ConfigCmdState reads through the pointer unchecked, so the null test in the check below is
  // what protects it.
  return ConfigFrame(handle, kNoPointers, kConfigCmdState, 0, Arg(record),
                     [&](const DeviceSlot&) { return record != nullptr; });
}

DARV_API int DARV_CALL dsc_GetModemSetting(int handle, std::uint8_t* setting) {
  return QueryFrame(handle, NonNull(setting), kQueryModemSetting, 0, Arg(setting));
}

DARV_API int DARV_CALL dsc_SetModemSetting(int handle, int setting) {
  // Only the low eight bits are kept: 256 is sent as 0 and -1 as 255. No value is refused here.
  return ConfigFrame(handle, kNoPointers, kConfigModemSetting, 0, static_cast<std::uint8_t>(setting));
}

DARV_API int DARV_CALL dsc_GetPPPStatus(int handle, int port, PPPStatusEntry* entries) {
  return QueryFrame(handle, NonNull(entries), kQueryPPPStatus, PortValue(port), Arg(entries),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetPPPStatistic(int handle, int port, PPPStatisticEntry* entries) {
  return QueryFrame(handle, NonNull(entries), kQueryPPPStatistic, PortValue(port), Arg(entries),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_GetRouting(int handle, int* count, RoutingEntry* entries) {
  RoutingOut out{count, entries};
  return QueryFrame(handle, NonNull(count, entries), kQueryRouting, 0, Arg(&out));
}

// The secret calls' checks also hand the handler the slot's login password,
// which is known only once the handle has passed its tests.
DARV_API int DARV_CALL dsc_SetPPPConfig(int handle, int port, const PPPConfigRecord* record) {
  // The address of `args` is passed before its password is known. This works because the check
  // captures `args` by reference and fills in the password before the handler reads it.
  SecretArguments args;
  args.number = port;
  return ConfigFrame(handle, kNoPointers, kConfigPPPConfig, Arg(&args), Arg(record), [&](const DeviceSlot& slot) {
    args.password = slot.password;
    return record != nullptr && PortNumberValid(port);
  });
}

// With port 0 the handler may write up to kMaxPorts records, so `record` must then point to an
// array of that size.
DARV_API int DARV_CALL dsc_GetPPPConfig(int handle, int port, PPPConfigRecord* record) {
  SecretArguments args;
  args.number = port;
  return ConfigFrame(handle, kNoPointers, kConfigGetPPPConfig, Arg(&args), Arg(record), [&](const DeviceSlot& slot) {
    args.password = slot.password;
    return record != nullptr && PortNumberValid(port);
  });
}

DARV_API int DARV_CALL dsc_SetPPPAuthTable(int handle, int count, const PPPAuthTable* table) {
  SecretArguments args;
  args.number = count;
  return ConfigFrame(handle, kNoPointers, kConfigPPPAuthTable, Arg(&args), Arg(table), [&](const DeviceSlot& slot) {
    args.password = slot.password;
    // A count of 0 is accepted and sends a frame whose names and secrets are all zero bytes. The
    // upper limit keeps the count byte in agreement with the entries BuildPPPAuthFrame lays.
    return table != nullptr && count >= 0 && count <= kMaxAuthEntries;
  });
}

DARV_API int DARV_CALL dsc_GetPPPAuthTable(int handle, int* count, PPPAuthTable* table) {
  SecretArguments args;
  // Here the argument block carries the caller's count pointer for the handler to write through,
  // not a number. Null pointers are refused in the check, before the handler clears the table.
  args.count = count;
  return ConfigFrame(handle, kNoPointers, kConfigGetPPPAuthTable, Arg(&args), Arg(table), [&](const DeviceSlot& slot) {
    args.password = slot.password;
    return count != nullptr && table != nullptr;
  });
}

}  // extern "C"
