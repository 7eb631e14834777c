// POSIX sockets. Waits use poll(): the library runs inside other people's
// processes, where descriptors above FD_SETSIZE are common.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace darv::plat {
namespace {

// Implements the platform socket calls on BSD sockets, folding system failures into kNoSocket,
// false, -1 or an enum value. IPv4 addresses pass through in network byte order exactly as s_addr
// holds them, while ports are in host order outside and swapped here. A TCP client creates a
// socket, makes it non-blocking, calls ConnectStart, repeats WaitConnected until it connects, then
// alternates SendSome with WaitWritable and WaitReadable with Receive. Nothing is shared between
// calls except the descriptor, which the caller owns until Close.
sockaddr_in Address(std::uint32_t address, std::uint16_t port) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  sa.sin_port = htons(port);
  return sa;
}

// Does no check of its own, so callers rule out kNoSocket before converting.
int Fd(Socket s) { return static_cast<int>(s); }

// Passes the value as an int, the type these on/off options expect.
bool SetOption(Socket s, int level, int name, int value) {
  return setsockopt(Fd(s), level, name, &value, sizeof value) == 0;
}

}  // namespace

bool Startup() { return true; }
void Cleanup() {}

// SOCK_CLOEXEC sets the flag as the socket is created, so a child the host process starts from
// another thread cannot inherit the descriptor and keep the port in use.
Socket UdpSocket() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return fd < 0 ? kNoSocket : fd;
}

Socket TcpSocket() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd < 0 ? kNoSocket : fd;
}

Socket RawUdpSocket() {
  int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return kNoSocket;
  // With this option the caller's data begins with its own IP header; without it the kernel would
  // put another in front. A socket that cannot have it is closed here, so the caller has nothing
  // to release.
  if (!SetOption(fd, IPPROTO_IP, IP_HDRINCL, 1)) {
    close(fd);
    return kNoSocket;
  }
  return fd;
}

bool SetBroadcast(Socket s) { return s != kNoSocket && SetOption(s, SOL_SOCKET, SO_BROADCAST, 1); }

// Takes effect only if set before Bind, which is where the kernel consults it.
bool SetReuseAddress(Socket s) { return s != kNoSocket && SetOption(s, SOL_SOCKET, SO_REUSEADDR, 1); }

bool Bind(Socket s, std::uint32_t address, std::uint16_t port) {
  if (s == kNoSocket) return false;
  sockaddr_in sa = Address(address, port);
  return bind(Fd(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool SetNonBlocking(Socket s, bool on) {
  if (s == kNoSocket) return false;
  // The current flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
  // alone would clear the other status flags.
  int flags = fcntl(Fd(s), F_GETFL);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(Fd(s), F_SETFL, flags) == 0;
}

void Close(Socket s) {
  if (s != kNoSocket) close(Fd(s));
}

// After a Bind to port 0 this is how to learn the port the kernel chose. Either output may be
// null, and on failure neither is written.
bool LocalName(Socket s, std::uint32_t* address, std::uint16_t* port) {
  if (s == kNoSocket) return false;
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (getsockname(Fd(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
  if (address) *address = sa.sin_addr.s_addr;
  if (port) *port = ntohs(sa.sin_port);
  return true;
}

int SendTo(Socket s, const void* data, std::size_t length, std::uint32_t address, std::uint16_t port) {
  if (s == kNoSocket) return -1;
  sockaddr_in sa = Address(address, port);
  ssize_t n = sendto(Fd(s), data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  return n < 0 ? -1 : static_cast<int>(n);
}

// Never blocks, whatever mode the socket is in, because of MSG_DONTWAIT. kOk with a length of 0
// means either an empty datagram or nothing there; in the second case the sender outputs are
// zeroed.
Recv RecvFrom(Socket s, void* buffer, std::size_t capacity, std::size_t* length, std::uint32_t* fromAddress,
              std::uint16_t* fromPort) {
  *length = 0;
  if (s == kNoSocket) return Recv::kError;
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  socklen_t len = sizeof sa;
  // MSG_TRUNC makes recvfrom report the datagram's real length.
  ssize_t n = recvfrom(Fd(s), buffer, capacity, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0) {
    if (fromAddress) *fromAddress = 0;
    if (fromPort) *fromPort = 0;
    // A datagram reported readable can still be dropped here (a bad UDP
    // checksum is found only now): nothing was there after all.
    return errno == EAGAIN || errno == EWOULDBLOCK ? Recv::kOk : Recv::kError;
  }
  if (fromAddress) *fromAddress = sa.sin_addr.s_addr;
  if (fromPort) *fromPort = ntohs(sa.sin_port);
  // A 600-byte datagram read into 512 bytes gives n = 600, hence kTooBig: the sender is filled in,
  // *length stays 0, and the datagram is gone from the queue.
  if (static_cast<std::size_t>(n) > capacity) return Recv::kTooBig;
  *length = static_cast<std::size_t>(n);
  return Recv::kOk;
}

// Returns 1 with the index of a ready socket, 0 on time-out and -1 on failure. With n equal to 0
// it simply waits out the time.
int WaitReadable(const Socket* sockets, int n, std::uint32_t ms, int* index) {
  constexpr int kMax = 64;
  if (n < 0 || n > kMax) return -1;
  pollfd fds[kMax];
  for (int i = 0; i < n; ++i) {
    if (sockets[i] < 0) return -1;  // poll() would skip it: no socket, a failure as on Windows
    fds[i].fd = Fd(sockets[i]);
    fds[i].events = POLLIN;
    fds[i].revents = 0;
  }
  // poll() takes a signed time-out and treats a negative one as endless: 0xffffffff would become
  // -1, so large values are capped.
  int timeout = ms > 0x7fffffffu ? 0x7fffffff : static_cast<int>(ms);
  int r;
  do {
    r = poll(fds, static_cast<nfds_t>(n), timeout);
  } while (r < 0 && errno == EINTR);  // a caller's signal is not a socket failure
  if (r < 0) return -1;
  for (int i = 0; i < n; ++i) {
    if (fds[i].revents & POLLNVAL) return -1;
    // Errors and hang-ups count as readable, so that the caller's next receive reports them. The
    // lowest ready index wins, which gives earlier sockets priority.
    if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) {
      if (index) *index = i;
      return 1;
    }
  }
  return 0;
}

Connect ConnectStart(Socket s, std::uint32_t address, std::uint16_t port) {
  if (s == kNoSocket) return Connect::kFailed;
  sockaddr_in sa = Address(address, port);
  if (connect(Fd(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return Connect::kDone;
  // EINPROGRESS is the normal answer on a non-blocking socket; WaitConnected then follows the
  // attempt.
  return errno == EINPROGRESS ? Connect::kInProgress : Connect::kFailed;
}

// A refused connect is reported as kPending, the same as one still under way, so the caller must
// limit its own retries. kFailed means that the wait itself could not be done.
ConnectWait WaitConnected(Socket s, std::uint32_t ms) {
  if (s == kNoSocket) return ConnectWait::kFailed;
  // The tick count wraps at 32 bits, but unsigned subtraction still gives the right span: from
  // 0xfffffff0 to 0x10 is 32 ms.
  std::uint32_t start = TickMs();
  pollfd fd{Fd(s), POLLOUT, 0};
  int r;
  do {
    r = poll(&fd, 1, static_cast<int>(ms));
  } while (r < 0 && errno == EINTR);
  if (r < 0 || (fd.revents & POLLNVAL)) return ConnectWait::kFailed;
  if (r == 0) return ConnectWait::kPending;
  // Writable only says that the attempt has ended; SO_ERROR says how.
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &error, &len) != 0) return ConnectWait::kFailed;
  // SO_ERROR is cleared once read; the hang-up stays, so a refused connect
  // is never taken for an open one at a later look.
  if (error == 0 && !(fd.revents & (POLLERR | POLLHUP))) return ConnectWait::kConnected;
  // Refused: writable at once with an error. Spend the rest of the slice so
  // the caller's loop does not spin.
  std::uint32_t spent = TickMs() - start;
  // With ms = 100 and a refusal after 3 ms, this sleeps the remaining 97.
  if (spent < ms) SleepMs(ms - spent);
  return ConnectWait::kPending;
}

int Send(Socket s, const void* data, std::size_t length) {
  if (s == kNoSocket) return -1;
  // Without MSG_NOSIGNAL, sending on a connection the peer has closed would raise SIGPIPE, which
  // by default ends the host process.
  ssize_t n = send(Fd(s), data, length, MSG_NOSIGNAL);
  return n < 0 ? -1 : static_cast<int>(n);
}

// On a stream 0 means the peer has finished sending. An empty non-blocking socket gives -1, just
// like a real error, so wait for readability first.
int Receive(Socket s, void* buffer, std::size_t capacity) {
  if (s == kNoSocket) return -1;
  ssize_t n;
  do {
    n = recv(Fd(s), buffer, capacity, 0);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int>(n);
}

// Turns off Nagle's algorithm, so small writes go out without waiting for earlier data to be
// acknowledged.
bool SetNoDelay(Socket s) { return s != kNoSocket && SetOption(s, IPPROTO_TCP, TCP_NODELAY, 1); }

bool PushPending(Socket s) {
  // Turning coalescing off sends what it holds back; on again for the rest.
  if (s == kNoSocket || !SetOption(s, IPPROTO_TCP, TCP_NODELAY, 1)) return false;
  return SetOption(s, IPPROTO_TCP, TCP_NODELAY, 0);
}

void Abort(Socket s) {
  if (s == kNoSocket) return;
  linger l{};
  l.l_onoff = 1;
  l.l_linger = 0;
  setsockopt(Fd(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  Close(s);
}

bool Listen(Socket s, int backlog) { return s != kNoSocket && listen(Fd(s), backlog) == 0; }

Socket Accept(Socket s, std::uint32_t* address, std::uint16_t* port) {
  if (s == kNoSocket) return kNoSocket;
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  // The accepted descriptor does not inherit close-on-exec from the listener, so it is requested
  // again here.
  int fd = accept4(Fd(s), reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
  if (fd < 0) return kNoSocket;
  if (address) *address = sa.sin_addr.s_addr;
  if (port) *port = ntohs(sa.sin_port);
  return fd;
}

// Ends both directions but keeps the descriptor allocated; Close is still needed to release it.
void Shutdown(Socket s) {
  if (s != kNoSocket) shutdown(Fd(s), SHUT_RDWR);
}

}  // namespace darv::plat

namespace darv::plat {

int WaitWritable(Socket s, std::uint32_t ms) {
  if (s == kNoSocket) return -1;
  pollfd fd{Fd(s), POLLOUT, 0};
  int timeout = ms > 0x7fffffffu ? 0x7fffffff : static_cast<int>(ms);
  int r;
  do {
    r = poll(&fd, 1, timeout);
  } while (r < 0 && errno == EINTR);
  if (r < 0 || (fd.revents & POLLNVAL)) return -1;
  // A failed connection also returns 1, so the next SendSome meets the error instead of the caller
  // waiting on. On time-out revents is still 0.
  return (fd.revents & (POLLOUT | POLLERR | POLLHUP)) ? 1 : 0;
}

// Returns how many bytes the kernel took, which may be fewer than asked: if 400 of 1000 are taken,
// the caller goes on with the other 600. 0 for a non-empty buffer means the send buffer is full,
// so call WaitWritable and try again.
int SendSome(Socket s, const void* data, std::size_t length) {
  if (s == kNoSocket) return -1;
  ssize_t n;
  do {
    n = send(Fd(s), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  return static_cast<int>(n);
}

}  // namespace darv::plat
