// Rows and handlers of the identity and system status commands, in the two command
// tables, and the decoders of their replies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/transport.h"
#include "query/transport.h"
#include "settings/rows.h"

namespace darv {

int QueryNetstat(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options);
int QueryNetstatPaged(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                      std::uintptr_t b, const LibOptions& options);
int ConfigPassword(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigPrivateKey(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

constexpr std::size_t kDeviceTextField = 40;  // names and server names, on the wire and in the caller's buffer
constexpr std::size_t kNameLimit = 39;
constexpr std::size_t kNewPasswordLimit = 15;
constexpr std::size_t kPrivateKeyLimit = 14;
constexpr int kNetstatMax = DSC_NETSTAT_MAX;
constexpr int kNetstatPageLimit = DSC_NETSTAT_PAGE_LIMIT;

// Argument b of the two network status queries (a is `max`).
struct NetstatArgs {
  int* count;
  NetstatEntry* entries;
};

// Argument b of commands 17 and 10: the new secret, and the slot's login
// password and login form, which mask it.
struct SecretArgs {
  const char* secret = nullptr;
  const char* loginPassword = nullptr;
  bool plainLogin = false;
};

// The 40-byte payload of commands 17 and 10 for `nonce`: T little-endian,
// the masked secret, T big-endian, MD5(secret, T big-endian); with
// `plainVariant` the secret and a zero over the start of the digest. False
// when MD5 is not available.
constexpr std::size_t kSecretPayloadSize = 40;
bool BuildSecretPayload(const char* secret, const char* loginPassword, std::uint32_t nonce, bool plainVariant,
                        std::uint8_t payload[kSecretPayloadSize]);

// Reply decoders, over a whole reply of `length` bytes (header included).
// Each writes its outputs only when it returns kStatusOk; a reply too short
// for what it reads is kStatusRejected.
int DecodeTextReply(const std::uint8_t* reply, std::size_t length, char* text);  // 40-byte text field
int DecodeFsInfoReply(const std::uint8_t* reply, std::size_t length, FsInfoRecord* info);
int DecodeValue16Reply(const std::uint8_t* reply, std::size_t length, int* value);
int DecodeWatchdogReply(const std::uint8_t* reply, std::size_t length, int* enabled);
int DecodeAPInfoReply(const std::uint8_t* reply, std::size_t length, ApInfoRecord* info);
int DecodeKernelInfoReply(const std::uint8_t* reply, std::size_t length, KernelInfoRecord* info);
// Query 20: zeroes `max` entries, then copies the first entries that
// arrived whole, at most the reply's count and `max`. `max` is 1 to 256.
int DecodeNetstatReply(const std::uint8_t* reply, std::size_t length, int max, int* count, NetstatEntry* entries);
// One page of query 29: copies at most `wanted` entries to `out` and gives
// their number and the reply's cursor. Needs the count and the cursor.
int DecodeNetstatPage(const std::uint8_t* reply, std::size_t length, int wanted, NetstatEntry* out, int* added,
                      std::uint16_t* cursor);

// Reply capacities: the most a query accepts, header included.
constexpr std::size_t kTextReply = kQueryHeaderSize + kDeviceTextField;
constexpr std::size_t kFsInfoReply = kQueryHeaderSize + sizeof(FsInfoRecord);
constexpr std::size_t kValue16Reply = kQueryHeaderSize + 2;
constexpr std::size_t kAPInfoReply = kQueryHeaderSize + sizeof(ApInfoRecord);
constexpr std::size_t kKernelInfoReply = kQueryHeaderSize + sizeof(KernelInfoRecord);

// The straight-line queries and commands of the area (and of the time
// server, which has the name's form).
inline constexpr QueryRow<char> kTextQuery{Request::kNone, kTextReply, DecodeTextReply};
inline constexpr QueryRow<FsInfoRecord> kFsInfoQuery{Request::kNone, kFsInfoReply, DecodeFsInfoReply};
inline constexpr QueryRow<int> kWatchdogQuery{Request::kNone, kValue16Reply, DecodeWatchdogReply};
inline constexpr QueryRow<int> kValue16Query{Request::kNone, kValue16Reply, DecodeValue16Reply};
inline constexpr QueryRow<ApInfoRecord> kAPInfoQuery{Request::kNone, kAPInfoReply, DecodeAPInfoReply};
inline constexpr QueryRow<KernelInfoRecord> kKernelInfoQuery{Request::kNone, kKernelInfoReply, DecodeKernelInfoReply};
static_assert(kTextPayload == kDeviceTextField);

}  // namespace darv
