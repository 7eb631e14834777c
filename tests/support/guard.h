// Refuses to run a suite in the machine's own network namespace: the tests
// broadcast and may write host routes and ARP entries.
#pragma once

#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32)
#include "netns/own_namespace.h"
#endif

namespace darvtest {

inline void RequireOwnNetworkNamespace() {
#if !defined(_WIN32)
  if (!InOwnNetworkNamespace()) {
    std::fprintf(stderr,
                 "refusing to run in the machine's own network namespace; run through tests/support/isolated.sh "
                 "or the test command\n");
    std::exit(2);
  }
#endif
}

}  // namespace darvtest
