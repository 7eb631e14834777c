/*
 * Calls the network namespace guard before GoogleTest starts the linked suites.
 */
#include <gtest/gtest.h>

#include "support/guard.h"

int main(int argc, char** argv) {
  darvtest::RequireOwnNetworkNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
