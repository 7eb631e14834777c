// Whether this process runs in a network namespace that is not the
// machine's own, for tests that write routes and neighbour entries.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace darvtest {

inline bool SameNamespace(const std::string& a, const std::string& b, bool* known) {
  struct stat x;
  struct stat y;
  *known = stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0;
  return *known && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// True when our namespace differs from init's or, where init's cannot be
// read (containers), from the parent's: the launcher (isolated.sh's
// unshare, ip netns exec) then made it for us.
inline bool InOwnNetworkNamespace() {
  bool known = false;
  bool same = SameNamespace("/proc/self/ns/net", "/proc/1/ns/net", &known);
  if (known) return !same;
  same = SameNamespace("/proc/self/ns/net", "/proc/" + std::to_string(getppid()) + "/ns/net", &known);
  return known && !same;
}

// Root of the machine, not of a user namespace (isolated.sh runs other
// users as root of one, where named namespaces cannot be made).
inline bool MachineRoot() {
  if (geteuid() != 0) return false;
  std::ifstream map("/proc/self/uid_map");
  unsigned long inside = 1, outside = 1, count = 0;
  return static_cast<bool>(map >> inside >> outside >> count) && inside == 0 && outside == 0 && count == 4294967295ul;
}

}  // namespace darvtest
