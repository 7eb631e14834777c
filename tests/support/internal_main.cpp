// Suites linked against the static library start it up themselves, as the
// loader does for the shared one.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/state.h"
#include "support/guard.h"

int main(int argc, char** argv) {
  darvtest::RequireOwnNetworkNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  if (!darv::LibraryLoad()) {
    std::fprintf(stderr, "library start-up failed (no host IPv4 address?)\n");
    return 2;
  }
  int rc = RUN_ALL_TESTS();
  darv::LibraryUnload();
  return rc;
}
