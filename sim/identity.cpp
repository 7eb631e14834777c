// Identity and system status of the simulated device: name, status
// records, the network status table, switches, password, private key and
// factory defaults.
#include "sim/identity.h"

#include <algorithm>
#include <cstring>

#include "sim/state.h"
#include "sim/wire.h"

namespace darvsim {
namespace {

constexpr std::size_t kText = 40;
constexpr std::size_t kSecretPayload = 40;
constexpr std::size_t kNetstatRow = 16;
constexpr std::size_t kNetstatFirst = kQueryHeaderBytes + 4;
constexpr std::uint8_t kFrameRefused = 0;  // a frame of the wrong form

const std::uint8_t* Payload(const ConfigRequest& r) { return r.frame.data() + kFrameHeaderBytes; }
// The frame must hold at least its header, since the subtraction is unsigned and would wrap to a
// huge size.
std::size_t PayloadSize(const ConfigRequest& r) { return r.frame.size() - kFrameHeaderBytes; }

// A query whose payload is a fixed block.
template <std::size_t N>
QueryBuilder Block(std::array<std::uint8_t, N> IdentityState::*field) {
  // The builder keeps only which field to read, not its content, so a reply shows the state at the
  // time of the request.
  return [field](const QueryRequest& r, Bytes& reply) {
    reply = QueryReplyTo(r.identity, r.bytes, kQueryHeaderBytes + N);
    std::memcpy(reply.data() + kQueryHeaderBytes, (r.state.identity.*field).data(), N);
    return true;
  };
}

QueryBuilder Value16(std::uint16_t IdentityState::*field) {
  return [field](const QueryRequest& r, Bytes& reply) {
    reply = QueryReplyTo(r.identity, r.bytes, kQueryHeaderBytes + 2);
    PutLe16(reply.data() + kQueryHeaderBytes, r.state.identity.*field);
    return true;
  };
}

// A command that sets a value from its one payload byte.
template <typename T>
ConfigBuilder Byte(T IdentityState::*field) {
  return [field](ConfigRequest& r, Bytes& reply) {
    std::uint8_t code = r.frame[0];
    if (PayloadSize(r) != 1) {
      reply = ConfigFrame(code, kFrameRefused);
      return;
    }
    // One byte is all a command carries, so even a 16-bit field such as watchdog can be set only
    // to 0 to 255 this way.
    r.state.identity.*field = Payload(r)[0];
    reply = ConfigFrame(code, kConfigOk);
  };
}

std::string TextOf(const std::uint8_t* field, std::size_t size) {
  // A field without a zero byte is taken at its full size, never read beyond it.
  std::size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

// Unmasks the secret of a command 17 or 10 payload with the password the
// connection logged in with, and checks it against the digest at offset
// 24 (or, where `plainAllowed`, the secret itself and a zero over the start
// of the digest). False when neither matches.
bool TakeSecret(const ConfigRequest& r, bool plainAllowed, std::string* secret, bool* plain) {
  // The 40 bytes are the nonce (0 to 3), the masked secret (4 to 19), the nonce reversed (20 to
  // 23) and the digest (24 to 39). A nonce of 1 2 3 4 must come back as 4 3 2 1.
  if (PayloadSize(r) != kSecretPayload) return false;
  const std::uint8_t* p = Payload(r);
  for (int i = 0; i < 4; ++i) {
    if (p[20 + i] != p[3 - i]) return false;  // the nonce twice, in both orders
  }
  Bytes text(r.loginPassword.begin(), r.loginPassword.end());
  // The mask is made from the nonce in its first order, while the digest further down takes the
  // reversed one.
  text.insert(text.end(), p, p + 4);
  std::uint8_t mask[16];
  Md5(text.data(), text.size(), mask);
  std::uint8_t field[16];
  for (int i = 0; i < 16; ++i) field[i] = p[4 + i] ^ mask[i];
  std::size_t n = 0;
  while (n < 16 && field[n] != 0) ++n;
  for (std::size_t i = n; i < 16; ++i) {
    if (field[i] != 0) return false;  // padded with zeros
  }
  // This limits a secret to 15 characters and keeps the length 15 - n in the plain comparison from
  // going below zero.
  if (n == 16) return false;  // no room for the plain form's terminator
  *secret = std::string(reinterpret_cast<const char*>(field), n);
  // Only the secret's own characters are hashed, not its zero padding.
  Bytes signed_(field, field + n);
  signed_.insert(signed_.end(), p + 20, p + 24);
  std::uint8_t digest[16];
  Md5(signed_.data(), signed_.size(), digest);
  if (std::memcmp(p + 24, digest, 16) == 0) {
    *plain = false;
    return true;
  }
  // In the plain form the secret and a zero cover the start of the digest and the rest must still
  // match. For a 5-character secret, bytes 24 to 28 hold it, 29 is zero and 30 to 39 equal digest
  // bytes 6 to 15.
  if (plainAllowed && std::memcmp(p + 24, field, n) == 0 && p[24 + n] == 0 &&
      std::memcmp(p + 25 + n, digest + 1 + n, 15 - n) == 0) {
    *plain = true;
    return true;
  }
  return false;
}

// Builds both secret commands: the password may come in the plain form, the private key may not
// and is limited to 14 characters. A refusal changes nothing but its counter.
ConfigBuilder Secret(bool password) {
  return [password](ConfigRequest& r, Bytes& reply) {
    std::uint8_t code = r.frame[0];
    IdentityState& s = r.state.identity;
    std::string secret;
    bool plain = false;
    if (!TakeSecret(r, password, &secret, &plain) || (!password && secret.size() > 14)) {
      ++s.secretsRefused;
      reply = ConfigFrame(code, kConfigRefused);
      return;
    }
    ++s.secretsTaken;
    s.lastSecretPlain = plain;
    if (password) {
      // Only r.password changes; r.loginPassword, which unmasks secrets, is left as it was.
      r.password = secret;
    } else {
      s.privateKey = secret;
    }
    reply = ConfigFrame(code, kConfigOk);
  };
}

bool Netstat(const QueryRequest& r, Bytes& reply) {
  const IdentityState& s = r.state.identity;
  std::size_t max = GetBe16(r.bytes.data() + kQueryHeaderBytes);
  std::size_t n = s.netstatIgnoresMax ? s.netstat.size() : std::min(max, s.netstat.size());
  reply = QueryReplyTo(r.identity, r.bytes, kNetstatFirst + n * kNetstatRow);
  PutLe16(reply.data() + kQueryHeaderBytes, s.netstatCount >= 0 ? static_cast<std::size_t>(s.netstatCount) : n);
  reply[kQueryHeaderBytes + 2] = 0xA5;  // bytes the client ignores
  reply[kQueryHeaderBytes + 3] = 0x5A;
  for (std::size_t i = 0; i < n; ++i)
    std::memcpy(reply.data() + kNetstatFirst + i * kNetstatRow, s.netstat[i].data(), kNetstatRow);
  return true;
}

bool NetstatPage(const QueryRequest& r, Bytes& reply) {
  IdentityState& s = r.state.identity;
  if (s.netstatPagesBeforeFault >= 0 && s.netstatPagesServed++ >= s.netstatPagesBeforeFault) {
    if (!s.netstatFaultShort) return false;
    reply = QueryReplyTo(r.identity, r.bytes, kQueryHeaderBytes + 3);
    reply[kQueryHeaderBytes] = 1;
    return true;
  }
  std::size_t wanted = GetBe16(r.bytes.data() + kQueryHeaderBytes);
  std::size_t start = GetLe16(r.bytes.data() + kQueryHeaderBytes + 2);
  std::size_t left = start < s.netstat.size() ? s.netstat.size() - start : 0;
  std::size_t n = std::min({wanted, s.netstatPageSize, left});
  std::size_t cursor = n > 0 && start + n < s.netstat.size() ? start + n - 1 : 0;
  reply = QueryReplyTo(r.identity, r.bytes, kNetstatFirst + n * kNetstatRow);
  PutLe16(reply.data() + kQueryHeaderBytes, s.netstatCount >= 0 ? static_cast<std::size_t>(s.netstatCount) : n);
  PutLe16(reply.data() + kQueryHeaderBytes + 2, cursor);
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(reply.data() + kNetstatFirst + i * kNetstatRow, s.netstat[start + i].data(), kNetstatRow);
  }
  return true;
}

}  // namespace

// Guards a builder that reads fixed payload offsets: a request of another length is answered with
// a bare header and never reaches it.
QueryBuilder ForRequestsOf(std::size_t length, QueryBuilder build) {
  return [length, build](const QueryRequest& r, Bytes& reply) {
    if (r.bytes.size() == length) return build(r, reply);
    reply = QueryReplyTo(r.identity, r.bytes, kQueryHeaderBytes);
    return true;
  };
}

std::vector<NetstatRow> NetstatRows(std::size_t count, std::uint32_t first) {
  std::vector<NetstatRow> rows(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t number = first + static_cast<std::uint32_t>(i);
    NetstatRow& row = rows[i];
    for (std::size_t b = 0; b < row.size(); ++b) row[b] = static_cast<std::uint8_t>(number * 7 + b * 13 + 1);
    // The row number overwrites the first four pattern bytes, low byte first, so a row can be
    // recognised in a reply; it has to come after the pattern loop.
    for (int b = 0; b < 4; ++b) row[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(number >> (8 * b));
    row[15] = 0xEE;
  }
  return rows;
}

IdentityState::IdentityState() : netstat(NetstatRows(3)) {
  for (std::size_t i = 0; i < fsInfo.size(); ++i) fsInfo[i] = static_cast<std::uint8_t>(0x40 + i);
  const char app[] = "sim-user-app";
  std::memcpy(apInfo.data(), app, sizeof app);
  // Starts at byte 40 so that the name copied above, with its terminator, is kept.
  for (std::size_t i = kText; i < apInfo.size(); ++i) apInfo[i] = static_cast<std::uint8_t>(0x80 + i);
  for (std::size_t i = 0; i < kernelInfo.size(); ++i) kernelInfo[i] = static_cast<std::uint8_t>(0x10 + i);
}

void RegisterIdentity(Registry& registry) {
  const std::size_t bare = kQueryHeaderBytes;  // the queries without a request payload
  registry.query[16] = ForRequestsOf(bare, [](const QueryRequest& r, Bytes& reply) {
    reply = QueryReplyTo(r.identity, r.bytes, kQueryHeaderBytes + kText);
    const std::string& name = r.state.identity.name;
    // A 40-character name fills the field with no terminator, and a longer one is cut there.
    std::memcpy(reply.data() + kQueryHeaderBytes, name.data(), std::min(name.size(), kText));
    return true;
  });
  registry.query[17] = ForRequestsOf(bare, Block(&IdentityState::fsInfo));
  registry.query[18] = ForRequestsOf(bare, Value16(&IdentityState::watchdog));
  registry.query[19] = ForRequestsOf(bare, Value16(&IdentityState::debug));
  registry.query[20] = ForRequestsOf(kQueryHeaderBytes + 2, Netstat);
  registry.query[21] = ForRequestsOf(bare, Block(&IdentityState::apInfo));
  registry.query[22] = ForRequestsOf(bare, Block(&IdentityState::kernelInfo));
  registry.query[23] = ForRequestsOf(bare, Value16(&IdentityState::apStatus));
  registry.query[24] = ForRequestsOf(bare, Value16(&IdentityState::environmentMode));
  registry.query[25] = ForRequestsOf(bare, Value16(&IdentityState::console));
  registry.query[29] = ForRequestsOf(kQueryHeaderBytes + 4, NetstatPage);

  // The name is read up to its terminator, from a field of at most 40 bytes.
  registry.config[16] = [](ConfigRequest& r, Bytes& reply) {
    // An empty payload is refused, but a single zero byte is accepted and clears the name.
    if (PayloadSize(r) == 0 || PayloadSize(r) > kText) {
      reply = ConfigFrame(r.frame[0], kFrameRefused);
      return;
    }
    r.state.identity.name = TextOf(Payload(r), PayloadSize(r));
    reply = ConfigFrame(r.frame[0], kConfigOk);
  };
  registry.config[17] = Secret(true);
  registry.config[10] = Secret(false);
  registry.config[18] = Byte(&IdentityState::watchdog);
  registry.config[19] = Byte(&IdentityState::debug);
  registry.config[25] = Byte(&IdentityState::console);
  registry.config[15] = Byte(&IdentityState::sdkDevFlag);
  registry.config[23] = [](ConfigRequest& r, Bytes& reply) {
    if (PayloadSize(r) != 0) {
      reply = ConfigFrame(r.frame[0], kFrameRefused);
      return;
    }
    IdentityState& s = r.state.identity;
    // A freshly built state supplies the defaults, so they are not repeated here. Fields are
    // copied one by one because the network status table, the counters and the fault settings must
    // survive a reset.
    const IdentityState defaults;
    s.name = defaults.name;
    s.watchdog = defaults.watchdog;
    s.debug = defaults.debug;
    s.console = defaults.console;
    s.sdkDevFlag = defaults.sdkDevFlag;
    s.privateKey = defaults.privateKey;
    ++s.factoryResets;
    ResetTimeSettings(r.state.time);
    reply = ConfigFrame(r.frame[0], kConfigOk);
  };
}

}  // namespace darvsim
