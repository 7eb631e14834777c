/*
 * Finds the IPv4 address of this machine that faces a target, by letting the system route a UDP
 * socket that sends nothing; a failing call gives 0.
 */
#include "hostaddress.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace darvctl {

std::uint32_t HostAddressTowards(std::uint32_t target) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return 0;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(4800);
  // Taken as it is, so `target` must be in network byte order, and so is the result.
  to.sin_addr.s_addr = target;
  std::uint32_t host = 0;
  // Connecting a datagram socket only chooses its route and source address.
  if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    sockaddr_in own{};
    socklen_t length = sizeof own;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&own), &length) == 0) host = own.sin_addr.s_addr;
  }
  close(s);
  return host;
}

}  // namespace darvctl
