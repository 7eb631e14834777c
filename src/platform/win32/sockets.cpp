// Winsock (version 1.1 semantics) sockets.
// Winsock before the other Windows headers.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <cstring>

#include "platform/platform.h"

namespace darv::plat {
namespace {

// Implements the platform socket calls on Winsock, folding its errors into kNoSocket, false, -1 or
// an enum value. Startup must succeed before any other call here can work, and Cleanup balances
// it. Addresses stay in network byte order and ports are swapped between host and network order at
// this boundary. Waiting is done with select(), and non-blocking behaviour comes from the socket's
// own mode, so SetNonBlocking decides whether RecvFrom, Send, Receive and SendSome may block.
sockaddr_in Address(std::uint32_t address, std::uint16_t port) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  sa.sin_port = htons(port);
  return sa;
}

// Does no check of its own; callers exclude kNoSocket first.
SOCKET Raw(Socket s) { return static_cast<SOCKET>(s); }

// Maps INVALID_SOCKET explicitly, so that the kNoSocket tests in the other functions recognise a
// failed creation.
Socket Wrap(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s); }

bool SetOption(Socket s, int level, int name, int value) {
  return setsockopt(Raw(s), level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

}  // namespace

bool Startup() {
  WSADATA data;
  // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on before it has
  // succeeded. Winsock counts successful calls, so each needs its own WSACleanup.
  return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

void Cleanup() { WSACleanup(); }

Socket UdpSocket() {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s != INVALID_SOCKET) {
    // An ICMP port-unreachable for an earlier datagram must not make the
    // next receive fail: a silent device is a time-out, as on other hosts.
    BOOL off = FALSE;
    // Not used afterwards, but Winsock requires a place for the byte count when no OVERLAPPED
    // structure is passed.
    DWORD bytes = 0;
    // The result is ignored on purpose: if the request is refused the socket still works, only
    // with the system's default handling of such ICMP replies.
    WSAIoctl(s, _WSAIOW(IOC_VENDOR, 12), &off, sizeof off, nullptr, 0, &bytes, nullptr, nullptr);
  }
  return Wrap(s);
}

Socket TcpSocket() { return Wrap(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)); }

Socket RawUdpSocket() {
  SOCKET s = socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return kNoSocket;
  // The caller supplies the IP header itself, so a raw socket without this option is of no use and
  // is closed before returning.
  if (!SetOption(Wrap(s), IPPROTO_IP, IP_HDRINCL, 1)) {
    closesocket(s);
    return kNoSocket;
  }
  return Wrap(s);
}

bool SetBroadcast(Socket s) { return s != kNoSocket && SetOption(s, SOL_SOCKET, SO_BROADCAST, 1); }

bool SetReuseAddress(Socket s) { return s != kNoSocket && SetOption(s, SOL_SOCKET, SO_REUSEADDR, 1); }

bool Bind(Socket s, std::uint32_t address, std::uint16_t port) {
  if (s == kNoSocket) return false;
  sockaddr_in sa = Address(address, port);
  return bind(Raw(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool SetNonBlocking(Socket s, bool on) {
  if (s == kNoSocket) return false;
  // FIONBIO sets the mode outright, so there are no earlier flags to read and keep, and the
  // setting lasts until it is changed again.
  u_long mode = on ? 1 : 0;
  return ioctlsocket(Raw(s), FIONBIO, &mode) == 0;
}

void Close(Socket s) {
  if (s != kNoSocket) closesocket(Raw(s));
}

// Needs a socket that already has a local address, through Bind or a connection; an unbound one
// makes getsockname fail and leaves the outputs untouched.
bool LocalName(Socket s, std::uint32_t* address, std::uint16_t* port) {
  if (s == kNoSocket) return false;
  sockaddr_in sa;
  int len = sizeof sa;
  if (getsockname(Raw(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
  if (address) *address = sa.sin_addr.s_addr;
  if (port) *port = ntohs(sa.sin_port);
  return true;
}

int SendTo(Socket s, const void* data, std::size_t length, std::uint32_t address, std::uint16_t port) {
  if (s == kNoSocket) return -1;
  sockaddr_in sa = Address(address, port);
  int n = sendto(Raw(s), static_cast<const char*>(data), static_cast<int>(length), 0, reinterpret_cast<sockaddr*>(&sa),
                 sizeof sa);
  return n == SOCKET_ERROR ? -1 : n;
}

// Winsock has no per-call non-blocking flag, so on a blocking socket this waits for a datagram;
// call WaitReadable first or use SetNonBlocking.
Recv RecvFrom(Socket s, void* buffer, std::size_t capacity, std::size_t* length, std::uint32_t* fromAddress,
              std::uint16_t* fromPort) {
  *length = 0;
  if (s == kNoSocket) return Recv::kError;
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  int len = sizeof sa;
  int n = recvfrom(Raw(s), static_cast<char*>(buffer), static_cast<int>(capacity), 0, reinterpret_cast<sockaddr*>(&sa),
                   &len);
  if (n == SOCKET_ERROR) {
    // Fetched once, straight after the failure, because a later Winsock call on this thread may
    // replace it.
    const int error = WSAGetLastError();
    // An oversized datagram counts as an error in Winsock, yet the sender's address has been
    // filled in. A 600-byte datagram read into 512 bytes therefore gives kTooBig with a valid
    // sender and *length 0, and the part that did not fit is lost.
    if (fromAddress) *fromAddress = error == WSAEMSGSIZE ? sa.sin_addr.s_addr : 0;
    if (fromPort) *fromPort = error == WSAEMSGSIZE ? ntohs(sa.sin_port) : 0;
    if (error == WSAEMSGSIZE) return Recv::kTooBig;
    // Nothing there after all on a non-blocking socket: as on POSIX.
    return error == WSAEWOULDBLOCK ? Recv::kOk : Recv::kError;
  }
  if (fromAddress) *fromAddress = sa.sin_addr.s_addr;
  if (fromPort) *fromPort = ntohs(sa.sin_port);
  *length = static_cast<std::size_t>(n);
  return Recv::kOk;
}

int WaitReadable(const Socket* sockets, int n, std::uint32_t ms, int* index) {
  // On Windows FD_SETSIZE limits how many sockets a set holds, not their values, and FD_SET
  // silently ignores one too many. Refusing here avoids waiting on only part of the list.
  if (n < 0 || n > FD_SETSIZE) return -1;
  for (int i = 0; i < n; ++i) {
    if (sockets[i] == kNoSocket) return -1;  // before any descriptor set is touched
  }
  fd_set set;
  FD_ZERO(&set);
  for (int i = 0; i < n; ++i) FD_SET(Raw(sockets[i]), &set);
  if (n == 0) {
    SleepMs(ms);  // select() with no sockets is an error on Windows
    return 0;
  }
  // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us.
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
  // Windows ignores the first argument. On return the set holds only the ready sockets, so the
  // loop below tests membership in the caller's order and the lowest index wins.
  int r = select(0, &set, nullptr, nullptr, &tv);
  if (r == SOCKET_ERROR) return -1;
  for (int i = 0; i < n; ++i) {
    if (FD_ISSET(Raw(sockets[i]), &set)) {
      if (index) *index = i;
      return 1;
    }
  }
  return 0;
}

Connect ConnectStart(Socket s, std::uint32_t address, std::uint16_t port) {
  if (s == kNoSocket) return Connect::kFailed;
  sockaddr_in sa = Address(address, port);
  if (connect(Raw(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return Connect::kDone;
  // Winsock reports a connect under way as WSAEWOULDBLOCK, where POSIX uses EINPROGRESS.
  return WSAGetLastError() == WSAEWOULDBLOCK ? Connect::kInProgress : Connect::kFailed;
}

// Returns kPending both on time-out and for a refused connect, so the caller must bound its own
// retries; kFailed is kept for no socket or a failing select().
ConnectWait WaitConnected(Socket s, std::uint32_t ms) {
  if (s == kNoSocket) return ConnectWait::kFailed;
  std::uint32_t start = TickMs();
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(Raw(s), &writable);
  FD_SET(Raw(s), &failed);
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
  // Success shows in the write set and failure in the exception set. Watching only the first would
  // make a refusal look the same as a slow peer.
  int r = select(0, nullptr, &writable, &failed, &tv);
  if (r == SOCKET_ERROR) return ConnectWait::kFailed;
  if (FD_ISSET(Raw(s), &writable)) return ConnectWait::kConnected;
  if (FD_ISSET(Raw(s), &failed)) {
    // Refused: never writable. Spend the rest of the slice.
    std::uint32_t spent = TickMs() - start;
    // If the refusal comes 30 ms into a 200 ms slice, this sleeps the other 170, so a caller that
    // loops on kPending does not spin.
    if (spent < ms) SleepMs(ms - spent);
  }
  return ConnectWait::kPending;
}

// May take fewer bytes than asked on a non-blocking socket, and a full send buffer gives -1 there;
// SendSome tells that case apart from a real failure.
int Send(Socket s, const void* data, std::size_t length) {
  if (s == kNoSocket) return -1;
  int n = send(Raw(s), static_cast<const char*>(data), static_cast<int>(length), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

// 0 means the peer closed its side of the stream in order. WSAEWOULDBLOCK is folded into -1 along
// with real errors.
int Receive(Socket s, void* buffer, std::size_t capacity) {
  if (s == kNoSocket) return -1;
  int n = recv(Raw(s), static_cast<char*>(buffer), static_cast<int>(capacity), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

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
  setsockopt(Raw(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  Close(s);
}

bool Listen(Socket s, int backlog) { return s != kNoSocket && listen(Raw(s), backlog) == 0; }

// The new socket belongs to the caller, who must Close it separately from the listener. The
// outputs may be null and are written only on success.
Socket Accept(Socket s, std::uint32_t* address, std::uint16_t* port) {
  if (s == kNoSocket) return kNoSocket;
  sockaddr_in sa;
  int len = sizeof sa;
  SOCKET c = accept(Raw(s), reinterpret_cast<sockaddr*>(&sa), &len);
  if (c == INVALID_SOCKET) return kNoSocket;
  if (address) *address = sa.sin_addr.s_addr;
  if (port) *port = ntohs(sa.sin_port);
  return Wrap(c);
}

// Stops both directions without freeing the handle, so Close must still follow.
void Shutdown(Socket s) {
  if (s != kNoSocket) shutdown(Raw(s), SD_BOTH);
}

}  // namespace darv::plat

namespace darv::plat {

int WaitWritable(Socket s, std::uint32_t ms) {
  if (s == kNoSocket) return -1;
  // A failed connection shows in the exception set, never as writable.
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(Raw(s), &writable);
  FD_SET(Raw(s), &failed);
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
  int r = select(0, nullptr, &writable, &failed, &tv);
  if (r == SOCKET_ERROR) return -1;
  // A socket in the exception set also gives 1, which sends the caller on to SendSome to find the
  // error; 0 is left to mean time-out.
  return (FD_ISSET(Raw(s), &writable) || FD_ISSET(Raw(s), &failed)) ? 1 : 0;
}

// Depends on SetNonBlocking having been called, since no flag here prevents waiting. 0 for a
// non-empty buffer means nothing was taken: call WaitWritable, then offer the same bytes again. A
// smaller positive count means continuing from that offset.
int SendSome(Socket s, const void* data, std::size_t length) {
  if (s == kNoSocket) return -1;
  int n = send(Raw(s), static_cast<const char*>(data), static_cast<int>(length), 0);
  if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
  return n;
}

}  // namespace darv::plat
