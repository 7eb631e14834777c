// Modem, command state, PPP status, statistics, configuration and
// authentication table, and the routing table of the simulated device. The
// PPP secrets arrive masked with the connection's login password and the
// frame's nonce, are kept in the clear and go back masked with a nonce of
// the device's own.
#include "sim/dialup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "sim/state.h"
#include "sim/wire.h"

namespace darvsim {
namespace {

constexpr std::uint8_t kFrameRefused = 0;
constexpr std::size_t kEntriesAt = 24;  // port-table reply, first entry
constexpr std::size_t kConfigFrame = 180;
constexpr std::size_t kNonceAt = 8;
// The PPP record fills the rest of a configuration frame: 12 + 168 = 180 bytes.
constexpr std::size_t kRecordAt = 12;
constexpr std::size_t kAuthFrame = 652;
constexpr std::size_t kNamesAt = 12;
// Sixteen 20-byte names from byte 12 end at 332, and sixteen 20-byte secrets from there end at
// 652, so these offsets and the frame size must change together.
constexpr std::size_t kSecretsAt = 332;

// Keeps the identity's port number within 0 to 16, so that loops over the port arrays stay inside
// them: -1 gives 0 and 20 gives 16.
int PortCount(const Identity& identity) {
  return identity.ports < 0 ? 0 : identity.ports > kDialupPorts ? kDialupPorts : identity.ports;
}

// Port-table reply: byte 20 the port asked, 21 the entries, entries from 24.
template <std::size_t N>
bool PortTable(const QueryRequest& r, const std::array<std::array<std::uint8_t, N>, kDialupPorts>& entries,
               Bytes& reply) {
  // The port number is the first byte after the query header, so a request that ends with the
  // header has none to read.
  if (r.bytes.size() <= kQueryHeaderBytes) return false;
  const int port = r.bytes[kQueryHeaderBytes];
  if (port > kDialupPorts) return false;
  // Port 0 asks for the whole table and ports count from 1. With 12-byte entries on an 8-port
  // device, port 0 gives 24 + 12 * 8 = 120 bytes, while port 3 gives entry 2 alone in 36 bytes.
  const int first = port == 0 ? 0 : port - 1;
  const int count = port == 0 ? PortCount(r.identity) : 1;
  reply = QueryReplyTo(r.identity, r.bytes, kEntriesAt + N * static_cast<std::size_t>(count));
  reply[20] = static_cast<std::uint8_t>(port);
  reply[21] = static_cast<std::uint8_t>(count);
  for (int i = 0; i < count; ++i)
    std::memcpy(reply.data() + kEntriesAt + N * static_cast<std::size_t>(i),
                entries[static_cast<std::size_t>(first + i)].data(), N);
  return true;
}

// Takes the device's next nonce into `at`.
void NextNonce(DialupState& d, std::uint8_t* at) { PutLe32(at, d.nonce++); }

void SetConfig(ConfigRequest& r, Bytes& reply) {
  const Bytes& f = r.frame;
  // A frame too short to hold a port gets -1, which the range check below refuses.
  const int port = f.size() > 4 ? f[4] : -1;
  if (f.size() != kConfigFrame || port < 0 || port > kDialupPorts) {
    reply = ConfigFrame(f[0], kFrameRefused);
    return;
  }
  PppRecord record;
  std::memcpy(record.data(), f.data() + kRecordAt, kPppRecord);
  // The mask is its own inverse, so this call turns the received secret into clear text. It works
  // on the local copy with the nonce from the frame, before anything is stored.
  MaskPppSecret(r.loginPassword, f.data() + kNonceAt, record.data() + kPppSecretAt);
  DialupState& d = r.state.dialup;
  if (port != 0) {
    d.pppConfig[static_cast<std::size_t>(port - 1)] = record;
  } else {
    // Port 0 writes the same record to the ports the device has; array entries beyond its port
    // count keep their old content.
    for (int i = 0; i < PortCount(r.identity); ++i) d.pppConfig[static_cast<std::size_t>(i)] = record;
  }
  reply = ConfigFrame(f[0], kConfigOk);
}

void GetConfig(ConfigRequest& r, Bytes& reply) {
  const Bytes& f = r.frame;
  const int port = f.size() > 4 ? f[4] : -1;
  // Unlike a write, a read must name one port, so 0 is refused. That also lets a refusedPort of 0
  // stand for none, as it can't match a port that got this far.
  if (f.size() != 8 || port < 1 || port > kDialupPorts || port == r.state.dialup.refusedPort) {
    reply = ConfigFrame(f[0], kFrameRefused);
    return;
  }
  DialupState& d = r.state.dialup;
  reply = ConfigFrame(f[0], kConfigOk, Bytes(kConfigFrame - kFrameHeaderBytes, 0));
  std::uint8_t* p = reply.data();
  p[4] = static_cast<std::uint8_t>(port);
  // A state can report a port count that differs from the identity's, without changing which ports
  // can be read.
  p[6] = static_cast<std::uint8_t>(d.reportedPorts >= 0 ? d.reportedPorts : PortCount(r.identity));
  // The nonce must be in the reply before the masking below, which reads it from there. The secret
  // is masked in the reply's copy, so the stored record stays in the clear.
  NextNonce(d, p + kNonceAt);
  std::memcpy(p + kRecordAt, d.pppConfig[static_cast<std::size_t>(port - 1)].data(), kPppRecord);
  MaskPppSecret(r.loginPassword, p + kNonceAt, p + kRecordAt + kPppSecretAt);
}

void SetAuth(ConfigRequest& r, Bytes& reply) {
  const Bytes& f = r.frame;
  // The size is tested first, so the count byte is read only from a full frame. A count of 16
  // fills the table and 17 is refused.
  if (f.size() != kAuthFrame || f[4] > 16) {
    reply = ConfigFrame(f[0], kFrameRefused);
    return;
  }
  DialupState& d = r.state.dialup;
  d.authCount = f[4];
  // The new table replaces the old one whole. Without this, going from five entries to two would
  // leave three old names and secrets behind the new count.
  d.authName = {};
  d.authSecret = {};
  for (std::size_t i = 0; i < static_cast<std::size_t>(d.authCount); ++i) {
    std::memcpy(d.authName[i].data(), f.data() + kNamesAt + kPppSecret * i, kPppSecret);
    std::memcpy(d.authSecret[i].data(), f.data() + kSecretsAt + kPppSecret * i, kPppSecret);
    // One nonce serves the whole frame, so the secrets share the same mask. Names travel unmasked.
    MaskPppSecret(r.loginPassword, f.data() + kNonceAt, d.authSecret[i].data());
  }
  reply = ConfigFrame(f[0], kConfigOk);
}

void GetAuth(ConfigRequest& r, Bytes& reply) {
  const Bytes& f = r.frame;
  if (f.size() != kFrameHeaderBytes) {
    reply = ConfigFrame(f[0], kFrameRefused);
    return;
  }
  DialupState& d = r.state.dialup;
  reply = ConfigFrame(f[0], kConfigOk, Bytes(kAuthFrame - kFrameHeaderBytes, 0));
  std::uint8_t* p = reply.data();
  p[4] = static_cast<std::uint8_t>(d.authCount);
  NextNonce(d, p + kNonceAt);
  // The count byte above goes out as the state holds it, but copying stops at 16 entries: a state
  // set to 20 reports 20 and sends 16, staying inside the arrays and the frame.
  const std::size_t n = static_cast<std::size_t>(d.authCount < 16 ? d.authCount : 16);
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(p + kNamesAt + kPppSecret * i, d.authName[i].data(), kPppSecret);
    std::uint8_t* secret = p + kSecretsAt + kPppSecret * i;
    std::memcpy(secret, d.authSecret[i].data(), kPppSecret);
    MaskPppSecret(r.loginPassword, p + kNonceAt, secret);
  }
}

}  // namespace

// Fills the tables with patterns that tell ports and bytes apart, so a reply from the wrong port
// or offset shows. Port 1's status runs from 0x10 to 0x1B and port 2's from 0x20; sums over 255
// wrap to a byte.
DialupState::DialupState() {
  for (std::size_t i = 0; i < kDialupPorts; ++i) {
    const std::uint8_t tag = static_cast<std::uint8_t>(i + 1);
    for (std::size_t k = 0; k < pppStatus[i].size(); ++k) pppStatus[i][k] = static_cast<std::uint8_t>(tag * 16 + k);
    for (std::size_t k = 0; k < pppStatistic[i].size(); ++k)
      pppStatistic[i][k] = static_cast<std::uint8_t>(0x80 + tag * 8 + k);
    PppRecord& c = pppConfig[i];
    for (std::size_t k = 0; k < kPppRecord; ++k) c[k] = static_cast<std::uint8_t>(tag + k);
    // The secret's field is cleared of the pattern first, because the text is copied without its
    // terminator: "ppp-secret-1" takes 12 bytes and the other 8 must be zero.
    std::memset(c.data() + kPppSecretAt, 0, kPppSecret);
    char text[kPppSecret];
    std::snprintf(text, sizeof text, "ppp-secret-%u", static_cast<unsigned>(i + 1));
    std::memcpy(c.data() + kPppSecretAt, text, std::strlen(text));
    c[62] = 0;
    c[63] = 0;
  }
  for (std::uint8_t i = 0; i < 3; ++i) {
    std::array<std::uint8_t, 20> route{};
    route[0] = 192;
    route[1] = 0;
    route[2] = 2;
    route[3] = static_cast<std::uint8_t>(i * 16);
    for (std::size_t k = 4; k < route.size(); ++k) route[k] = static_cast<std::uint8_t>(i + k);
    routes.push_back(route);
  }
}

void MaskPppSecret(const std::string& password, const std::uint8_t nonce[4], std::uint8_t field[kPppSecret]) {
  Bytes text(password.begin(), password.end());
  // The nonce follows the password directly, low byte first as Le32 wrote it in a reply:
  // 0x5EED0001 is hashed as 01 00 ED 5E.
  text.insert(text.end(), nonce, nonce + 4);
  std::uint8_t mask[16];
  Md5(text.data(), text.size(), mask);
  for (std::size_t j = 0; j < kPppSecret; ++j) field[j] ^= mask[j % 16];
}

void RegisterDialup(Registry& registry) {
  registry.query[100] = [](const QueryRequest& r, Bytes& reply) {
    reply = QueryReplyTo(r.identity, r.bytes, kQueryHeaderBytes + 8);
    PutLe32(reply.data() + kQueryHeaderBytes, r.state.dialup.cmdState[0]);
    PutLe32(reply.data() + kQueryHeaderBytes + 4, r.state.dialup.cmdState[1]);
    return true;
  };
  registry.query[101] = [](const QueryRequest& r, Bytes& reply) {
    reply = QueryReplyTo(r.identity, r.bytes, kQueryHeaderBytes + 1);
    reply[kQueryHeaderBytes] = r.state.dialup.modem;
    return true;
  };
  registry.query[113] = [](const QueryRequest& r, Bytes& reply) {
    return PortTable(r, r.state.dialup.pppStatus, reply);
  };
  registry.query[114] = [](const QueryRequest& r, Bytes& reply) {
    return PortTable(r, r.state.dialup.pppStatistic, reply);
  };
  registry.query[115] = [](const QueryRequest& r, Bytes& reply) {
    const auto& routes = r.state.dialup.routes;
    const std::size_t n = routes.size() < 255 ? routes.size() : 255;
    reply = QueryReplyTo(r.identity, r.bytes, kEntriesAt + 20 * n);
    reply[21] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i) std::memcpy(reply.data() + kEntriesAt + 20 * i, routes[i].data(), 20);
    return true;
  };

  registry.config[100] = [](ConfigRequest& r, Bytes& reply) {
    const Bytes& f = r.frame;
    if (f.size() != kFrameHeaderBytes + 8) {
      reply = ConfigFrame(f[0], kFrameRefused);
      return;
    }
    r.state.dialup.cmdState = {GetLe32(f.data() + 4), GetLe32(f.data() + 8)};
    reply = ConfigFrame(f[0], kConfigOk);
  };
  registry.config[101] = [](ConfigRequest& r, Bytes& reply) {
    const Bytes& f = r.frame;
    if (f.size() != kFrameHeaderBytes + 1) {
      reply = ConfigFrame(f[0], kFrameRefused);
      return;
    }
    r.state.dialup.modem = f[4];
    reply = ConfigFrame(f[0], kConfigOk);
  };
  registry.config[113] = SetConfig;
  registry.config[114] = GetConfig;
  registry.config[115] = SetAuth;
  registry.config[116] = GetAuth;
}

}  // namespace darvsim
