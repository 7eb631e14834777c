// The simulated device's insides, shared by the protocol files
// (sim/query.cpp, sim/config.cpp) and sim/device.cpp.
//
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
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "sim/area.h"
#include "sim/sim.h"
#include "sim/state.h"
#include "sim/wire.h"

namespace darvsim {
namespace plat = darv::plat;

constexpr std::uint16_t kQueryPort = 4800;
constexpr std::uint16_t kConfigPort = 4900;
// Source port of `replyFrom` replies on the raw path.
constexpr std::uint16_t kReplyFromPort = 4801;
constexpr std::uint32_t kBroadcast = 0xFFFFFFFFu;
// Longest wait of a serving thread before it looks at the stop flag.
constexpr std::uint32_t kPollMs = 20;
// The query and accept threads of a device also wait on its wake socket,
// which Stop() makes readable, so they idle in long waits: a thousand
// devices would otherwise spend cores on waking up.
constexpr std::uint32_t kIdleMs = 1000;
constexpr std::size_t kSearchEntry = 12;  // product 4, model 2, MAC 6
constexpr std::uint8_t kReplyBit = 0x80;

// An IPv4 packet carrying one UDP datagram, for the raw path.
Bytes UdpPacket(std::uint32_t source, std::uint16_t sourcePort, std::uint32_t to, std::uint16_t port,
                const Bytes& payload);
// Product code, model code and MAC as they lie in a request or reply.
void IdentityBytes(const Identity& identity, std::uint8_t out[kSearchEntry]);
// Whether `searchReply` is a command 1 reply of a device that the search
// request `request` lists.
bool ListsDevice(const Bytes& request, const Bytes& searchReply);

// The scripted changes to a normal reply. `headerLength` is 0 for a query
// reply (its length field counts the whole datagram) and 4 for a frame.
void Mutate(const Behaviour& b, std::size_t headerLength, bool query, Bytes& reply);

struct Device::Impl {
  struct Connection {
    int number = 0;
    plat::Socket socket = plat::kNoSocket;
    std::uint8_t challenge[4] = {};
    bool loggedIn = false;
    bool loginRecorded = false;
    std::string loginPassword;  // what it logged in with
    Bytes pending;              // bytes of a frame not yet complete
    // Stream mode: what the connection owes or expects after a reply.
    RawStream stream;
    bool intake = false;  // taking raw bytes instead of frames
    std::uint64_t taken = 0;
    bool stalled = false;  // reads nothing more
    std::thread thread;
    std::atomic<bool> done{false};
  };

  Identity identity;
  Options options;
  std::string error;

  plat::Socket unicast = plat::kNoSocket;
  plat::Socket broadcast = plat::kNoSocket;
  plat::Socket directed = plat::kNoSocket;  // options.directedBroadcast:4800
  plat::Socket listener = plat::kNoSocket;
  plat::Socket rawSocket = plat::kNoSocket;  // the raw path, when taken
  plat::Socket wake = plat::kNoSocket;       // 127.0.0.1, readable once stopping
  std::uint16_t wakePort = 0;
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
  std::vector<ConnectionEvent> connectionEvents;  // Options::recordConnections
  void Record(ConnectionEvent::Kind kind, int n) {
    if (options.recordConnections) connectionEvents.push_back({kind, n});
  }
  std::mt19937 random;
  FaultLayer faults;  // its own lock
  State state;
  Registry registry;
  Impl(const Identity& id, const Options& opts) : identity(id), options(opts), password(opts.password) {
    RegisterAll();
    std::random_device device;
    std::seed_seq seed{device(), device(), plat::TickMs(), id.address};
    random.seed(seed);
  }

  // Sleeps, but wakes early when the device is stopped.
  void Pause(std::uint32_t ms);

  void Turnaround(std::uint32_t delayMs);

  // The behaviour for one request; counts it against `times`.
  static Behaviour Take(std::map<int, Behaviour>& script, int command);

  // The areas' reply builders.
  void RegisterAll();

  // ---- Query protocol (sim/query.cpp) ----

  void ServeQueries();

  // The raw path: the UDP datagram in an IPv4 packet, if it is for this
  // device's query port.
  bool TakePacket(const std::uint8_t* p, std::size_t length, Received* r) const;

  // Sends from `source` (the device's own address or a `replyFrom`).
  bool SendQueryDatagram(std::uint32_t source, std::uint32_t to, std::uint16_t port, const Bytes& bytes);

  void AnswerQuery(const Received& request);

  // A socket on `address` for replies from elsewhere, made on first use in
  // the query thread and kept until Stop().
  plat::Socket ReplySocket(std::uint32_t address);

  // ---- Configuration protocol (sim/config.cpp) ----

  void AcceptConnections();

  // Joins the finished connection threads (all with `all`) and closes their
  // sockets; the socket stays open until then so Shutdown above is safe.
  void Reap(bool all);

  void ServeConnection(Connection& c);

  // False when the behaviour closed the connection.
  bool AnswerFrame(Connection& c, const Bytes& frame);

  static bool SendAll(plat::Socket s, const std::uint8_t* data, std::size_t length);

  // The builder's stream and whether it sends no reply go to `stream` and
  // `noReply` when given. With a `statusByte` (>= 0) the reply will carry
  // it; when that refuses the command, the device's state stays as it was.
  void BuildConfigReply(Connection& c, const Bytes& frame, Bytes& reply, RawStream* stream = nullptr,
                        bool* noReply = nullptr, int statusByte = -1);

  // Takes what has arrived: raw bytes for an intake, else whole frames.
  // False when the connection is to close.
  bool Consume(Connection& c);

  // Runs the stream a reply asked for; false when the connection closes.
  bool StartStream(Connection& c, RawStream stream);

  // Sends the frame a finished intake answers with, after its delay.
  bool FinishIntake(Connection& c);

  // Stalls or closes once an intake has reached its scripted stop; false
  // when the connection is to close.
  bool StopReached(Connection& c);

  void Challenge(Connection& c, Bytes& reply);

  void Credential(Connection& c, const Bytes& frame, Bytes& reply);

  // ---- Start and stop (sim/device.cpp) ----

  bool Fail(const std::string& what);

  void CloseSockets();

  bool Start();

  // Whether a UDP socket bound to the device's address sends from it: one
  // datagram to a socket on 127.0.0.1 tells. Under wine it arrives from
  // 127.0.0.1, the bind having gone to the wildcard address. When the test
  // cannot be made, the answer is yes.
  bool BindKeepsAddress() const;

  void Stop();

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

}  // namespace darvsim
