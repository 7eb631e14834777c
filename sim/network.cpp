// Network settings of the simulated device, and its IP location reports.
#include "sim/network.h"

#include <cstring>
#include <string>

#include "sim/state.h"
#include "sim/wire.h"

namespace darvsim {
namespace {

// Answers queries and commands on the device's network settings and builds its location report.
// RegisterNetwork() enters a builder for each code it serves; a builder gets the request together
// with the device's state and fills in the reply. Addresses and location belong to a settings set
// named by a 16-bit selector, while the interface table, SNMP and PHY data exist once per device.
// A command checks its payload length before it touches the state, so a refused one changes
// nothing.
constexpr std::size_t kQ = kQueryHeaderBytes;  // first payload byte of a query
constexpr std::size_t kF = kFrameHeaderBytes;  // first payload byte of a frame
constexpr std::uint8_t kConfigBadPayload = 0;

void Put(Bytes& bytes, std::size_t at, const void* data, std::size_t n) { std::memcpy(bytes.data() + at, data, n); }

// The selector of a query, or -1 when the request is too short for it.
int QuerySelector(const QueryRequest& r) {
  return r.bytes.size() >= kQ + 2 ? static_cast<int>(GetLe16(r.bytes.data() + kQ)) : -1;
}

// A payload of exactly `size` bytes, or nullptr.
const std::uint8_t* Payload(const ConfigRequest& r, std::size_t size) {
  // A longer frame is refused like a shorter one, so the handlers can read at fixed offsets
  // without further checks.
  return r.frame.size() == kF + size ? r.frame.data() + kF : nullptr;
}

void Ok(const ConfigRequest& r, Bytes& reply) { reply = ConfigFrame(r.frame[0], kConfigOk); }
void Bad(const ConfigRequest& r, Bytes& reply) { reply = ConfigFrame(r.frame[0], kConfigBadPayload); }

// Queries 33 to 35 and 39: addresses of one settings set.
QueryBuilder AddressQuery(std::uint32_t NetworkSet::*first, std::uint32_t NetworkSet::*second = nullptr) {
  // The captured member pointers say which fields to send, so one function serves four queries.
  // With a second field the payload grows from 4 to 8 bytes.
  return [first, second](const QueryRequest& r, Bytes& reply) {
    int selector = QuerySelector(r);
    if (selector < 0) return false;
    const NetworkSet& set = r.state.network.Set(selector);
    reply = QueryReplyTo(r.identity, r.bytes, kQ + (second ? 8 : 4));
    Put(reply, kQ, &(set.*first), 4);
    if (second) Put(reply, kQ + 4, &(set.*second), 4);
    return true;
  };
}

// Commands 33 to 35: the address, then the selector.
ConfigBuilder AddressCommand(std::uint32_t NetworkSet::*field) {
  return [field](ConfigRequest& r, Bytes& reply) {
    const std::uint8_t* p = Payload(r, 6);
    if (!p) return Bad(r, reply);
    std::memcpy(&(r.state.network.Set(static_cast<int>(GetLe16(p + 4))).*field), p, 4);
    Ok(r, reply);
  };
}

bool IPConfigQuery(const QueryRequest& r, Bytes& reply) {
  int selector = QuerySelector(r);
  if (selector < 0) return false;
  reply = QueryReplyTo(r.identity, r.bytes, kQ + 1);
  reply[kQ] = r.state.network.Set(selector).ipConfig;
  return true;
}

bool IPLocationQuery(const QueryRequest& r, Bytes& reply) {
  int selector = QuerySelector(r);
  if (selector < 0) return false;
  const NetworkSet& set = r.state.network.Set(selector);
  reply = QueryReplyTo(r.identity, r.bytes, kQ + 44);
  Put(reply, kQ, set.locationText.data(), 40);
  Put(reply, kQ + 40, &set.location1, 2);
  Put(reply, kQ + 42, &set.location2, 2);
  return true;
}

bool IfConfigQuery(const QueryRequest& r, Bytes& reply) {
  if (r.bytes.size() < kQ + 2) return false;
  std::size_t max = static_cast<std::size_t>(r.bytes[kQ]) << 8 | r.bytes[kQ + 1];  // big-endian
  const auto& table = r.state.network.interfaces;
  // The request sets the limit: bytes 00 02 and a table of five rows give n = 2 and 4 + 32 payload
  // bytes. The count goes back little-endian, unlike the limit.
  std::size_t n = table.size() < max ? table.size() : max;
  reply = QueryReplyTo(r.identity, r.bytes, kQ + 4 + 16 * n);
  reply[kQ] = static_cast<std::uint8_t>(n);
  reply[kQ + 1] = static_cast<std::uint8_t>(n >> 8);
  for (std::size_t i = 0; i < n; ++i) Put(reply, kQ + 4 + 16 * i, table[i].data(), 16);
  return true;
}

bool SNMPQuery(const QueryRequest& r, Bytes& reply) {
  reply = QueryReplyTo(r.identity, r.bytes, kQ + 164);
  Put(reply, kQ, r.state.network.snmp.data(), 164);
  return true;
}

bool PHYStatusQuery(const QueryRequest& r, Bytes& reply) {
  if (r.bytes.size() < kQ + 1) return false;
  // Noted in the state only; the same eight status bytes go out whatever the selector.
  r.state.network.lastPhySelector = r.bytes[kQ];
  reply = QueryReplyTo(r.identity, r.bytes, kQ + 12);
  Put(reply, kQ, r.state.network.phyStatus.data(), 8);
  return true;
}

void IPConfigCommand(ConfigRequest& r, Bytes& reply) {
  const std::uint8_t* p = Payload(r, 3);
  if (!p) return Bad(r, reply);
  r.state.network.Set(static_cast<int>(GetLe16(p))).ipConfig = p[2];
  Ok(r, reply);
}

void IPLocationCommand(ConfigRequest& r, Bytes& reply) {
  const std::uint8_t* p = Payload(r, 48);
  if (!p) return Bad(r, reply);
  NetworkSet& set = r.state.network.Set(static_cast<int>(GetLe16(p)));
  std::memcpy(set.locationText.data(), p + 4, 40);
  std::memcpy(&set.location1, p + 44, 2);
  std::memcpy(&set.location2, p + 46, 2);
  Ok(r, reply);
}

void DNSCommand(ConfigRequest& r, Bytes& reply) {
  const std::uint8_t* p = Payload(r, 12);
  if (!p) return Bad(r, reply);
  NetworkSet& set = r.state.network.Set(static_cast<int>(GetLe16(p)));
  std::memcpy(&set.dns1, p + 4, 4);
  std::memcpy(&set.dns2, p + 8, 4);
  Ok(r, reply);
}

void SNMPCommand(ConfigRequest& r, Bytes& reply) {
  const std::uint8_t* p = Payload(r, 164);
  if (!p) return Bad(r, reply);
  std::memcpy(r.state.network.snmp.data(), p, 164);
  Ok(r, reply);
}

void PhyModeCommand(ConfigRequest& r, Bytes& reply) {
  const std::uint8_t* p = Payload(r, 2);
  if (!p) return Bad(r, reply);
  // Goes into phyMode, not into the phyStatus bytes that query 42 sends, so a new mode does not
  // show there.
  std::memcpy(r.state.network.phyMode.data(), p, 2);
  Ok(r, reply);
}

}  // namespace

NetworkState::NetworkState() {
  // Wire order: value, three zeros, then texts one, three, two, four.
  snmp[0] = 1;
  // The texts start 40 bytes apart, and the last field ends at 164, the size that query and
  // command 40 carry. PutText() copies no terminator, so each text must fit its field.
  PutText(snmp.data() + 4, "public");
  PutText(snmp.data() + 44, "server room");
  PutText(snmp.data() + 84, "admin@example.com");
  PutText(snmp.data() + 124, "private");
}

Bytes LocationReport(const std::vector<ReportItem>& items) {
  Bytes datagram = {'K', 'I', 'V', 'O'};
  for (const ReportItem& item : items) {
    datagram.push_back(item.type);
    // A length of 0 or more is sent as given, even where it disagrees with the value: 10 with a
    // four-byte value sends 10 and then the four bytes. A negative one means the real size.
    datagram.push_back(static_cast<std::uint8_t>(item.length >= 0 ? item.length : static_cast<int>(item.value.size())));
    datagram.insert(datagram.end(), item.value.begin(), item.value.end());
  }
  return datagram;
}

Bytes OwnLocationReport(const Identity& identity, const NetworkState& state) {
  auto bytes = [](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return Bytes(b, b + n);
  };
  // The state is const here, so a missing set 0 is replaced by a default one for this report and
  // not added.
  auto it = state.sets.find(0);
  const NetworkSet set = it == state.sets.end() ? NetworkSet{} : it->second;
  std::size_t textLength = 0;
  while (textLength < set.locationText.size() && set.locationText[textLength] != 0) ++textLength;
  return LocationReport({
      {9, bytes(&identity.productCode, 4)},
      {2, bytes(&identity.modelCode, 2)},
      {3, bytes(identity.mac, 6)},
      {4, bytes(&identity.address, 4)},
      {5, bytes(&set.netmask, 4)},
      {6, bytes(&set.location1, 2)},
      {1, bytes(set.locationText.data(), textLength)},
  });
}

bool SendLocationReport(Device& device, std::uint32_t address, std::uint16_t port) {
  Bytes report;
  {
    // Held only while the report is built, so that its fields belong together; it is released
    // before the send, which then holds up nobody waiting for the state.
    auto lock = device.LockState();
    report = OwnLocationReport(device.identity(), device.state().network);
  }
  return device.SendDatagram(address, port, report);
}

void RegisterNetwork(Registry& registry) {
  registry.query[33] = AddressQuery(&NetworkSet::ip);
  registry.query[34] = AddressQuery(&NetworkSet::netmask);
  registry.query[35] = AddressQuery(&NetworkSet::gateway);
  registry.query[36] = IPConfigQuery;
  registry.query[37] = IPLocationQuery;
  registry.query[38] = IfConfigQuery;
  registry.query[39] = AddressQuery(&NetworkSet::dns1, &NetworkSet::dns2);
  registry.query[40] = SNMPQuery;
  registry.query[42] = PHYStatusQuery;
  registry.config[33] = AddressCommand(&NetworkSet::ip);
  registry.config[34] = AddressCommand(&NetworkSet::netmask);
  registry.config[35] = AddressCommand(&NetworkSet::gateway);
  registry.config[36] = IPConfigCommand;
  registry.config[37] = IPLocationCommand;
  registry.config[39] = DNSCommand;
  registry.config[40] = SNMPCommand;
  registry.config[42] = PhyModeCommand;
}

}  // namespace darvsim
