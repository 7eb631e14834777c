// Identity and system status: name, status records, network status table,
// one-byte switches, password, private key and factory defaults.
#include "settings/identity.h"

#include <cstring>

#include "config/commands.h"
#include "core/codes.h"
#include "core/fields.h"
#include "core/frame.h"
#include "core/mask.h"
#include "core/state.h"
#include "query/commands.h"

namespace darv {
namespace {

constexpr std::size_t kPayload = kQueryHeaderSize;  // first payload byte of a query reply
constexpr std::size_t kNetstatEntrySize = 16;
constexpr std::size_t kNetstatKept = 15;  // bytes of an entry passed through; byte 15 is returned as 0
constexpr std::size_t kNetstatFirst = kPayload + 4;

constexpr std::size_t kNetstatReply = kNetstatFirst + kNetstatMax * kNetstatEntrySize;
static_assert(kNetstatReply <= kMaxReply, "the query transport keeps a whole network status table");

// Offsets in the secret payload of commands 17 and 10.
constexpr std::size_t kNonceLittle = 0, kMasked = 4, kNonceBig = 20, kDigest = 24;

// The 16-byte query 20/29 entry into the caller's record: bytes 0 to 14
// unchanged, byte 15 zero.
void CopyNetstatEntries(const std::uint8_t* from, std::size_t n, NetstatEntry* to) {
  // Source and target advance separately: the source by the 16-byte wire size, the target by the
  // size of NetstatEntry. The caller must already have limited `n` to the entries received and to
  // the room left in the array.
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(to + i);
    std::memcpy(out, from + i * kNetstatEntrySize, kNetstatKept);
    out[kNetstatKept] = 0;
  }
}

int TellSecret(int command, plat::Socket socket, std::uintptr_t b, bool allowPlain, const LibOptions& options) {
  const SecretArgs& args = *reinterpret_cast<const SecretArgs*>(b);
  std::uint32_t nonce = 0;
  if (!NewNonce(&nonce)) return kStatusSocket;
  std::uint8_t payload[kSecretPayloadSize];
  if (!BuildSecretPayload(args.secret, args.loginPassword, nonce, allowPlain && args.plainLogin, payload)) {
    return kStatusSocket;
  }
  int status = ConfigCall(command, socket, payload, {}, options);
  std::memset(payload, 0, sizeof payload);
  return status;
}

}  // namespace

// The payload holds the nonce low byte first, the masked secret, the nonce high byte first, and an
// MD5 digest of the secret followed by the nonce. For nonce 0x01020304, bytes 0 to 3 are 04 03 02
// 01 and bytes 20 to 23 are 01 02 03 04.
bool BuildSecretPayload(const char* secret, const char* loginPassword, std::uint32_t nonce, bool plainVariant,
                        std::uint8_t payload[kSecretPayloadSize]) {
  std::uint8_t* little = payload + kNonceLittle;
  std::uint8_t* big = payload + kNonceBig;
  PutLittleEndian32(little, nonce);
  PutBigEndian32(big, nonce);
  // The mask is computed from the low-byte-first nonce, while the digest below takes the
  // high-byte-first one. The two must not be swapped, as they give different bytes and so
  // different results.
  if (!MaskSecret(loginPassword, little, secret, payload + kMasked)) return false;
  // The secrets here are at most 15 characters: their text and the nonce
  // fit one small buffer.
  std::size_t n = BoundedLength(secret, kMaskSize - 1);
  // Keeps `n` at 15 or less whatever the length helper returns for a longer string, so the text
  // and the 4 nonce bytes fit the 19-byte buffer.
  if (n > kMaskSize - 1) n = kMaskSize - 1;
  std::uint8_t text[kMaskSize - 1 + 4];
  std::memcpy(text, secret, n);
  std::memcpy(text + n, big, 4);
  // The digest covers the text without a terminating zero: for the secret "abc" it runs over 7
  // bytes, the three letters and the nonce.
  bool ok = plat::Md5(text, n + 4, payload + kDigest);
  // The buffer holds the secret unmasked, so it is wiped before the result is tested, which covers
  // the failure path too.
  WipeBytes(text, sizeof text);
  if (!ok) return false;
  // The plain text overwrites the start of the digest and leaves the masked secret in place. A
  // 3-character secret takes bytes 24 to 26 with a zero at 27, and the digest's remaining 12 bytes
  // stay. At 15 characters the zero falls on the last digest byte.
  if (plainVariant) {
    std::memcpy(payload + kDigest, secret, n);
    payload[kDigest + n] = 0;
  }
  return true;
}

int DecodeTextReply(const std::uint8_t* reply, std::size_t length, char* text) {
  // The whole text field must have arrived, even if the name in it is short. `text` needs room for
  // kDeviceTextField bytes.
  if (!ReplyHolds(length, kTextReply)) return kStatusRejected;
  CopyDeviceText(text, kDeviceTextField, reply + kPayload, kDeviceTextField);
  return kStatusOk;
}

int DecodeFsInfoReply(const std::uint8_t* reply, std::size_t length, FsInfoRecord* info) {
  if (!ReplyHolds(length, kFsInfoReply)) return kStatusRejected;
  // The record is passed through as raw bytes, with no change of byte order, unlike the kernel and
  // AP records.
  std::memcpy(info->bytes, reply + kPayload, sizeof info->bytes);
  return kStatusOk;
}

int DecodeValue16Reply(const std::uint8_t* reply, std::size_t length, int* value) {
  // The value is read low byte first and widened to int: the bytes 02 01 give 258.
  if (!ReplyHolds(length, kValue16Reply)) return kStatusRejected;
  *value = GetLittleEndian16(reply + kPayload);
  return kStatusOk;
}

int DecodeWatchdogReply(const std::uint8_t* reply, std::size_t length, int* enabled) {
  int value = 0;
  int status = DecodeValue16Reply(reply, length, &value);
  // Reduces the 16-bit value to 0 or 1, so a reply of 256 reads as 1. `enabled` is not touched
  // when the reply was too short.
  if (status == kStatusOk) *enabled = value != 0 ? 1 : 0;
  return status;
}

// The fields are read one by one at their wire offsets, so the result does not depend on the
// host's byte order. Bytes 50 and 51 of the payload are skipped.
int DecodeAPInfoReply(const std::uint8_t* reply, std::size_t length, ApInfoRecord* info) {
  if (!ReplyHolds(length, kAPInfoReply)) return kStatusRejected;
  const std::uint8_t* p = reply + kPayload;
  CopyDeviceText(info->text, sizeof info->text, p, sizeof info->text);
  info->dword40 = GetLittleEndian32(p + 40);
  info->word44 = GetLittleEndian16(p + 44);
  info->byte46 = p[46];
  info->byte47 = p[47];
  info->byte48 = p[48];
  info->byte49 = p[49];
  info->dword52 = GetLittleEndian32(p + 52);
  return kStatusOk;
}

int DecodeKernelInfoReply(const std::uint8_t* reply, std::size_t length, KernelInfoRecord* info) {
  if (!ReplyHolds(length, kKernelInfoReply)) return kStatusRejected;
  // The fields fill payload bytes 0 to 15 without gaps, three 32-bit values and then two 16-bit
  // ones, and the number in each field's name is its offset.
  const std::uint8_t* p = reply + kPayload;
  info->dword0 = GetLittleEndian32(p);
  info->dword4 = GetLittleEndian32(p + 4);
  info->dword8 = GetLittleEndian32(p + 8);
  info->word12 = GetLittleEndian16(p + 12);
  info->word14 = GetLittleEndian16(p + 14);
  return kStatusOk;
}

int DecodeNetstatReply(const std::uint8_t* reply, std::size_t length, int max, int* count, NetstatEntry* entries) {
  // `max` sizes the memset below, so it is tested before anything is written: a negative value
  // turned into a size would be enormous.
  if (max < 1 || max > kNetstatMax) return kStatusRejected;
  // A reply needs to reach only the end of its 16-bit entry count here. The page decoder asks for
  // two bytes more because it also reads a cursor.
  if (!ReplyHolds(length, kPayload + 2)) return kStatusRejected;
  // The number of entries is limited by the device's count, by the bytes received and by `max`. If
  // the device announces 10 but 40 entry bytes arrived, 2 whole entries are taken.
  const std::size_t n = EntriesReceived(length, kNetstatFirst, kNetstatEntrySize, GetLittleEndian16(reply + kPayload),
                                        static_cast<std::size_t>(max));
  // Clears the array to its full `max` entries, so those after the last received one read as zero.
  // The caller's array must therefore hold `max` entries, however few the device returns.
  std::memset(entries, 0, static_cast<std::size_t>(max) * sizeof(NetstatEntry));
  CopyNetstatEntries(reply + kNetstatFirst, n, entries);
  *count = static_cast<int>(n);
  return kStatusOk;
}

// Decodes one page into `out`, which already points behind the entries of earlier pages. It does
// not clear the array, because QueryNetstatPaged does that once before its first page.
int DecodeNetstatPage(const std::uint8_t* reply, std::size_t length, int wanted, NetstatEntry* out, int* added,
                      std::uint16_t* cursor) {
  if (wanted < 0 || wanted > kNetstatMax) return kStatusRejected;
  if (!ReplyHolds(length, kNetstatFirst)) return kStatusRejected;
  const std::size_t n = EntriesReceived(length, kNetstatFirst, kNetstatEntrySize, GetLittleEndian16(reply + kPayload),
                                        static_cast<std::size_t>(wanted));
  CopyNetstatEntries(reply + kNetstatFirst, n, out);
  *added = static_cast<int>(n);
  *cursor = GetLittleEndian16(reply + kPayload + 2);
  return kStatusOk;
}

int QueryNetstat(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options) {
  const int max = static_cast<int>(a);
  const NetstatArgs& args = *reinterpret_cast<const NetstatArgs*>(b);
  std::uint8_t payload[2];
  PutBigEndian16(payload, static_cast<std::size_t>(max));
  std::uint8_t reply[kNetstatReply];
  std::size_t length = 0;
  int status = QueryCall(kQueryNetstat, set, target, record, payload, reply, options, &length);
  if (status != kStatusOk) return status;
  return DecodeNetstatReply(reply, length, max, args.count, args.entries);
}

int QueryNetstatPaged(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                      std::uintptr_t b, const LibOptions& options) {
  const int max = static_cast<int>(a);
  const NetstatArgs& args = *reinterpret_cast<const NetstatArgs*>(b);
  std::memset(args.entries, 0, static_cast<std::size_t>(max) * sizeof(NetstatEntry));
  int got = 0;
  std::uint16_t start = 0;
  std::uint8_t reply[kNetstatReply];
  // A page that makes progress adds an entry, so the limit only ends the
  // calls of a device that keeps answering empty pages.
  for (int page = 0; page < kNetstatPageLimit && got < max; ++page) {
    std::uint8_t payload[4];
    PutBigEndian16(payload, static_cast<std::size_t>(max - got));
    PutLittleEndian16(payload + 2, start);
    std::size_t length = 0;
    int status = QueryCall(kQueryNetstatPaged, set, target, record, payload, reply, options, &length);
    if (status != kStatusOk) return status;
    int added = 0;
    std::uint16_t cursor = 0;
    status = DecodeNetstatPage(reply, length, max - got, args.entries + got, &added, &cursor);
    if (status != kStatusOk) return status;
    got += added;
    if (cursor == 0) break;
    start = static_cast<std::uint16_t>(cursor + 1);
  }
  *args.count = got;
  return kStatusOk;
}

int ConfigPassword(plat::Socket socket, std::uintptr_t, std::uintptr_t b, const LibOptions& options) {
  return TellSecret(kConfigPassword, socket, b, true, options);
}

int ConfigPrivateKey(plat::Socket socket, std::uintptr_t, std::uintptr_t b, const LibOptions& options) {
  return TellSecret(kConfigPrivateKey, socket, b, false, options);
}

}  // namespace darv

using namespace darv;

namespace {

// The frame of commands 17 and 10: the secret's length is tested after the
// login, and the slot's login password and form go to the handler.
int SetSecret(int handle, int command, const char* secret, std::size_t limit) {
  SecretArgs args;
  args.secret = secret;
  return ConfigFrame(handle, NonNull(secret), command, 0, Arg(&args), [&](const DeviceSlot& slot) {
    args.loginPassword = slot.password;
    args.plainLogin = slot.plainLogin != 0;
    return TextFits(secret, limit);
  });
}

// Both table queries depend on this check, since their handlers turn `max` into a size for
// clearing the caller's array, and QueryNetstatPaged does not test it again.
bool NetstatMaxValid(int max) { return max >= 1 && max <= kNetstatMax; }

}  // namespace

extern "C" {

DARV_API int DARV_CALL dsc_GetName(int handle, char* name) {
  return QueryFrame(handle, NonNull(name), kQueryName, 0, Arg(name));
}

DARV_API int DARV_CALL dsc_GetFsInfo(int handle, FsInfoRecord* info) {
  return QueryFrame(handle, NonNull(info), kQueryFsInfo, 0, Arg(info));
}

DARV_API int DARV_CALL dsc_GetDebug(int handle, int* value) {
  return QueryFrame(handle, NonNull(value), kQueryDebug, 0, Arg(value));
}

DARV_API int DARV_CALL dsc_GetNetstat(int handle, int max, int* count, NetstatEntry* entries) {
  // The frame passes two values to a handler, but this query needs three, so both pointers travel
  // in one struct and `max` takes the other place.
  NetstatArgs args{count, entries};
  return QueryFrame(handle, NonNull(count, entries), kQueryNetstat, static_cast<std::uintptr_t>(max), Arg(&args),
                    [max](const DeviceSlot&) { return NetstatMaxValid(max); });
}

DARV_API int DARV_CALL dsc_GetNetstat_ex(int handle, int max, int* count, NetstatEntry* entries) {
  NetstatArgs args{count, entries};
  return QueryFrame(handle, NonNull(count, entries), kQueryNetstatPaged, static_cast<std::uintptr_t>(max), Arg(&args),
                    [max](const DeviceSlot&) { return NetstatMaxValid(max); });
}

DARV_API int DARV_CALL dsc_GetAPInfo(int handle, ApInfoRecord* info) {
  return QueryFrame(handle, NonNull(info), kQueryAPInfo, 0, Arg(info));
}

DARV_API int DARV_CALL dsc_GetKernelInfo(int handle, KernelInfoRecord* info) {
  return QueryFrame(handle, NonNull(info), kQueryKernelInfo, 0, Arg(info));
}

DARV_API int DARV_CALL dsc_GetAPStatus(int handle, int* status) {
  return QueryFrame(handle, NonNull(status), kQueryAPStatus, 0, Arg(status));
}

DARV_API int DARV_CALL dsc_GetEnvironmentMode(int handle, int* mode) {
  return QueryFrame(handle, NonNull(mode), kQueryEnvironmentMode, 0, Arg(mode));
}

DARV_API int DARV_CALL dsc_GetConsole(int handle, int* value) {
  return QueryFrame(handle, NonNull(value), kQueryConsole, 0, Arg(value));
}

DARV_API int DARV_CALL dsc_SetName(int handle, const char* name) {
  return ConfigFrame(handle, NonNull(name), kConfigName, 0, Arg(name),
                     [name](const DeviceSlot&) { return TextFits(name, kNameLimit); });
}

DARV_API int DARV_CALL dsc_SetPassword(int handle, const char* newPassword) {
  return SetSecret(handle, kConfigPassword, newPassword, kNewPasswordLimit);
}

DARV_API int DARV_CALL dsc_SetPrivateKey(int handle, const char* key) {
  return SetSecret(handle, kConfigPrivateKey, key, kPrivateKeyLimit);
}

DARV_API int DARV_CALL dsc_SetDebug(int handle, int value) {
  return ConfigFrame(handle, kNoPointers, kConfigDebug, 0, static_cast<std::uintptr_t>(value));
}

DARV_API int DARV_CALL dsc_SetConsole(int handle, int value) {
  return ConfigFrame(handle, kNoPointers, kConfigConsole, 0, static_cast<std::uintptr_t>(value));
}

DARV_API int DARV_CALL dsc_SetSDKDevFlag(int handle, int value) {
  return HandleOnlyConfigFrame(handle, kConfigSDKDevFlag, 0, static_cast<std::uintptr_t>(value));
}

DARV_API int DARV_CALL dsc_SetToFactoryDefault(int handle) {
  return ConfigFrame(handle, kNoPointers, kConfigFactoryDefault, 0, 0);
}

}  // extern "C"

// C++ linkage: exported under the compiler's type-encoding names.
DARV_API int DARV_CALL dsc_GetWatchdog(int handle, int* enabled) {
  return QueryFrame(handle, NonNull(enabled), kQueryWatchdog, 0, Arg(enabled));
}

DARV_API int DARV_CALL dsc_SetWatchdog(int handle, int value) {
  return ConfigFrame(handle, kNoPointers, kConfigWatchdog, 0, static_cast<std::uintptr_t>(value));
}
