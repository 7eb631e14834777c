// The host address the system would send from to reach a device. Each
// system has its own file (posix/, win32/).
#pragma once

#include <cstdint>

namespace darvctl {

// Both in network byte order; 0 when the system has no route to `target`
// (or `target` is a broadcast address). Sends nothing.
std::uint32_t HostAddressTowards(std::uint32_t target);

}  // namespace darvctl
