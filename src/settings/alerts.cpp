// Alerts, IP filter, mail account and log clearing.
#include "settings/alerts.h"

#include <cstring>

#include "config/commands.h"
#include "core/codes.h"
#include "core/fields.h"
#include "core/frame.h"
#include "core/mask.h"
#include "core/state.h"
#include "query/commands.h"
#include "settings/ports.h"

namespace darv {
namespace {

constexpr std::size_t kPayload = kQueryHeaderSize;  // first payload byte of a query reply
constexpr std::size_t kMailAlertSize = sizeof(MailAlertRecord);
constexpr std::size_t kMailTextField = 40;
constexpr std::size_t kPortAlertSize = sizeof(PortAlertEntry);
constexpr std::size_t kFilterEntrySize = sizeof(IpFilterEntry);
constexpr std::size_t kFilterCount = kPayload + 1;
constexpr std::size_t kFilterFlag = kPayload + 2;
constexpr std::size_t kFilterFirst = kPayload + 4;
constexpr std::size_t kAccountPayload = 36;
constexpr std::size_t kAccountUser = 4;
constexpr std::size_t kAccountPassword = 20;
constexpr std::size_t kAccountText = kMailAccountField - 1;

// Reply capacities: the most a handler accepts, header included.
constexpr std::size_t kIPFilterReply = kFilterFirst + kIpFilterEntries * kFilterEntrySize;
constexpr std::size_t kAccountReply = kConfigHeaderSize + kAccountPayload;

// A caller's text cut to `limit` characters, zeros after it up to `field`.
void PutCutText(std::uint8_t* out, std::size_t field, const char* text, std::size_t limit) {
  // Clearing the whole field first keeps old stack bytes out of the message. A limit one below the
  // field always leaves a closing zero, while a limit equal to the field lets a full text go
  // without one. The limit may not exceed the field.
  std::memset(out, 0, field);
  std::size_t n = BoundedLength(text, limit);
  if (n > limit) n = limit;
  std::memcpy(out, text, n);
}

// One IP filter command: mode byte, entry number, two zeros, the entry.
int TellFilterEntry(plat::Socket socket, std::uint8_t mode, std::uint8_t number, const IpFilterEntry& entry,
                    const LibOptions& options) {
  std::uint8_t payload[4 + kFilterEntrySize] = {mode, number, 0, 0};
  std::memcpy(payload + 4, &entry, kFilterEntrySize);
  return ConfigCall(kConfigIPFilter, socket, payload, {}, options);
}

}  // namespace

int DecodeMailAlertReply(const std::uint8_t* reply, std::size_t length, MailAlertRecord* record) {
  if (!ReplyHolds(length, kMailAlertReply)) return kStatusRejected;
  // The whole record as it came: every text is a block that may fill its
  // field, and the 64-byte ones go back unchanged on the next write.
  std::memcpy(record, reply + kPayload, kMailAlertSize);
  return kStatusOk;
}

// Copies the record as it lies in the reply. The receive buffer has room for 8 payload bytes, and
// only the size of the record is required of the reply.
int DecodeAlertReply(const std::uint8_t* reply, std::size_t length, AlertRecord* record) {
  if (!ReplyHolds(length, kPayload + sizeof(AlertRecord))) return kStatusRejected;
  std::memcpy(record, reply + kPayload, sizeof(AlertRecord));
  return kStatusOk;
}

int DecodePortAlertReply(const std::uint8_t* reply, std::size_t length, int port, PortAlertEntry* entries) {
  // A negative result means the reply does not fit the port asked for; otherwise it is the number
  // of entries to copy, and the caller's array has to hold that many.
  int n = PortTableEntries(reply, length, port, kPortAlertSize);
  if (n < 0) return kStatusRejected;
  std::memcpy(entries, reply + kPortTableOffset, static_cast<std::size_t>(n) * kPortAlertSize);
  return kStatusOk;
}

int DecodeIPFilterReply(const std::uint8_t* reply, std::size_t length, int which, int* flag, IpFilterEntry* entries) {
  // One entry unless the whole table was asked for, whatever the count says:
  // the caller's array may hold only one.
  std::size_t n = 1;
  if (which == 0) {
    // The header bytes up to and including the flag have to be there before the count and the flag
    // are read: 23 bytes.
    if (!ReplyHolds(length, kFilterFlag + 1)) return kStatusRejected;
    // The number comes from the reply's length, its count byte and the table size together, not
    // from the count byte alone.
    n = EntriesReceived(length, kFilterFirst, kFilterEntrySize, reply[kFilterCount], kIpFilterEntries);
  } else if (!ReplyHolds(length, kFilterFirst + kFilterEntrySize)) {
    return kStatusRejected;
  }
  *flag = reply[kFilterFlag];
  // With a count of zero, the caller's entries stay as they were and just the flag is set.
  std::memcpy(entries, reply + kFilterFirst, n * kFilterEntrySize);
  return kStatusOk;
}

int DecodeMailAccountReply(const std::uint8_t* reply, std::size_t length, const char* loginPassword, char* user,
                           char* password) {
  if (!ReplyHolds(length, kAccountReply)) return kStatusRejected;
  const std::uint8_t* p = reply + kConfigHeaderSize;
  std::uint8_t mask[kMaskSize];
  // The mask is built from the login password and the nonce at the start of the payload, so the
  // same login password as on the device is needed to get readable text. A failure here leaves
  // both output texts untouched.
  if (!PasswordMask(loginPassword, p, mask)) return kStatusSocket;
  std::uint8_t plain[kMaskSize];
  // The password was masked by exclusive or, so applying the same mask again restores it: 0x41 ^
  // 0x5a is 0x1b, and 0x1b ^ 0x5a is 0x41.
  for (std::size_t i = 0; i < kMaskSize; ++i) plain[i] = p[kAccountPassword + i] ^ mask[i];
  // The user name travels unmasked and is taken straight from the payload.
  CopyDeviceText(user, kMailAccountField, p + kAccountUser, kAccountText);
  CopyDeviceText(password, kMailAccountField, plain, kAccountText);
  // Wiped along with the plain text, because the mask and the reply together give the password.
  // Both have to stay until the password has been copied out.
  WipeBytes(mask, sizeof mask);
  WipeBytes(plain, sizeof plain);
  return kStatusOk;
}

int QueryIPFilter(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options) {
  const int which = static_cast<int>(a);
  const IpFilterOut& out = *reinterpret_cast<const IpFilterOut*>(b);
  const std::uint8_t payload[1] = {static_cast<std::uint8_t>(which)};
  std::uint8_t reply[kIPFilterReply];
  std::size_t length = 0;
  int status = QueryCall(kQueryIPFilter, set, target, record, payload, reply, options, &length);
  if (status != kStatusOk) return status;
  return DecodeIPFilterReply(reply, length, which, out.flag, out.entries);
}

void LayMailAlert(std::uint8_t* payload, std::uintptr_t, std::uintptr_t b) {
  const MailAlertRecord& record = *reinterpret_cast<const MailAlertRecord*>(b);
  // The first text up to its first zero, all 40 bytes when it has none.
  PutCutText(payload, kMailTextField, record.text, kMailTextField);
  std::memcpy(payload + kMailTextField, reinterpret_cast<const std::uint8_t*>(&record) + kMailTextField,
              kMailAlertSize - kMailTextField);
}

// Writes the table entry by entry, each in its own exchange, so the caller's array has to hold
// kIpFilterEntries entries.
int ConfigIPFilter(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  const IpFilterEntry* entries = reinterpret_cast<const IpFilterEntry*>(b);
  for (int i = 0; i < kIpFilterEntries; ++i) {
    int status = TellFilterEntry(socket, 1, static_cast<std::uint8_t>(i), entries[i], options);
    if (status != kStatusOk) return status;  // what went before stays on the device
  }
  // The flag goes last, as the mode byte, so it is sent only after every entry has been accepted.
  // The message has a fixed shape, so the first entry goes along once more.
  return TellFilterEntry(socket, static_cast<std::uint8_t>(a), 0, entries[0], options);
}

void LayAlert(std::uint8_t* payload, std::uintptr_t, std::uintptr_t b) {
  std::memcpy(payload, reinterpret_cast<const AlertRecord*>(b), sizeof(AlertRecord));
}

void LayPortAlert(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  const PortAlertEntry& entry = *reinterpret_cast<const PortAlertEntry*>(b);
  payload[0] = static_cast<std::uint8_t>(a);
  payload[4] = entry.bytes[0];
  payload[5] = entry.bytes[1];
  payload[6] = entry.bytes[2];
}

int ConfigMailAcount(plat::Socket socket, std::uintptr_t, std::uintptr_t b, const LibOptions& options) {
  const MailAccountIn& in = *reinterpret_cast<const MailAccountIn*>(b);
  std::uint32_t nonce = 0;
  if (!NewNonce(&nonce)) return kStatusSocket;
  std::uint8_t payload[kAccountPayload];
  PutLittleEndian32(payload, nonce);
  PutCutText(payload + kAccountUser, kMailAccountField, in.user, kAccountText);
  char secret[kMailAccountField];
  PutCutText(reinterpret_cast<std::uint8_t*>(secret), sizeof secret, in.password, kAccountText);
  bool masked = MaskSecret(in.loginPassword, payload, secret, payload + kAccountPassword);
  WipeBytes(secret, sizeof secret);
  if (!masked) return kStatusSocket;
  int status = ConfigCall(kConfigMailAcount, socket, payload, {}, options);
  WipeBytes(payload, sizeof payload);
  return status;
}

int ConfigRetriveMailAcount(plat::Socket socket, std::uintptr_t, std::uintptr_t b, const LibOptions& options) {
  const MailAccountOut& out = *reinterpret_cast<const MailAccountOut*>(b);
  std::uint8_t reply[kAccountReply];
  std::size_t length = 0;
  int status = ConfigCall(kConfigRetriveMailAcount, socket, {}, reply, options, &length);
  if (status != kStatusOk) return status;
  status = DecodeMailAccountReply(reply, length, out.loginPassword, out.user, out.password);
  std::memset(reply, 0, sizeof reply);
  return status;
}

}  // namespace darv

using namespace darv;

namespace {

// Going through unsigned avoids sign extension on 64-bit builds: -1 becomes 0xffffffff, and a
// handler's cast back to int gives -1 again.
std::uintptr_t Value(int v) { return static_cast<std::uintptr_t>(static_cast<unsigned>(v)); }

}  // namespace

extern "C" {

DARV_API int DARV_CALL dsc_GetMailAlert(int handle, MailAlertRecord* record) {
  return QueryFrame(handle, NonNull(record), kQueryMailAlert, 0, Arg(record));
}

DARV_API int DARV_CALL dsc_SetMailAlert(int handle, const MailAlertRecord* record) {
  return ConfigFrame(handle, kNoPointers, kConfigMailAlert, 0, Arg(record),
                     [&](const DeviceSlot&) { return record != nullptr; });
}

DARV_API int DARV_CALL dsc_GetAlert(int handle, AlertRecord* record) {
  return QueryFrame(handle, NonNull(record), kQueryAlert, 0, Arg(record));
}

DARV_API int DARV_CALL dsc_SetAlert(int handle, const AlertRecord* record) {
  return ConfigFrame(handle, kNoPointers, kConfigAlert, 0, Arg(record),
                     [&](const DeviceSlot&) { return record != nullptr; });
}

DARV_API int DARV_CALL dsc_GetPortAlert(int handle, int port, PortAlertEntry* entries) {
  // The port travels by value and the array by address. The check keeps a bad port from reaching
  // the query, where it would decide how many entries are copied.
  return QueryFrame(handle, NonNull(entries), kQueryPortAlert, Value(port), Arg(entries),
                    [&](const DeviceSlot&) { return PortNumberValid(port); });
}

DARV_API int DARV_CALL dsc_SetPortAlert(int handle, int port, const PortAlertEntry* entry) {
  // One check covers both arguments: the port, which is sent as a single byte, and the entry,
  // which is read without another test.
  return ConfigFrame(handle, kNoPointers, kConfigPortAlert, Value(port), Arg(entry),
                     [&](const DeviceSlot&) { return PortNumberValid(port) && entry != nullptr; });
}

DARV_API int DARV_CALL dsc_GetIPFilter(int handle, int which, int* flag, IpFilterEntry* entries) {
  // Lives in this call's stack frame while the handler reads it through its address, so it may not
  // be used after the call returns.
  IpFilterOut out{flag, entries};
  return QueryFrame(handle, NonNull(flag, entries), kQueryIPFilter, Value(which), Arg(&out));
}

DARV_API int DARV_CALL dsc_SetIPFilter(int handle, int flag, const IpFilterEntry* entries) {
  // The flag is passed by value and cut to one byte when it is sent. Only the array's address can
  // be tested here, not its length.
  return ConfigFrame(handle, kNoPointers, kConfigIPFilter, Value(flag), Arg(entries),
                     [&](const DeviceSlot&) { return entries != nullptr; });
}

DARV_API int DARV_CALL dsc_ClearLog(int handle) { return ConfigFrame(handle, kNoPointers, kConfigClearLog, 0, 0); }

DARV_API int DARV_CALL dsc_SetMailAcount(int handle, const char* user, const char* password) {
  MailAccountIn in{user, password, nullptr};
  return ConfigFrame(handle, kNoPointers, kConfigMailAcount, 0, Arg(&in), [&](const DeviceSlot& slot) {
    in.loginPassword = slot.password;
    return user != nullptr && password != nullptr;
  });
}

DARV_API int DARV_CALL dsc_RetriveMailAcount(int handle, char* user, char* password) {
  MailAccountOut out{user, password, nullptr};
  return ConfigFrame(handle, kNoPointers, kConfigRetriveMailAcount, 0, Arg(&out), [&](const DeviceSlot& slot) {
    out.loginPassword = slot.password;
    return user != nullptr && password != nullptr;
  });
}

}  // extern "C"
