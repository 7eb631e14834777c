// winsock2.h (which brings windows.h) must come before any other windows.h.
#include "hostaddress.h"

#include <winsock2.h>

namespace darvctl {

std::uint32_t HostAddressTowards(std::uint32_t target) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  std::uint32_t host = 0;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s != INVALID_SOCKET) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(4800);
    to.sin_addr.s_addr = target;
    // Connecting a datagram socket only chooses its route and source address.
    if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
      sockaddr_in own{};
      int length = sizeof own;
      if (getsockname(s, reinterpret_cast<sockaddr*>(&own), &length) == 0) host = own.sin_addr.s_addr;
    }
    closesocket(s);
  }
  WSACleanup();
  return host;
}

}  // namespace darvctl
