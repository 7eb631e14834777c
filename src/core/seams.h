// The few points where the static library the tests link (darv_static)
// differs from the shipped one. Each is defined twice: in seams_shipped.cpp
// for libdarv.so and DARV.dll, plain, and in seams_testing.cpp for
// darv_static, with the switches the tests and benchmarks turn
// (testing::FailRecordAllocations, testing::SleepWhileWaiting,
// testing::SetRouteOps). What users ship holds no test-only branch.
// AllocRecord and FreeRecord (core/state.h) are seams as well.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace darv {

// One idle step of a query wait: up to `ms` for one of `count` sockets to
// become readable. Returns -1 when the wait failed, else 0 or 1.
int IdleWait(const plat::Socket* sockets, int count, std::uint32_t ms);

// The host's neighbour and routing tables, as the route helper uses them.
const plat::RouteOps& HostTableOps();

// What both versions of IdleWait do when no switch says otherwise: wait for
// readiness, or sleep when there is no socket to wait on.
inline int WaitForReadable(const plat::Socket* sockets, int count, std::uint32_t ms) {
  if (count == 0) {
    plat::SleepMs(ms);
    return 0;
  }
  int index = 0;
  return plat::WaitReadable(sockets, count, ms, &index);
}

}  // namespace darv
