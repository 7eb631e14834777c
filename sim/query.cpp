// The query protocol of the simulated device: UDP 4800, the search reply
// and the areas' query builders.
#include <algorithm>
#include <cstring>

#include "sim/impl.h"

namespace darvsim {

// An IPv4 packet carrying one UDP datagram, for the raw path. The UDP
// checksum is left 0 (none), which IPv4 allows.
Bytes UdpPacket(std::uint32_t source, std::uint16_t sourcePort, std::uint32_t to, std::uint16_t port,
                const Bytes& payload) {
  Bytes packet(kIpHeader + kUdpHeader + payload.size(), 0);
  packet[0] = 0x45;  // version 4, 5 words of header
  PutBe16(packet, 2, packet.size());
  packet[8] = 64;  // time to live
  packet[9] = 17;  // UDP
  std::memcpy(packet.data() + 12, &source, 4);
  std::memcpy(packet.data() + 16, &to, 4);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < kIpHeader; i += 2) sum += static_cast<std::uint32_t>(GetBe16(packet.data() + i));
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  PutBe16(packet, 10, ~sum & 0xFFFF);
  PutBe16(packet, kIpHeader, sourcePort);
  PutBe16(packet, kIpHeader + 2, port);
  PutBe16(packet, kIpHeader + 4, kUdpHeader + payload.size());
  if (!payload.empty()) std::memcpy(packet.data() + kIpHeader + kUdpHeader, payload.data(), payload.size());
  return packet;
}

// Product code, model code and MAC as they lie in a request or reply.
void IdentityBytes(const Identity& identity, std::uint8_t out[kSearchEntry]) {
  std::memcpy(out, &identity.productCode, 4);
  std::memcpy(out + 4, &identity.modelCode, 2);
  std::memcpy(out + 6, identity.mac, 6);
}

namespace {

Bytes QueryHeader(const Identity& identity, std::uint8_t code, std::size_t length) {
  Bytes reply(length, 0);
  reply[0] = code;
  PutBe16(reply, 2, length);
  IdentityBytes(identity, reply.data() + 8);
  return reply;
}

// Whether a search request lists the device with these identity bytes.
bool Listed(const Bytes& request, const std::uint8_t identity[kSearchEntry]) {
  for (std::size_t at = kSearchHeaderBytes; at + kSearchEntry <= request.size(); at += kSearchEntry) {
    if (std::memcmp(request.data() + at, identity, kSearchEntry) == 0) return true;
  }
  return false;
}

// Command 1, search and record refresh: the devices listed in the request
// have been found already and stay silent.
bool SearchReply(const QueryRequest& c, Bytes& reply) {
  if (c.bytes.size() < kSearchHeaderBytes) return false;
  std::uint8_t own[kSearchEntry];
  IdentityBytes(c.identity, own);
  if (Listed(c.bytes, own)) return false;
  reply = QueryHeader(c.identity, 0x81, 24);
  std::memcpy(reply.data() + 20, &c.identity.address, 4);
  return true;
}

// Commands no area simulates, and command 2 (locate, no payload): the
// header alone.
bool HeaderReply(const QueryRequest& c, Bytes& reply) {
  if (c.bytes.size() < kQueryHeaderBytes) return false;
  reply = QueryHeader(c.identity, static_cast<std::uint8_t>(c.bytes[0] | kReplyBit), kQueryHeaderBytes);
  return true;
}

// The per-port queries whose reply is a port table (byte 21 the count,
// entries from byte 24): serial ports, operating modes, port alerts, PPP
// status and statistics.
constexpr std::uint8_t kPortTableQueries[] = {49, 50, 52, 53, 54, 55, 65, 66, 68, 69, 70, 71, 73, 83, 113, 114};

bool PortTableQuery(int command) {
  return std::find(std::begin(kPortTableQueries), std::end(kPortTableQueries), command) != std::end(kPortTableQueries);
}

}  // namespace

bool ListsDevice(const Bytes& request, const Bytes& searchReply) {
  if (searchReply.size() < kQueryHeaderBytes || searchReply[0] != (1 | kReplyBit)) return false;
  return Listed(request, searchReply.data() + 8);
}

Bytes QueryReplyTo(const Identity& identity, const Bytes& request, std::size_t totalLength) {
  std::uint8_t code = request.empty() ? 0 : request[0];
  return QueryHeader(identity, static_cast<std::uint8_t>(code | kReplyBit), totalLength);
}

void Device::Impl::RegisterAll() {
  registry.query[1] = SearchReply;
  registry.query[2] = HeaderReply;
  RegisterIdentity(registry);
  RegisterTime(registry);
  RegisterNetwork(registry);
  RegisterAlerts(registry);
  RegisterSerial(registry);
  RegisterOpMode(registry);
  RegisterDio(registry);
  RegisterDialup(registry);
  RegisterTransfer(registry);
}

void Device::Impl::ServeQueries() {
  bool raw = rawSocket != plat::kNoSocket;
  // On the raw path the UDP socket is only a sink, so that the host does
  // not answer requests with port-unreachable; what it gets is dropped.
  // Otherwise: the device's own socket, then the broadcast receivers.
  // The wake socket last; it is never read, so it stays readable.
  plat::Socket sockets[4];
  int count = 0;
  for (plat::Socket s :
       {raw ? rawSocket : unicast, raw ? unicast : broadcast, raw ? plat::kNoSocket : directed, wake}) {
    if (s != plat::kNoSocket) sockets[count++] = s;
  }
  const std::uint32_t waitMs = wake != plat::kNoSocket ? kIdleMs : kPollMs;
  Bytes buffer(65536 + kIpHeader);
  while (!stop) {
    int index = 0;
    int ready = plat::WaitReadable(sockets, count, waitMs, &index);
    if (ready < 0) plat::SleepMs(kPollMs);
    if (ready != 1 || sockets[index] == wake) continue;
    std::size_t length = 0;
    Received r;
    if (plat::RecvFrom(sockets[index], buffer.data(), buffer.size(), &length, &r.fromAddress, &r.fromPort) !=
        plat::Recv::kOk) {
      continue;
    }
    if (length == 0 && r.fromAddress == 0) continue;  // dropped before it was taken
    if (raw) {
      if (index == 1 || !TakePacket(buffer.data(), length, &r)) continue;
    } else {
      r.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
      r.broadcast = sockets[index] != unicast;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      queryLog.push_back(r);
    }
    AnswerQuery(r);
  }
}

bool Device::Impl::TakePacket(const std::uint8_t* p, std::size_t length, Received* r) const {
  if (length < kIpHeader || (p[0] >> 4) != 4 || p[9] != 17) return false;
  std::size_t header = static_cast<std::size_t>(p[0] & 15) * 4;
  if (header < kIpHeader || length < header + kUdpHeader) return false;
  if ((GetBe16(p + 6) & 0x3FFF) != 0) return false;  // a fragment; loopback never makes them
  std::uint32_t to;
  std::memcpy(&to, p + 16, 4);
  bool toBroadcast = (to == kBroadcast && options.answerBroadcast) ||
                     (options.directedBroadcast != 0 && to == options.directedBroadcast);
  if (GetBe16(p + header + 2) != kQueryPort) return false;
  if (to != identity.address && !toBroadcast) return false;
  std::size_t udpLength = GetBe16(p + header + 4);
  if (udpLength < kUdpHeader || header + udpLength > length) return false;
  r->bytes.assign(p + header + kUdpHeader, p + header + udpLength);
  std::memcpy(&r->fromAddress, p + 12, 4);
  r->fromPort = static_cast<std::uint16_t>(GetBe16(p + header));
  r->broadcast = toBroadcast;
  return true;
}

bool Device::Impl::SendQueryDatagram(std::uint32_t source, std::uint32_t to, std::uint16_t port, const Bytes& bytes) {
  bool own = source == identity.address;
  if (rawSocket != plat::kNoSocket) {
    if (bytes.size() > 0xFFFF - kIpHeader - kUdpHeader) return false;
    Bytes packet = UdpPacket(source, own ? kQueryPort : kReplyFromPort, to, port, bytes);
    return plat::SendTo(rawSocket, packet.data(), packet.size(), to, 0) == static_cast<int>(packet.size());
  }
  plat::Socket s = own ? unicast : ReplySocket(source);
  return s != plat::kNoSocket &&
         plat::SendTo(s, bytes.data(), bytes.size(), to, port) == static_cast<int>(bytes.size());
}

void Device::Impl::AnswerQuery(const Received& request) {
  if (request.bytes.empty()) return;
  int command = request.bytes[0];
  if (command & kReplyBit) return;  // a reply, not a request
  Behaviour b;
  {
    std::lock_guard<std::mutex> lock(mutex);
    b = Take(queryScript, command);
  }
  Bytes reply;
  switch (b.action) {
    case Action::kSilent:
    case Action::kClose:
    case Action::kReset:
      return;
    case Action::kRaw:
      reply = b.raw;
      break;
    case Action::kReply: {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = registry.query.find(command);
      QueryRequest r{identity, request.bytes, state};
      if (!(it == registry.query.end() ? HeaderReply(r, reply) : it->second(r, reply))) return;
      if (options.shortPortTables && PortTableQuery(command) && request.bytes.size() > kQueryHeaderBytes &&
          request.bytes[kQueryHeaderBytes] == 0 && reply.size() > kQueryHeaderBytes + 4) {
        reply.pop_back();
      }
      Mutate(b, 0, true, reply);
      break;
    }
  }
  const FaultPlan fault = faults.Apply(reply, true);
  if (fault.drop) return;
  Turnaround(b.delayMs + fault.delayMs);
  if (stop) return;
  std::uint32_t from = b.replyFrom == 0 ? identity.address : b.replyFrom;
  for (const Bytes& d : b.before) {
    if (command == 1 && ListsDevice(request.bytes, d)) continue;
    SendQueryDatagram(from, request.fromAddress, request.fromPort, d);
  }
  SendQueryDatagram(from, request.fromAddress, request.fromPort, reply);
  if (fault.duplicate) SendQueryDatagram(from, request.fromAddress, request.fromPort, reply);
}

plat::Socket Device::Impl::ReplySocket(std::uint32_t address) {
  auto it = replySockets.find(address);
  if (it != replySockets.end()) return it->second;
  plat::Socket s = plat::UdpSocket();
  if (s != plat::kNoSocket && !plat::Bind(s, address, 0)) {
    plat::Close(s);
    s = plat::kNoSocket;
  }
  if (s != plat::kNoSocket) replySockets[address] = s;
  return s;
}

}  // namespace darvsim
