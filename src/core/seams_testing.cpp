// The seams with the switches of the tests and benchmarks; linked into
// darv_static only, never into the shipped library.
#include <atomic>
#include <cstdlib>

#include "core/seams.h"
#include "core/state.h"
#include "query/transport.h"
#include "route/route.h"

namespace darv {
namespace {

std::atomic<int> g_allocSkip{0};
std::atomic<int> g_allocFail{0};
std::atomic<bool> g_sleepWhileWaiting{false};
std::atomic<const plat::RouteOps*> g_routeOps{nullptr};

}  // namespace

DSINFO* AllocRecord() {
  // The skip count runs down only while failures are pending. After FailRecordAllocations(2, 1)
  // two calls succeed, the third returns nullptr and the fourth succeeds again.
  if (g_allocFail.load(std::memory_order_relaxed) > 0) {
    if (g_allocSkip.load(std::memory_order_relaxed) > 0) {
      g_allocSkip.fetch_sub(1, std::memory_order_relaxed);
    } else {
      g_allocFail.fetch_sub(1, std::memory_order_relaxed);
      return nullptr;
    }
  }
  return static_cast<DSINFO*>(std::calloc(1, sizeof(DSINFO)));
}

void FreeRecord(DSINFO* record) { std::free(record); }

int IdleWait(const plat::Socket* sockets, int count, std::uint32_t ms) {
  // Answers 0 as if the wait had timed out, without looking at the sockets, so data that is ready
  // waits for the caller's next read.
  if (g_sleepWhileWaiting.load(std::memory_order_relaxed)) {
    plat::SleepMs(ms);
    return 0;
  }
  return WaitForReadable(sockets, count, ms);
}

const plat::RouteOps& HostTableOps() {
  // Pairs with the release store in SetRouteOps, so a table filled in before that call is seen
  // complete here.
  const plat::RouteOps* ops = g_routeOps.load(std::memory_order_acquire);
  return ops != nullptr ? *ops : plat::SystemRouteOps();
}

namespace testing {

void FailRecordAllocations(int skip, int count) {
  g_allocSkip.store(skip);
  // A positive count is what arms the switch, so it is stored after the skip; 0 turns it off.
  g_allocFail.store(count);
}

void SleepWhileWaiting(bool on) { g_sleepWhileWaiting.store(on, std::memory_order_relaxed); }

// Only the pointer is kept: the table must outlive its use. Null brings back the system's
// operations.
void SetRouteOps(const plat::RouteOps* ops) { g_routeOps.store(ops, std::memory_order_release); }

}  // namespace testing
}  // namespace darv
