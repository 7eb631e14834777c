// The one internal interface to the operating system. src/platform/posix and
// src/platform/win32 implement it; nothing outside those folders knows which
// platform it runs on. Addresses are IPv4 in network byte order, ports in
// host order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace darv::plat {

using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

// Socket layer start-up (Winsock 1.1 on Windows). Reference counted.
bool Startup();
void Cleanup();

Socket UdpSocket();
Socket TcpSocket();
// A raw IPv4 socket for UDP whose sends carry their own IP header (the
// device simulator uses it where UDP binds do not keep their address).
// Needs the right to open raw sockets.
Socket RawUdpSocket();
bool SetBroadcast(Socket s);
bool SetReuseAddress(Socket s);
bool Bind(Socket s, std::uint32_t address, std::uint16_t port);
bool SetNonBlocking(Socket s, bool on);
void Close(Socket s);
// Bound or connected local address and port.
bool LocalName(Socket s, std::uint32_t* address, std::uint16_t* port);

// Datagrams. SendTo returns the bytes sent or -1.
int SendTo(Socket s, const void* data, std::size_t length, std::uint32_t address, std::uint16_t port);
enum class Recv { kOk, kTooBig, kError };
// Takes one datagram. kTooBig: it was longer than `capacity` and is gone.
// kOk with *length 0 and the sender 0 also when nothing was there after
// all: a datagram reported readable can be dropped before it is taken (on
// Linux a bad checksum is found only then), which is no socket failure.
Recv RecvFrom(Socket s, void* buffer, std::size_t capacity, std::size_t* length, std::uint32_t* fromAddress,
              std::uint16_t* fromPort);

// Waits up to `ms` for one of `n` sockets to become readable. Returns 1 with
// *index the first readable socket in array order, 0 when none became
// readable, -1 when the wait failed or a socket is kNoSocket.
int WaitReadable(const Socket* sockets, int n, std::uint32_t ms, int* index);

// Streams. Send never raises a signal; it returns bytes sent or -1.
enum class Connect { kDone, kInProgress, kFailed };
Connect ConnectStart(Socket s, std::uint32_t address, std::uint16_t port);
enum class ConnectWait { kConnected, kPending, kFailed };
// Waits up to `ms` for a started connect. A connection the peer refused is
// reported as kPending once the slice has passed: the caller's time limit
// decides, the same on every platform.
ConnectWait WaitConnected(Socket s, std::uint32_t ms);
int Send(Socket s, const void* data, std::size_t length);
// Bytes received, 0 when the peer closed, -1 on error.
int Receive(Socket s, void* buffer, std::size_t capacity);
// Waits up to `ms` for a stream socket to take more bytes. Returns 1 when
// writable (also when the connection failed: the next send tells), 0 when
// not within `ms`, -1 when the wait failed.
int WaitWritable(Socket s, std::uint32_t ms);
// Sends what a socket in non-blocking mode takes at once: the bytes sent
// (possibly fewer than `length`), 0 when it takes none now, -1 on error.
// Never raises a signal.
int SendSome(Socket s, const void* data, std::size_t length);
// Sends small writes at once (no coalescing while an ACK is outstanding).
bool SetNoDelay(Socket s);
// Sends at once what coalescing holds back (the tail of an upload), and
// leaves coalescing on for what follows.
bool PushPending(Socket s);
// Closes a stream socket with a reset instead of an orderly close.
void Abort(Socket s);
bool Listen(Socket s, int backlog);
Socket Accept(Socket s, std::uint32_t* address, std::uint16_t* port);
// Ends both directions so a peer sees the close at once.
void Shutdown(Socket s);

// Millisecond tick counter; wraps at 2^32.
std::uint32_t TickMs();
void SleepMs(std::uint32_t ms);

// A lock held in static storage. Recursive on both platforms (a Windows
// critical section; a recursive mutex on POSIX): the thread that holds it
// may enter it again, and must leave it as often.
class Lock {
 public:
  void Init();
  void Destroy();
  void Enter();
  void Leave();

 private:
  alignas(16) unsigned char storage_[64];
};

// The host's IPv4 addresses, in order, at most `max`. Returns the count.
int LocalAddresses(std::uint32_t* out, int max);

// Files for the upgrades.
using File = std::intptr_t;
constexpr File kNoFile = -1;
File FileOpen(const char* path);
int FileRead(File f, void* buffer, std::size_t length);  // bytes, -1 on error
bool FileSeek(File f, std::uint32_t offset);
std::int64_t FileLength(File f);  // -1 on error
void FileClose(File f);

// MD5 (RFC 1321). False when the platform could not compute it.
bool Md5(const void* data, std::size_t length, std::uint8_t digest[16]);

// A random 32-bit value from the operating system's generator, for nonces.
// False when none could be had.
bool Random32(std::uint32_t* value);

// The host's neighbour (ARP) and routing tables. None reports a result:
// what cannot be read or written is left as it is.
struct RouteOps {
  // Interface index and netmask of the interface whose address is `host`.
  bool (*findInterface)(std::uint32_t host, std::uint32_t* ifIndex, std::uint32_t* netmask);
  // Static entry `address` -> `mac` on interface `ifIndex`.
  void (*setNeighbour)(std::uint32_t ifIndex, std::uint32_t address, const std::uint8_t mac[6]);
  void (*deleteNeighbour)(std::uint32_t ifIndex, std::uint32_t address, const std::uint8_t mac[6]);
  // Direct route to `destination`/`mask` out of `ifIndex`, next hop (and
  // source) `nextHop`, metric 20.
  void (*addHostRoute)(std::uint32_t destination, std::uint32_t mask, std::uint32_t nextHop, std::uint32_t ifIndex);
  // Removes every route whose destination is `destination`, in table order;
  // stops at the first removal that fails.
  void (*deleteRoutesTo)(std::uint32_t destination);
};
const RouteOps& SystemRouteOps();

}  // namespace darv::plat
