// Rows and handlers of the dial-up, modem, routing and command state commands, in the
// two command tables, the decoders of their replies and the 20-byte masked
// secrets of the PPP configuration and authentication table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/transport.h"
#include "core/mask.h"
#include "query/transport.h"
#include "settings/rows.h"

namespace darv {

constexpr std::size_t kSecretField = 20;
constexpr std::size_t kSecretMax = kSecretField - 1;
constexpr int kMaxRoutes = 32;
constexpr int kMaxAuthEntries = 16;

constexpr std::size_t kPPPConfigFrame = 180;
constexpr std::size_t kPPPAuthFrame = 652;

// What the PPP configuration and authentication handlers get as `a`.
struct SecretArguments {
  std::int32_t number = 0;         // port number, or entries to write
  std::int32_t* count = nullptr;   // out: entries read (authentication table)
  const char* password = nullptr;  // the handle's login password
};

// The 20-byte form of the password mask: `field` XOR the 16-byte mask, its
// bytes 16 to 19 with mask bytes 0 to 3 again. Masking and unmasking alike.
void ApplySecretMask(const std::uint8_t mask[kMaskSize], std::uint8_t field[kSecretField]);
// A caller's secret in a 20-byte field: at most 19 characters, then zeros.
void LaySecret(std::uint8_t field[kSecretField], const char* secret);

// Requests with the secrets masked with `nonce` and the login password.
// False when no mask can be computed.
bool BuildPPPConfigFrame(std::uint8_t frame[kPPPConfigFrame], int port, std::uint32_t nonce, const char* password,
                         const PPPConfigRecord& record);
bool BuildPPPAuthFrame(std::uint8_t frame[kPPPAuthFrame], int entries, std::uint32_t nonce, const char* password,
                       const PPPAuthTable& table);

// Decoders of replies of `received` bytes. Each returns status 1, or 0 with
// nothing written when the reply is too short for what it reads; counted
// lists are cut to the entries that arrived whole and to their caps.
int DecodeCmdState(const std::uint8_t* reply, std::size_t received, CmdStateRecord* out);
int DecodeModemSetting(const std::uint8_t* reply, std::size_t received, std::uint8_t* out);
int DecodePPPStatus(const std::uint8_t* reply, std::size_t received, int port, PPPStatusEntry* out);
int DecodePPPStatistic(const std::uint8_t* reply, std::size_t received, int port, PPPStatisticEntry* out);
int DecodeRouting(const std::uint8_t* reply, std::size_t received, int* count, RoutingEntry* out);
// A command 114 reply: the record with its secret unmasked and cut to 19
// characters, and (when `ports` is not null) the device's port count.
int DecodePPPConfig(const std::uint8_t* reply, std::size_t received, const char* password, PPPConfigRecord* out,
                    int* ports);
// A command 116 reply into a table the caller has zeroed: at most 16
// entries, and only those whose secret arrived whole.
int DecodePPPAuthTable(const std::uint8_t* reply, std::size_t received, const char* password, int* count,
                       PPPAuthTable* out);

int ConfigPPPConfig(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigGetPPPConfig(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigPPPAuthTable(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigGetPPPAuthTable(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

// Outputs of dsc_GetRouting.
struct RoutingOut {
  int* count;
  RoutingEntry* entries;
};
int DecodeRoutingInto(const std::uint8_t* reply, std::size_t received, RoutingOut* out);
void LayCmdState(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);

constexpr std::size_t kCmdStateReply = kQueryHeaderSize + 8;
constexpr std::size_t kModemReply = kQueryHeaderSize + 1;
constexpr std::size_t kRoutingReply = kPortTableOffset + kMaxRoutes * sizeof(RoutingEntry);

inline constexpr QueryRow<CmdStateRecord> kCmdStateQuery{Request::kNone, kCmdStateReply, DecodeCmdState};
inline constexpr QueryRow<std::uint8_t> kModemSettingQuery{Request::kNone, kModemReply, DecodeModemSetting};
// The port number and three zeros.
inline constexpr PortTableRow<PPPStatusEntry> kPPPStatusQuery{PortRequest::kPortZeros, sizeof(PPPStatusEntry),
                                                              CopyEntries<PPPStatusEntry>};
inline constexpr PortTableRow<PPPStatisticEntry> kPPPStatisticQuery{PortRequest::kPortZeros, sizeof(PPPStatisticEntry),
                                                                    CopyEntries<PPPStatisticEntry>};
// The request carries four zero bytes after the header (a is 0).
inline constexpr QueryRow<RoutingOut> kRoutingQuery{Request::kByteZeros, kRoutingReply, DecodeRoutingInto};
inline constexpr CommandRow kCmdStateCommand{sizeof(CmdStateRecord), LayCmdState};

}  // namespace darv
