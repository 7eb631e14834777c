// Alerts, IP filter, mail account and log clearing of the simulated device.
#include "sim/alerts.h"

#include <cstring>
#include <random>

#include "sim/state.h"
#include "sim/wire.h"

namespace darvsim {
namespace {

// Answers the queries and configuration commands for alerts, the IP filter, the mail account and
// log clearing. RegisterAlerts enters the builders in the registry under their command codes, and
// they run with the device's state lock held. Each checks the size of its request, then copies
// bytes between the message and AlertsState, so a record written by a command is what the query of
// the same code returns. A query that is too short gets silence, while a command of the wrong
// length gets a status byte and changes nothing.
constexpr std::size_t kQ = kQueryHeaderBytes;  // first payload byte of a query
constexpr std::size_t kF = kFrameHeaderBytes;  // first payload byte of a frame
constexpr std::uint8_t kConfigBadPayload = 0;

// No bounds check: the reply must already be sized to cover at + n, which is why the builders call
// QueryReplyTo first.
void Put(Bytes& bytes, std::size_t at, const void* data, std::size_t n) { std::memcpy(bytes.data() + at, data, n); }

// The length must match exactly, so null means too short or too long. With size 0 a bare header
// still gives a non-null pointer, which is how commands without data are checked.
const std::uint8_t* Payload(const ConfigRequest& r, std::size_t size) {
  return r.frame.size() == kF + size ? r.frame.data() + kF : nullptr;
}

void Ok(const ConfigRequest& r, Bytes& reply) { reply = ConfigFrame(r.frame[0], kConfigOk); }
void Bad(const ConfigRequest& r, Bytes& reply) { reply = ConfigFrame(r.frame[0], kConfigBadPayload); }

// MD5 over the login password (at most 15 characters) and the nonce.
void Mask(const std::string& loginPassword, const std::uint8_t nonce[4], std::uint8_t mask[16]) {
  // The cut at 15 belongs to this mask only: a 20-character password gives 15 + 4 = 19 bytes to
  // hash, while the login digest in Credential takes the whole password.
  Bytes text(loginPassword.begin(), loginPassword.begin() + static_cast<std::ptrdiff_t>(
                                                                loginPassword.size() < 15 ? loginPassword.size() : 15));
  text.insert(text.end(), nonce, nonce + 4);
  Md5(text.data(), text.size(), mask);
}

// A text that fills its field has no terminating zero, so the scan is bounded by size and all 16
// characters of a full 16-byte field are kept.
std::string FieldText(const std::uint8_t* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

bool MailAlertQuery(const QueryRequest& r, Bytes& reply) {
  // 364 is 40 + 4 + 5 * 64, the length of the whole record.
  reply = QueryReplyTo(r.identity, r.bytes, kQ + 364);
  Put(reply, kQ, r.state.alerts.mailAlert.data(), 364);
  return true;
}

bool AlertQuery(const QueryRequest& r, Bytes& reply) {
  reply = QueryReplyTo(r.identity, r.bytes, kQ + 8);
  // Three 16-bit values make 6 bytes, copied in host byte order; the last 2 of the 8 payload bytes
  // stay zero.
  Put(reply, kQ, r.state.alerts.alert.data(), 6);
  return true;
}

// Port 0 (32 bits, little-endian) asks for every port the device has.
bool PortAlertQuery(const QueryRequest& r, Bytes& reply) {
  if (r.bytes.size() < kQ + 4) return false;
  std::uint32_t port = 0;
  std::memcpy(&port, r.bytes.data() + kQ, 4);
  if (port > 16) return false;
  // Ports count from 1 and the table from 0: port 5 reads entry 4 and gets 20 + 4 + 4 = 28 bytes.
  // For port 0 this relies on identity.ports being at most 16, the size of the table.
  std::size_t first = port == 0 ? 0 : port - 1;
  std::size_t n = port == 0 ? static_cast<std::size_t>(r.identity.ports) : 1;
  reply = QueryReplyTo(r.identity, r.bytes, kQ + 4 + 4 * n);
  reply[kQ + 1] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) Put(reply, kQ + 4 + 4 * i, r.state.alerts.portAlerts[first + i].data(), 4);
  return true;
}

// `which` 0 asks for the table, 1 to 16 for one entry; others get none.
bool IPFilterQuery(const QueryRequest& r, Bytes& reply) {
  if (r.bytes.size() < kQ + 1) return false;
  std::size_t which = r.bytes[kQ];
  const AlertsState& a = r.state.alerts;
  std::size_t first = which == 0 ? 0 : which - 1;
  // The whole table makes 20 + 4 + 12 * 16 = 216 bytes. A number such as 17 still gets a reply,
  // with count 0 and the flag, and the loop below never uses the out-of-range `first`.
  std::size_t n = which == 0 ? 16 : (which <= 16 ? 1 : 0);
  reply = QueryReplyTo(r.identity, r.bytes, kQ + 4 + 12 * n);
  reply[kQ + 1] = static_cast<std::uint8_t>(n);
  reply[kQ + 2] = a.ipFilterFlag;
  for (std::size_t i = 0; i < n; ++i) Put(reply, kQ + 4 + 12 * i, a.ipFilter[first + i].data(), 12);
  return true;
}

void MailAlertCommand(ConfigRequest& r, Bytes& reply) {
  const std::uint8_t* p = Payload(r, 364);
  if (!p) return Bad(r, reply);
  std::memcpy(r.state.alerts.mailAlert.data(), p, 364);
  Ok(r, reply);
}

void AlertCommand(ConfigRequest& r, Bytes& reply) {
  const std::uint8_t* p = Payload(r, 8);
  if (!p) return Bad(r, reply);
  std::memcpy(r.state.alerts.alert.data(), p, 6);
  Ok(r, reply);
}

void PortAlertCommand(ConfigRequest& r, Bytes& reply) {
  const std::uint8_t* p = Payload(r, 8);
  if (!p || p[0] > 16) return Bad(r, reply);
  for (std::size_t i = 0; i < 16; ++i) {
    // Port 3 writes entry 2 alone; port 0 lets all 16 through.
    if (p[0] != 0 && i != static_cast<std::size_t>(p[0] - 1)) continue;
    // Byte 3 is left out because it holds the port number set by the constructor.
    std::memcpy(r.state.alerts.portAlerts[i].data(), p + 4, 3);
  }
  Ok(r, reply);
}

// Every command stores its entry and takes its mode byte as the flag, so
// the last of a table write leaves the caller's flag.
void IPFilterCommand(ConfigRequest& r, Bytes& reply) {
  const std::uint8_t* p = Payload(r, 16);
  // Entries count from 0 here but from 1 in IPFilterQuery: what is written as entry 0 is read back
  // with `which` 1.
  if (!p || p[1] >= 16) return Bad(r, reply);
  // Checked before anything is stored, so a refused write leaves both table and flag as they were.
  // The default of -1 matches no byte value.
  if (p[0] == 1 && p[1] == r.state.alerts.refuseFilterEntry) {
    reply = ConfigFrame(r.frame[0], r.state.alerts.refuseStatus);
    return;
  }
  std::memcpy(r.state.alerts.ipFilter[p[1]].data(), p + 4, 12);
  r.state.alerts.ipFilterFlag = p[0];
  Ok(r, reply);
}

void ClearLogCommand(ConfigRequest& r, Bytes& reply) {
  if (!Payload(r, 0)) return Bad(r, reply);
  ++r.state.alerts.logClears;
  r.state.transfer.log.clear();  // what a later log retrieval serves
  Ok(r, reply);
}

// The password comes masked with this connection's login password.
void MailAccountCommand(ConfigRequest& r, Bytes& reply) {
  const std::uint8_t* p = Payload(r, 36);
  if (!p) return Bad(r, reply);
  std::uint8_t mask[16], plain[16];
  // The payload is a 4-byte nonce chosen by the client, 16 bytes of user name and 16 of masked
  // password. The mask uses the password given at login, so it still fits after a password change
  // on this connection.
  Mask(r.loginPassword, p, mask);
  for (int i = 0; i < 16; ++i) plain[i] = p[20 + i] ^ mask[i];
  r.state.alerts.mailUser = FieldText(p + 4, 16);
  r.state.alerts.mailPassword = FieldText(plain, 16);
  Ok(r, reply);
}

void RetrieveMailAccountCommand(ConfigRequest& r, Bytes& reply) {
  if (!Payload(r, 0)) return Bad(r, reply);
  AlertsState& a = r.state.alerts;
  std::uint32_t nonce;
  // A set mailNonce is not used up: later replies carry it too until it is reset.
  if (a.mailNonce) {
    nonce = *a.mailNonce;
  } else {
    thread_local std::mt19937 random{std::random_device{}()};
    nonce = static_cast<std::uint32_t>(random());
  }
  Bytes payload(36, 0);
  std::memcpy(payload.data(), &nonce, 4);
  std::memcpy(payload.data() + 4, a.mailUser.data(), a.mailUser.size() < 16 ? a.mailUser.size() : 16);
  std::uint8_t mask[16];
  // The nonce must already be in the payload, as the mask is computed from its first 4 bytes.
  Mask(r.loginPassword, payload.data(), mask);
  std::memcpy(payload.data() + 20, a.mailPassword.data(), a.mailPassword.size() < 16 ? a.mailPassword.size() : 16);
  // The padding is masked along with the text, so unmasking brings back the zeros that end a short
  // password.
  for (int i = 0; i < 16; ++i) payload[20 + i] ^= mask[i];
  reply = ConfigFrame(r.frame[0], kConfigOk, payload);
}

}  // namespace

AlertsState::AlertsState() {
  PutText(mailAlert.data(), "smtp.example.com");
  mailAlert[40] = 25;
  PutText(mailAlert.data() + 44, "device@example.com");
  PutText(mailAlert.data() + 108, "operator@example.com");
  for (std::size_t i = 0; i < portAlerts.size(); ++i) portAlerts[i] = {0, 0, 0, static_cast<std::uint8_t>(i + 1)};
  ipFilter[0] = {192, 0, 2, 0, 255, 255, 255, 0, 1, 0, 0, 0};
}

// Queries and commands have separate maps, so code 41 reads in one and writes in the other.
// Assigning replaces a builder already entered under that code.
void RegisterAlerts(Registry& registry) {
  registry.query[41] = MailAlertQuery;
  registry.query[81] = IPFilterQuery;
  registry.query[82] = AlertQuery;
  registry.query[83] = PortAlertQuery;
  registry.config[41] = MailAlertCommand;
  registry.config[81] = IPFilterCommand;
  registry.config[82] = AlertCommand;
  registry.config[83] = PortAlertCommand;
  registry.config[84] = ClearLogCommand;
  registry.config[96] = MailAccountCommand;
  registry.config[97] = RetrieveMailAccountCommand;
}

}  // namespace darvsim
