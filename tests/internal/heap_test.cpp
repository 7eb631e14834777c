// Heap discipline: the only heap memory the library takes is one record per
// attached handle. Every allocation and release made on the calling thread
// while an export runs is counted: through the sanitizer's allocator hooks
// in the sanitizer build (which also see the system libraries the library
// calls), else through operator new and the wrapped C allocator
// (tests/cmake/heap.cmake links with --wrap).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#if DARV_HEAP_HOOKS
// From the sanitizer runtime (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

#include "darv.h"
#include "sim/state.h"
#include "support/fixture.h"

namespace {

// No allocation of its own and no thread-local storage (which allocates on
// first use on some platforms): safe inside an allocator.
std::uintptr_t CurrentThread() {
#if defined(_WIN32)
  return GetCurrentThreadId();
#else
  return reinterpret_cast<std::uintptr_t>(pthread_self());
#endif
}

std::atomic<bool> g_counting{false};
// Only this thread's calls are counted, so whatever other threads allocate during a call does not
// disturb the result.
std::atomic<std::uintptr_t> g_thread{0};
std::atomic<int> g_allocations{0};
std::atomic<int> g_releases{0};
std::atomic<const void*> g_lastAllocated{nullptr};
std::atomic<const void*> g_lastReleased{nullptr};

bool Counted() {
  // Relaxed loads are enough, because the thread being counted is the one that stored both values
  // in Count and so sees its own writes.
  return g_counting.load(std::memory_order_relaxed) && g_thread.load(std::memory_order_relaxed) == CurrentThread();
}

void NoteAllocation(const volatile void* p) {
  // Null is skipped, so a failed allocation or a free of a null pointer counts as nothing.
  if (p == nullptr || !Counted()) return;
  g_allocations.fetch_add(1);
  g_lastAllocated.store(const_cast<const void*>(p));
}

void NoteRelease(const volatile void* p) {
  if (p == nullptr || !Counted()) return;
  g_releases.fetch_add(1);
  g_lastReleased.store(const_cast<const void*>(p));
}

struct Counts {
  int allocations;
  int releases;
};

// Runs `call` with counting on for this thread; gives the counts.
Counts Count(const std::function<void()>& call) {
  g_allocations = 0;
  g_releases = 0;
  g_lastAllocated = nullptr;
  g_lastReleased = nullptr;
  // The thread is stored before counting is switched on, so no call is matched against the thread
  // of an earlier Count. The counters are shared globals, so one Count must end before the next
  // begins.
  g_thread = CurrentThread();
  g_counting = true;
  call();
  g_counting = false;
  return {g_allocations.load(), g_releases.load()};
}

#if DARV_HEAP_HOOKS
struct InstallHooks {
  InstallHooks() {
    // The hooks stay installed for the whole run and see every thread; Counted decides inside them
    // what is recorded.
    __sanitizer_install_malloc_and_free_hooks([](const volatile void* p, std::size_t) { NoteAllocation(p); },
                                              [](const volatile void* p) { NoteRelease(p); });
  }
} g_hooks;
#endif

}  // namespace

#if !DARV_HEAP_HOOKS
extern "C" {
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
void __real_free(void*);
// With --wrap the linker sends calls to malloc here and binds __real_malloc to the C library's own
// function.
void* __wrap_malloc(std::size_t n) {
  void* p = __real_malloc(n);
  NoteAllocation(p);
  return p;
}
void* __wrap_calloc(std::size_t n, std::size_t size) {
  void* p = __real_calloc(n, size);
  NoteAllocation(p);
  return p;
}
void* __wrap_realloc(void* old, std::size_t n) {
  // A realloc counts as a release plus an allocation, even if the block stays in place; with a
  // null old pointer only the allocation counts. The old address is noted first, as it is no
  // longer valid after the call.
  NoteRelease(old);
  void* p = __real_realloc(old, n);
  NoteAllocation(p);
  return p;
}
void __wrap_free(void* p) {
  NoteRelease(p);
  __real_free(p);
}
}

void* operator new(std::size_t n) {
  // Takes memory from __real_malloc, since going through the wrapper would count each new twice. A
  // zero size becomes 1 because operator new must return a non-null pointer.
  void* p = __real_malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  NoteAllocation(p);
  return p;
}
// The array and sized forms forward to the plain ones, so each new or delete is noted once.
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  NoteRelease(p);
  __real_free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#endif

namespace {

using darvsim::Action;
using darvsim::Behaviour;

struct Operation {
  const char* name;
  std::function<int(int handle)> call;
  int result;
  std::function<void()> prepare = [] {};  // outside the count: scripts the device
};

class Heap : public ::testing::Test {
 protected:
  void SetUp() override {
    id_ = darvtest::NewIdentity();
    device_ = darvtest::StartDevice(id_, darvtest::WithPassword("pw"));
    record_ = darvtest::RecordFor(id_);
    ASSERT_EQ(dsc_Attach(&record_, &handle_), DSC_OK);
    ASSERT_EQ(dsc_LibSetTimeout(handle_, 40, 1), DSC_OK);
  }
  void TearDown() override {
    // handle_ starts at -1, so nothing is detached when SetUp stopped before attaching.
    if (handle_ >= 0) dsc_Detach(handle_);
  }
  // Each operation, then the same operations on a record without the
  // direct bit (the temporary host route and ARP entry around each).
  void RunAll(const std::vector<Operation>& operations) {
    for (bool direct : {true, false}) {
      DSINFO r = darvtest::RecordFor(id_, direct);
      // Drops any login left by the previous pass, so that both passes start from the same state
      // before the record changes. In the first pass there is none, and the result is ignored.
      dsc_Logout(handle_);
      ASSERT_EQ(dsc_UpdateDSINFO(handle_, &r), DSC_OK);
      for (const Operation& op : operations) {
        // Scripting the device may allocate on this thread, so it has to happen before Count.
        op.prepare();
        int result = 0;
        // Wrapping this lambda in a std::function may itself allocate, but that happens before
        // Count switches counting on, and its destruction comes after counting is off. The checks
        // stay outside for the same reason.
        Counts c = Count([&] { result = op.call(handle_); });
        EXPECT_EQ(result, op.result) << op.name << (direct ? "" : " (routed)");
        EXPECT_EQ(c.allocations, 0) << op.name << (direct ? "" : " (routed)");
        EXPECT_EQ(c.releases, 0) << op.name << (direct ? "" : " (routed)");
      }
    }
  }

  darvsim::Identity id_;
  std::unique_ptr<darvsim::Device> device_;
  DSINFO record_{};
  int handle_ = -1;
};

TEST_F(Heap, QueriesAllocateNothing) {
  // Static storage lets the lambdas below use these buffers without capturing them.
  static std::uint8_t bytes[17];
  static SerialPortNameEntry names[16];
  static std::int32_t modes[16];
  static DSINFO copy;
  RunAll({
      {"locate", [](int h) { return dsc_Locate(h, 1); }, DSC_OK},
      {"record refresh",
       [this](int h) {
         // Starts from the attached record each time, so the second pass does not reuse what the
         // first one left in copy.
         copy = record_;
         return dsc_GetDSINFO(h, &copy);
       },
       DSC_OK},
      {"serial FIFO, all ports", [](int h) { return dsc_GetSerialFIFO(h, 0, 0, bytes); }, DSC_OK},
      {"serial port names", [](int h) { return dsc_GetSerialPortName(h, 0, names); }, DSC_OK},
      {"operating modes", [](int h) { return dsc_GetOpMode(h, 0, modes); }, DSC_OK},
      {"refused argument", [](int h) { return dsc_GetSerialFIFO(h, 17, 0, bytes); }, DSC_EINVAL},
      {"a query nobody answers", [](int h) { return dsc_Locate(h, 2); }, DSC_ETIMEOUT,
       [this] {
         Behaviour silent;
         silent.action = Action::kSilent;
         // One silent answer only, so the device replies again afterwards. prepare runs in both
         // passes, which renews the script for the routed one.
         silent.times = 1;
         device_->SetQuery(2, silent);
       }},
  });
}

TEST_F(Heap, LoginAndConfigurationCommandsAllocateNothing) {
  static const DataPackingEntry packing{};
  // The order matters: the commands need the login at the top, and the one expected to give
  // DSC_ENOLOGIN must follow the logout. The refused login comes last and leaves no session
  // behind.
  RunAll({
      {"login", [](int h) { return dsc_Login(h, "pw"); }, DSC_OK},
      {"serial FIFO", [](int h) { return dsc_SetSerialFIFO(h, 1, 1); }, DSC_OK},
      {"serial port name", [](int h) { return dsc_SetSerialPortName(h, 1, "line 1"); }, DSC_OK},
      {"operating mode", [](int h) { return dsc_SetOPMode(h, 1, 1); }, DSC_OK},
      {"data packing", [](int h) { return dsc_SetDataPacking(h, 1, &packing); }, DSC_OK},
      {"refused by the device", [](int h) { return dsc_Restart(h); }, DSC_EDEV254,
       [this] {
         Behaviour refuse;
         refuse.status = 254;
         // The refusal is used up by one command, so the plain restart that follows succeeds.
         refuse.times = 1;
         device_->SetConfig(2, refuse);
       }},
      {"restart", [](int h) { return dsc_Restart(h); }, DSC_OK},
      {"logout", [](int h) { return dsc_Logout(h); }, DSC_OK},
      {"command without login", [](int h) { return dsc_SetOPMode(h, 1, 1); }, DSC_ENOLOGIN},
      {"refused login", [](int h) { return dsc_Login(h, "wrong"); }, DSC_EFAIL},
  });
}

TEST_F(Heap, TransfersAllocateNothing) {
  {
    // The inner braces release the device's state before the transfers start, since the device
    // needs it to serve them.
    auto lock = device_->LockState();
    // Both contents are smaller than the 4096-byte buffer that receives them, so each download
    // fits whole.
    device_->state().transfer.log.assign(3000, 0x4c);
    device_->state().transfer.apConfig.assign(700, 0x41);
  }
  static const char* const kFile = "darv-heap-upload.bin";
  std::FILE* f = std::fopen(kFile, "wb");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 2000; ++i) std::fputc(i & 0xFF, f);
  std::fclose(f);
  static std::uint8_t data[1024];
  static std::uint8_t buffer[4096];
  static std::uint32_t total = 0;
  RunAll({
      {"login", [](int h) { return dsc_Login(h, "pw"); }, DSC_OK},
      {"file upload", [](int h) { return dsc_UpgradeFile(h, kFile); }, DSC_OK},
      {"configuration upload", [](int h) { return dsc_UpgradeAPConfig(h, data, sizeof data); }, DSC_OK},
      {"bank upload", [](int h) { return dsc_UpgradeAPConfig_Bank(h, sizeof data, 1, data); }, 1},
      {"bank download", [](int h) { return dsc_RecvAPConfigBank(h, 1, 0, buffer, 1024); }, 1},
      {"log", [](int h) { return dsc_RecvLog(h, buffer, sizeof buffer, &total); }, DSC_OK},
      {"configuration download", [](int h) { return dsc_RecvAPConfig(h, buffer, sizeof buffer); }, DSC_OK},
      {"logout", [](int h) { return dsc_Logout(h); }, DSC_OK},
  });
  // Removed only after both passes, because the routed pass uploads the file again.
  std::remove(kFile);
}

// Attach takes exactly one record and detach gives back that one.
TEST_F(Heap, AttachAndDetachTakeAndReturnOneRecord) {
  // This is a second handle on the same record; the fixture's own stays attached and is not part
  // of the counts.
  int h = -1;
  Counts attach = Count([&] { EXPECT_EQ(dsc_Attach(&record_, &h), DSC_OK); });
  EXPECT_EQ(attach.allocations, 1);
  EXPECT_EQ(attach.releases, 0);
  // Saved now, because the next Count resets g_lastAllocated.
  const void* taken = g_lastAllocated.load();
  EXPECT_EQ(Count([&] { EXPECT_EQ(dsc_Login(h, "pw"), DSC_OK); }).allocations, 0);
  Counts detach = Count([&] { EXPECT_EQ(dsc_Detach(h), DSC_OK); });  // logs out first
  EXPECT_EQ(detach.allocations, 0);
  EXPECT_EQ(detach.releases, 1);
  // Matching addresses show that the block released is the very one attach took, not merely that
  // the numbers balance.
  EXPECT_EQ(g_lastReleased.load(), taken);
  // Refused attaches take nothing.
  Counts refused = Count([&] { EXPECT_EQ(dsc_Attach(nullptr, &h), DSC_EINVAL); });
  // Neither counter can go below zero, so a zero sum means that both are zero.
  EXPECT_EQ(refused.allocations + refused.releases, 0);
}

}  // namespace
