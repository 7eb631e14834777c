// The simulated device: one thread serves the query sockets, one accepts
// configuration connections and each connection gets a thread of its own, so
// a scripted delay on one connection does not hold up another. All sockets
// but the accepted connections and the `replyFrom` sockets are made in
// Start(), on the caller's thread, so a caller that has entered another
// network namespace gets them there.
//
// Query datagrams take one of two paths. Normally a UDP socket on the
// device's address:4800 and one on 255.255.255.255:4800 (each device in a
// namespace gets a copy of a broadcast; 0.0.0.0 would also take datagrams
// meant for absent devices). Where a UDP socket bound to an address neither
// keeps to it nor sends from it (wine binds it to the wildcard address), a
// raw socket instead: it sees every UDP datagram with its IP header, the
// device keeps those to its own address or the broadcast address, port 4800,
// and sends with an IP and UDP header of its own.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <random>
#include <thread>

#include "platform/platform.h"
#include "sim/sim.h"

namespace darvsim {
namespace plat = darv::plat;

namespace {

constexpr std::uint16_t kQueryPort = 4800;
constexpr std::uint16_t kConfigPort = 4900;
// Source port of `replyFrom` replies on the raw path.
constexpr std::uint16_t kReplyFromPort = 4801;
constexpr std::uint32_t kBroadcast = 0xFFFFFFFFu;
constexpr std::size_t kIpHeader = 20;
constexpr std::size_t kUdpHeader = 8;
// Longest wait of a serving thread before it looks at the stop flag.
constexpr std::uint32_t kPollMs = 20;
constexpr std::size_t kQueryHeader = 20;
constexpr std::size_t kSearchHeader = 8;
constexpr std::size_t kSearchEntry = 12;  // product 4, model 2, MAC 6
constexpr std::size_t kFrameHeader = 4;
constexpr std::uint8_t kReplyBit = 0x80;

// Configuration status bytes.
constexpr std::uint8_t kStatusOk = 1;
constexpr std::uint8_t kStatusRefused = 3;

void PutBe16(Bytes& bytes, std::size_t at, std::size_t value) {
  bytes[at] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

std::size_t Be16(const std::uint8_t* p) { return static_cast<std::size_t>(p[0]) << 8 | p[1]; }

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
  for (std::size_t i = 0; i < kIpHeader; i += 2) sum += static_cast<std::uint32_t>(Be16(packet.data() + i));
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

Bytes QueryHeader(const Identity& identity, std::uint8_t code, std::size_t length) {
  Bytes reply(length, 0);
  reply[0] = code;
  PutBe16(reply, 2, length);
  IdentityBytes(identity, reply.data() + 8);
  return reply;
}

Bytes Frame(std::uint8_t code, std::uint8_t status, const Bytes& payload = {}) {
  Bytes frame(kFrameHeader + payload.size(), 0);
  frame[0] = code;
  frame[1] = status;
  PutBe16(frame, 2, payload.size());
  if (!payload.empty()) std::memcpy(frame.data() + kFrameHeader, payload.data(), payload.size());
  return frame;
}

// What a query reply builder sees of the request.
struct QueryContext {
  const Identity& identity;
  const Bytes& request;
};

// Builds the normal reply; false when the device stays silent.
using QueryBuilder = bool (*)(const QueryContext&, Bytes&);

// Command 1, search and record refresh: the devices listed in the request
// have been found already and stay silent.
bool SearchReply(const QueryContext& c, Bytes& reply) {
  if (c.request.size() < kSearchHeader) return false;
  std::uint8_t own[kSearchEntry];
  IdentityBytes(c.identity, own);
  for (std::size_t at = kSearchHeader; at + kSearchEntry <= c.request.size(); at += kSearchEntry) {
    if (std::memcmp(c.request.data() + at, own, kSearchEntry) == 0) return false;
  }
  reply = QueryHeader(c.identity, 0x81, 24);
  std::memcpy(reply.data() + 20, &c.identity.address, 4);
  return true;
}

// Every other command: the header alone, until the command's payload is
// simulated. Command 2 (locate) has no payload anyway.
bool HeaderReply(const QueryContext& c, Bytes& reply) {
  if (c.request.size() < kQueryHeader) return false;
  reply = QueryHeader(c.identity, static_cast<std::uint8_t>(c.request[0] | kReplyBit), kQueryHeader);
  return true;
}

// The per-command reply builders of the query protocol; commands not listed
// get HeaderReply.
const std::map<int, QueryBuilder>& QueryBuilders() {
  static const std::map<int, QueryBuilder> table = {
      {1, SearchReply},
      {2, HeaderReply},
  };
  return table;
}

// The scripted changes to a normal reply. `headerLength` is 0 for a query
// reply (its length field counts the whole datagram) and 4 for a frame.
void Mutate(const Behaviour& b, std::size_t headerLength, bool query, Bytes& reply) {
  if (b.padTo > reply.size()) reply.resize(b.padTo, 0);
  if (reply.size() < 4) reply.resize(4, 0);
  if (b.padTo > 0) PutBe16(reply, 2, reply.size() - headerLength);
  if (b.lengthField >= 0) PutBe16(reply, 2, static_cast<std::size_t>(b.lengthField));
  if (b.status >= 0) reply[1] = static_cast<std::uint8_t>(b.status);
  if (b.commandByte >= 0) reply[0] = static_cast<std::uint8_t>(b.commandByte);
  if (query) {
    if (reply.size() < 8) reply.resize(8, 0);
    std::memcpy(reply.data() + 4, &b.sequence, 4);
  }
}

}  // namespace

struct Device::Impl {
  struct Connection {
    int number = 0;
    plat::Socket socket = plat::kNoSocket;
    std::uint8_t challenge[4] = {};
    bool loggedIn = false;
    Bytes pending;  // bytes of a frame not yet complete
    std::thread thread;
    std::atomic<bool> done{false};
  };
  using ConfigBuilder = void (Impl::*)(Connection&, const Bytes&, Bytes&);

  Identity identity;
  Options options;
  std::string error;

  plat::Socket unicast = plat::kNoSocket;
  plat::Socket broadcast = plat::kNoSocket;
  plat::Socket listener = plat::kNoSocket;
  plat::Socket rawSocket = plat::kNoSocket;            // the raw path, when taken
  std::map<std::uint32_t, plat::Socket> replySockets;  // query thread only
  bool started = false;
  std::atomic<bool> stop{false};
  std::thread queryThread;
  std::thread acceptThread;
  std::list<Connection> connections;  // accept thread only

  mutable std::mutex mutex;  // guards everything below
  std::string password;
  std::map<int, Behaviour> queryScript;
  std::map<int, Behaviour> configScript;
  std::vector<Received> queryLog;
  std::vector<Received> configLog;
  std::vector<int> restartModes;
  int opened = 0;
  int closed = 0;
  int latest = 0;  // number of the latest connection
  bool latestLoggedIn = false;
  std::mt19937 random;

  Impl(const Identity& id, const Options& opts) : identity(id), options(opts), password(opts.password) {
    std::random_device device;
    std::seed_seq seed{device(), device(), plat::TickMs(), id.address};
    random.seed(seed);
  }

  // Sleeps, but wakes early when the device is stopped.
  void Pause(std::uint32_t ms) {
    std::uint32_t start = plat::TickMs();
    while (!stop) {
      std::uint32_t spent = plat::TickMs() - start;
      if (spent >= ms) return;
      plat::SleepMs(std::min(ms - spent, kPollMs));
    }
  }

  void Turnaround(std::uint32_t delayMs) {
    if (options.turnaroundUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(options.turnaroundUs));
    Pause(delayMs);
  }

  // The behaviour for one request; counts it against `times`.
  static Behaviour Take(std::map<int, Behaviour>& script, int command) {
    auto it = script.find(command);
    if (it == script.end()) return Behaviour{};
    Behaviour b = it->second;
    if (it->second.times > 0 && --it->second.times == 0) script.erase(it);
    return b;
  }

  // ---- Query protocol ----

  void ServeQueries() {
    bool raw = rawSocket != plat::kNoSocket;
    // On the raw path the UDP socket is only a sink, so that the host does
    // not answer requests with port-unreachable; what it gets is dropped.
    plat::Socket sockets[2] = {raw ? rawSocket : unicast, raw ? unicast : broadcast};
    int count = sockets[1] == plat::kNoSocket ? 1 : 2;
    Bytes buffer(65536 + kIpHeader);
    while (!stop) {
      int index = 0;
      int ready = plat::WaitReadable(sockets, count, kPollMs, &index);
      if (ready < 0) plat::SleepMs(kPollMs);
      if (ready != 1) continue;
      std::size_t length = 0;
      Received r;
      if (plat::RecvFrom(sockets[index], buffer.data(), buffer.size(), &length, &r.fromAddress, &r.fromPort) !=
          plat::Recv::kOk) {
        continue;
      }
      if (raw) {
        if (index == 1 || !TakePacket(buffer.data(), length, &r)) continue;
      } else {
        r.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
        r.broadcast = index == 1;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        queryLog.push_back(r);
      }
      AnswerQuery(r);
    }
  }

  // The raw path: the UDP datagram in an IPv4 packet, if it is for this
  // device's query port.
  bool TakePacket(const std::uint8_t* p, std::size_t length, Received* r) const {
    if (length < kIpHeader || (p[0] >> 4) != 4 || p[9] != 17) return false;
    std::size_t header = static_cast<std::size_t>(p[0] & 15) * 4;
    if (header < kIpHeader || length < header + kUdpHeader) return false;
    if ((Be16(p + 6) & 0x3FFF) != 0) return false;  // a fragment; loopback never makes them
    std::uint32_t to;
    std::memcpy(&to, p + 16, 4);
    bool toBroadcast = to == kBroadcast;
    if (Be16(p + header + 2) != kQueryPort) return false;
    if (to != identity.address && !(toBroadcast && options.answerBroadcast)) return false;
    std::size_t udpLength = Be16(p + header + 4);
    if (udpLength < kUdpHeader || header + udpLength > length) return false;
    r->bytes.assign(p + header + kUdpHeader, p + header + udpLength);
    std::memcpy(&r->fromAddress, p + 12, 4);
    r->fromPort = static_cast<std::uint16_t>(Be16(p + header));
    r->broadcast = toBroadcast;
    return true;
  }

  // Sends from `source` (the device's own address or a `replyFrom`).
  bool SendQueryDatagram(std::uint32_t source, std::uint32_t to, std::uint16_t port, const Bytes& bytes) {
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

  void AnswerQuery(const Received& request) {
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
        return;
      case Action::kRaw:
        reply = b.raw;
        break;
      case Action::kReply: {
        auto it = QueryBuilders().find(command);
        QueryBuilder build = it == QueryBuilders().end() ? HeaderReply : it->second;
        if (!build(QueryContext{identity, request.bytes}, reply)) return;
        Mutate(b, 0, true, reply);
        break;
      }
    }
    Turnaround(b.delayMs);
    if (stop) return;
    std::uint32_t from = b.replyFrom == 0 ? identity.address : b.replyFrom;
    for (const Bytes& d : b.before) SendQueryDatagram(from, request.fromAddress, request.fromPort, d);
    SendQueryDatagram(from, request.fromAddress, request.fromPort, reply);
  }

  // A socket on `address` for replies from elsewhere, made on first use in
  // the query thread and kept until Stop().
  plat::Socket ReplySocket(std::uint32_t address) {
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

  // ---- Configuration protocol ----

  void AcceptConnections() {
    while (!stop) {
      Reap(false);
      int index = 0;
      if (plat::WaitReadable(&listener, 1, kPollMs, &index) != 1) continue;
      plat::Socket s = plat::Accept(listener, nullptr, nullptr);
      if (s == plat::kNoSocket) continue;
      // Scripted split replies must leave as two writes at once, not wait
      // for the client's delayed ACK.
      plat::SetNoDelay(s);
      Connection& c = connections.emplace_back();
      c.socket = s;
      {
        std::lock_guard<std::mutex> lock(mutex);
        c.number = ++opened;
        latest = c.number;
        latestLoggedIn = false;
        for (std::uint8_t& byte : c.challenge) byte = static_cast<std::uint8_t>(random() & 0xFF);
      }
      c.thread = std::thread([this, &c] { ServeConnection(c); });
    }
    // A connection thread blocked in a send wakes when its socket is shut.
    for (Connection& c : connections) {
      if (!c.done) plat::Shutdown(c.socket);
    }
    Reap(true);
  }

  // Joins the finished connection threads (all with `all`) and closes their
  // sockets; the socket stays open until then so Shutdown above is safe.
  void Reap(bool all) {
    for (auto it = connections.begin(); it != connections.end();) {
      if (!all && !it->done) {
        ++it;
        continue;
      }
      it->thread.join();
      plat::Close(it->socket);
      it = connections.erase(it);
    }
  }

  void ServeConnection(Connection& c) {
    Bytes buffer(8192);
    bool open = true;
    while (open && !stop) {
      int index = 0;
      int ready = plat::WaitReadable(&c.socket, 1, kPollMs, &index);
      if (ready == 0) continue;
      int n = ready < 0 ? -1 : plat::Receive(c.socket, buffer.data(), buffer.size());
      if (n <= 0) {
        std::lock_guard<std::mutex> lock(mutex);
        ++closed;
        break;
      }
      c.pending.insert(c.pending.end(), buffer.begin(), buffer.begin() + n);
      while (open && c.pending.size() >= kFrameHeader) {
        std::size_t size = kFrameHeader + Be16(c.pending.data() + 2);
        if (c.pending.size() < size) break;
        Bytes frame(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(size));
        c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(size));
        open = AnswerFrame(c, frame);
      }
    }
    c.done = true;
  }

  // False when the behaviour closed the connection.
  bool AnswerFrame(Connection& c, const Bytes& frame) {
    int command = frame[0];
    Behaviour b;
    {
      std::lock_guard<std::mutex> lock(mutex);
      Received r;
      r.bytes = frame;
      r.connection = c.number;
      configLog.push_back(r);
      b = Take(configScript, command);
      // A restart is carried out whatever the reply is.
      if (command == 2 && c.loggedIn && frame.size() > kFrameHeader) restartModes.push_back(frame[kFrameHeader]);
    }
    Bytes reply;
    switch (b.action) {
      case Action::kSilent:
        return true;
      case Action::kClose:
        plat::Shutdown(c.socket);
        return false;
      case Action::kRaw:
        reply = b.raw;
        break;
      case Action::kReply:
        BuildConfigReply(c, frame, reply);
        Mutate(b, kFrameHeader, false, reply);
        break;
    }
    Turnaround(b.delayMs);
    if (stop) return false;
    if (b.splitAt > 0 && b.splitAt < reply.size()) {
      if (!SendAll(c.socket, reply.data(), b.splitAt)) return true;
      Pause(b.splitGapMs);
      SendAll(c.socket, reply.data() + b.splitAt, reply.size() - b.splitAt);
    } else {
      SendAll(c.socket, reply.data(), reply.size());
    }
    return true;
  }

  static bool SendAll(plat::Socket s, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
      int n = plat::Send(s, data, length);
      if (n <= 0) return false;
      data += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void BuildConfigReply(Connection& c, const Bytes& frame, Bytes& reply) {
    int command = frame[0];
    if (command != 0 && command != 1 && !c.loggedIn) {
      reply = Frame(static_cast<std::uint8_t>(command), kStatusRefused);
      return;
    }
    // The per-command reply builders; commands not listed get an empty
    // success until their payloads are simulated.
    static const std::map<int, ConfigBuilder> table = {
        {0, &Impl::Challenge},
        {1, &Impl::Credential},
    };
    auto it = table.find(command);
    if (it == table.end()) {
      reply = Frame(static_cast<std::uint8_t>(command), kStatusOk);
    } else {
      (this->*(it->second))(c, frame, reply);
    }
  }

  void Challenge(Connection& c, const Bytes&, Bytes& reply) {
    reply = Frame(0, kStatusOk, Bytes(c.challenge, c.challenge + 4));
  }

  void Credential(Connection& c, const Bytes& frame, Bytes& reply) {
    std::lock_guard<std::mutex> lock(mutex);
    bool plain =
        options.plainForm == 1 || (options.plainForm != 0 && (identity.productCode & 0xFFFFFF00u) == 0x80004000u);
    std::uint8_t expected[16] = {};
    if (plain) {
      std::memcpy(expected, password.data(), std::min<std::size_t>(password.size(), 16));
    } else {
      Bytes text(password.begin(), password.end());
      text.insert(text.end(), c.challenge, c.challenge + 4);
      Md5(text.data(), text.size(), expected);
    }
    c.loggedIn = frame.size() >= kFrameHeader + 16 && std::memcmp(frame.data() + kFrameHeader, expected, 16) == 0;
    if (c.number == latest) latestLoggedIn = c.loggedIn;
    reply = Frame(1, c.loggedIn ? kStatusOk : static_cast<std::uint8_t>(options.rejectStatus));
  }

  // ---- Start and stop ----

  bool Fail(const std::string& what) {
    error = what + " (device " + IpText(identity.address) + ")";
    CloseSockets();
    plat::Cleanup();
    started = false;
    return false;
  }

  void CloseSockets() {
    for (plat::Socket* s : {&unicast, &broadcast, &listener, &rawSocket}) {
      plat::Close(*s);
      *s = plat::kNoSocket;
    }
    for (auto& [address, s] : replySockets) plat::Close(s);
    replySockets.clear();
  }

  bool Start() {
    if (started) return true;
    error.clear();
    if (!plat::Startup()) {
      error = "socket layer start-up failed";
      return false;
    }
    started = true;
    bool raw = options.rawQuery == 1 || (options.rawQuery == -1 && !BindKeepsAddress());
    if (raw) {
      rawSocket = plat::RawUdpSocket();
      if (rawSocket == plat::kNoSocket && options.rawQuery == 1) return Fail("cannot open a raw socket");
    }
    unicast = plat::UdpSocket();
    if (!plat::SetReuseAddress(unicast) || !plat::Bind(unicast, identity.address, kQueryPort)) {
      return Fail("cannot bind UDP 4800");
    }
    if (options.answerBroadcast && rawSocket == plat::kNoSocket) {
      broadcast = plat::UdpSocket();
      if (!plat::SetReuseAddress(broadcast) || !plat::Bind(broadcast, kBroadcast, kQueryPort)) {
        return Fail("cannot bind UDP 255.255.255.255:4800");
      }
    }
    if (options.listenConfig) {
      listener = plat::TcpSocket();
      if (!plat::SetReuseAddress(listener) || !plat::Bind(listener, identity.address, kConfigPort) ||
          !plat::Listen(listener, 16)) {
        return Fail("cannot listen on TCP 4900");
      }
    }
    stop = false;
    queryThread = std::thread([this] { ServeQueries(); });
    if (listener != plat::kNoSocket) acceptThread = std::thread([this] { AcceptConnections(); });
    return true;
  }

  // Whether a UDP socket bound to the device's address sends from it: one
  // datagram to a socket on 127.0.0.1 tells. Under wine it arrives from
  // 127.0.0.1, the bind having gone to the wildcard address. When the test
  // cannot be made, the answer is yes.
  bool BindKeepsAddress() const {
    const std::uint32_t loopback = Ip("127.0.0.1");
    if (identity.address == loopback) return true;
    plat::Socket a = plat::UdpSocket(), b = plat::UdpSocket();
    bool keeps = true;
    std::uint16_t port = 0;
    const std::uint8_t probe = 0;
    int index = 0;
    if (plat::Bind(a, identity.address, 0) && plat::Bind(b, loopback, 0) && plat::LocalName(b, nullptr, &port) &&
        plat::SendTo(a, &probe, 1, loopback, port) == 1 && plat::WaitReadable(&b, 1, 200, &index) == 1) {
      std::uint8_t byte = 0;
      std::size_t length = 0;
      std::uint32_t from = 0;
      if (plat::RecvFrom(b, &byte, 1, &length, &from, nullptr) == plat::Recv::kOk) keeps = from == identity.address;
    }
    plat::Close(a);
    plat::Close(b);
    return keeps;
  }

  void Stop() {
    if (!started) return;
    stop = true;
    if (queryThread.joinable()) queryThread.join();
    if (acceptThread.joinable()) acceptThread.join();
    CloseSockets();
    plat::Cleanup();
    started = false;
  }

  template <typename Count>
  bool WaitFor(Count count, std::uint32_t ms) const {
    std::uint32_t start = plat::TickMs();
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (count()) return true;
      }
      if (plat::TickMs() - start >= ms) return false;
      plat::SleepMs(2);
    }
  }
};

std::uint32_t Ip(const char* dotted) {
  if (dotted == nullptr) return 0;
  std::uint8_t octets[4];
  const char* p = dotted;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return 0;
    if (*p < '0' || *p > '9') return 0;
    unsigned value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(*p++ - '0');
      ++digits;
    }
    if (value > 255 || digits > 3) return 0;
    octets[i] = static_cast<std::uint8_t>(value);
  }
  if (*p != '\0') return 0;
  std::uint32_t address;
  std::memcpy(&address, octets, 4);
  return address;
}

std::string IpText(std::uint32_t address) {
  std::uint8_t o[4];
  std::memcpy(o, &address, 4);
  return std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." + std::to_string(o[3]);
}

Device::Device(const Identity& identity, const Options& options) : impl_(std::make_unique<Impl>(identity, options)) {}

Device::~Device() { Stop(); }

bool Device::Start() { return impl_->Start(); }
void Device::Stop() { impl_->Stop(); }
const std::string& Device::Error() const { return impl_->error; }
const Identity& Device::identity() const { return impl_->identity; }

void Device::SetQuery(int command, const Behaviour& behaviour) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (behaviour.times == 0) {
    impl_->queryScript.erase(command);
  } else {
    impl_->queryScript[command] = behaviour;
  }
}

void Device::SetConfig(int command, const Behaviour& behaviour) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (behaviour.times == 0) {
    impl_->configScript.erase(command);
  } else {
    impl_->configScript[command] = behaviour;
  }
}

void Device::ResetBehaviour() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->queryScript.clear();
  impl_->configScript.clear();
}

void Device::SetPassword(const std::string& password) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->password = password;
}

std::vector<Received> Device::QueryLog() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->queryLog;
}

std::vector<Received> Device::ConfigLog() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->configLog;
}

void Device::ClearLogs() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->queryLog.clear();
  impl_->configLog.clear();
}

bool Device::WaitQueries(std::size_t n, std::uint32_t ms) const {
  return impl_->WaitFor([this, n] { return impl_->queryLog.size() >= n; }, ms);
}

bool Device::WaitConfigs(std::size_t n, std::uint32_t ms) const {
  return impl_->WaitFor([this, n] { return impl_->configLog.size() >= n; }, ms);
}

int Device::ConnectionsOpened() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->opened;
}

int Device::ConnectionsClosed() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->closed;
}

bool Device::WaitClosed(int n, std::uint32_t ms) const {
  return impl_->WaitFor([this, n] { return impl_->closed >= n; }, ms);
}

bool Device::LoggedIn() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->latestLoggedIn;
}

std::vector<int> Device::RestartModes() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->restartModes;
}

bool Device::SendDatagram(std::uint32_t address, std::uint16_t port, const Bytes& bytes) {
  if (impl_->unicast == plat::kNoSocket) return false;
  return impl_->SendQueryDatagram(impl_->identity.address, address, port, bytes);
}

}  // namespace darvsim
