// Device simulator: speaks the device side of the query protocol (UDP 4800)
// and the configuration protocol (TCP 4900) for tests, benchmarks and the
// darv-sim program. It reads the wire layouts on its own and shares no
// protocol code with the library, so one misreading cannot hide in both.
//
// Addresses are IPv4 in network byte order, ports in host order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/faults.h"

namespace darvsim {

using Bytes = std::vector<std::uint8_t>;

// Parses "a.b.c.d" to network byte order; 0 on error.
std::uint32_t Ip(const char* dotted);
std::string IpText(std::uint32_t address);

struct State;  // sim/state.h

struct Identity {
  std::uint32_t productCode = 0x00011234;  // as it lies in memory (little-endian)
  std::uint16_t modelCode = 0x0102;
  // Locally administered (first octet 0x02), so a simulated device is never
  // taken for real hardware.
  std::uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  std::uint32_t address = 0;  // the address the device reports and binds
  int ports = 4;              // serial ports, 1 to 16
};

// What the device does with a request of one command. The default is to
// answer as a device would.
enum class Action {
  kReply,   // answer normally (after `delayMs`)
  kSilent,  // never answer
  kClose,   // configuration: close the connection instead of answering
            // (a query: silent)
  kReset,   // configuration: reset the connection instead of answering
            // (a query: silent)
  kRaw,     // send `raw` as the whole reply instead
};

struct Behaviour {
  Action action = Action::kReply;
  std::uint32_t delayMs = 0;  // wait before answering
  // Reply mutations (applied to the normal reply before it is sent).
  int status = -1;             // >= 0: status byte (query byte 1 / config byte 1)
  int commandByte = -1;        // >= 0: byte 0 of the reply
  std::uint32_t sequence = 0;  // query: bytes 4..7 of the reply (as they lie)
  int lengthField = -1;        // >= 0: length field (both protocols, big-endian)
  std::size_t padTo = 0;       // > 0: pad the reply with zeros to this many bytes
                               // (the length field follows unless set above)
  // Configuration: send the reply in two writes, the first `splitAt` bytes,
  // then the rest `splitGapMs` later. 0 = one write.
  std::size_t splitAt = 0;
  std::uint32_t splitGapMs = 20;
  // Query: datagrams sent to the requester before the reply. To a search
  // request, those that are search replies of devices the request lists
  // are left out, as such devices stay silent.
  std::vector<Bytes> before;
  // Query: send the reply from this local address instead of the device's
  // own (0 = own); the simulator binds a socket there for it, in the serving
  // thread, on any port (on the raw path: port 4801, no socket).
  std::uint32_t replyFrom = 0;
  Bytes raw;  // for Action::kRaw
  // How many requests this behaviour serves before the default returns;
  // -1 = until changed.
  int times = -1;
};

struct Received {
  Bytes bytes;
  std::uint32_t fromAddress = 0;
  std::uint16_t fromPort = 0;
  bool broadcast = false;  // query: sent to a broadcast address
  int connection = 0;      // configuration: connection number, from 1
};

struct Options {
  std::string password;            // login password, at most 15 characters
  std::uint32_t turnaroundUs = 0;  // added before every reply (LAN-like delay)
  bool listenConfig = true;        // open TCP 4900
  bool answerBroadcast = true;     // take part in broadcast searches
  // Also takes query requests sent to this address, the directed broadcast
  // of its subnet (0: none).
  std::uint32_t directedBroadcast = 0;
  // Credential check: the plain form for product codes 0x800040xx, the
  // digest form otherwise (as devices do); override with 0 or 1.
  int plainForm = -1;
  int rejectStatus = 2;  // status byte for a refused login
  // Query datagrams through a raw socket (own IP and UDP headers) instead of
  // UDP sockets on the device's address: -1 = only where such sockets do not
  // keep their address (wine binds them to the wildcard address and sends
  // from 127.0.0.1; Start() checks with one datagram), 0 = never, 1 = always.
  // The raw path needs the right to open raw sockets; without it the device
  // stays on UDP sockets.
  int rawQuery = -1;
  // Every reply to a per-port query for all ports (port 0) one byte shorter
  // than the entries its count announces: a client must then read port by
  // port.
  bool shortPortTables = false;
  // Keep every connection's opening, login and closing, in order, for
  // TakeConnectionEvents(): counters sampled later would merge a login
  // into the next connection's.
  bool recordConnections = false;
};

struct ConnectionEvent {
  enum Kind { kOpened, kLogin, kClosed } kind;
  int n;  // the connection's number; for kClosed, how many have closed
};

class Device {
 public:
  Device(const Identity& identity, const Options& options = {});
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Binds UDP 4800 (and the broadcast receiver) and TCP 4900 on the
  // identity's address and starts serving. False, with Error() set, when a
  // socket cannot be bound. Every socket is made here, on the caller's
  // thread, except the accepted connections and `replyFrom` sockets.
  bool Start();
  void Stop();
  const std::string& Error() const;

  const Identity& identity() const;

  // Scripting; commands of the two protocols are separate code spaces.
  void SetQuery(int command, const Behaviour& behaviour);
  void SetConfig(int command, const Behaviour& behaviour);
  void ResetBehaviour();
  void SetPassword(const std::string& password);
  // The login password now: the one it started with or the latest a
  // password change (command 17) set.
  std::string Password() const;

  // What the device received, in order.
  std::vector<Received> QueryLog() const;
  std::vector<Received> ConfigLog() const;
  void ClearLogs();
  // Waits up to `ms` until the logs hold at least `n` entries.
  bool WaitQueries(std::size_t n, std::uint32_t ms) const;
  bool WaitConfigs(std::size_t n, std::uint32_t ms) const;

  // Connections accepted, and how many of them the client has closed.
  int ConnectionsOpened() const;
  int ConnectionsClosed() const;
  bool WaitClosed(int n, std::uint32_t ms) const;
  bool LoggedIn() const;  // the latest connection passed the login
  // The events since the last call (Options::recordConnections).
  std::vector<ConnectionEvent> TakeConnectionEvents();
  // Mode byte of every command 2 on a logged-in connection, whatever the
  // scripted reply.
  std::vector<int> RestartModes() const;

  // The device's settings and data (sim/state.h); hold LockState() while
  // reading or changing them from another thread.
  State& state();
  std::unique_lock<std::mutex> LockState() const;

  // Random faults on every reply from now on (sim/faults.h); all rates 0
  // turns them off. What they did so far.
  void InjectFaults(const Faults& faults);
  FaultCounts FaultTally() const;

  // Sends a datagram from the device's query socket (port 4800).
  bool SendDatagram(std::uint32_t address, std::uint16_t port, const Bytes& bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// MD5 of RFC 1321, the simulator's own.
void Md5(const std::uint8_t* data, std::size_t length, std::uint8_t digest[16]);

}  // namespace darvsim
