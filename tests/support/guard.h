// Refuses to run a suite in the machine's own network namespace: the tests
// broadcast and may write host routes and ARP entries.
#pragma once

#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace darvtest {

inline void RequireOwnNetworkNamespace() {
#if !defined(_WIN32)
  struct stat self {}, init {};
  if (stat("/proc/self/ns/net", &self) == 0 && stat("/proc/1/ns/net", &init) == 0 && self.st_ino == init.st_ino &&
      std::getenv("DARV_TEST_IN_HOST_NAMESPACE") == nullptr) {
    std::fprintf(stderr,
                 "refusing to run in the machine's own network namespace; run through tests/support/isolated.sh "
                 "or the test command\n");
    std::exit(2);
  }
#endif
}

}  // namespace darvtest
