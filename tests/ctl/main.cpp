// darvctl and darv-sim end-to-end suites: main takes the programs' paths.
#include <gtest/gtest.h>

#include <cstdio>

#include "ctl/ctl.h"
#include "support/guard.h"

int main(int argc, char** argv) {
  darvtest::RequireOwnNetworkNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DARVCTL DARV-SIM [gtest options]\n", argv[0]);
    return 2;
  }
  ctltest::g_darvctl = ctltest::ProgramPath(argv[1]);
  ctltest::g_darvsim = ctltest::ProgramPath(argv[2]);
  return RUN_ALL_TESTS();
}
