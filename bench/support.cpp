/*
 * Provides what the benchmarks run on: two lazily started simulated devices, the records and
 * handles that point the library at them, and clocks for the calling thread. A device gets its
 * loopback address first, its identity then feeds RecordFor, and the record feeds Handle. The
 * devices live in static slots shared by all benchmarks until StopDevices empties them.
 */
#include "support.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace darvbench {
namespace {

// Device and inode number together identify a file, and stat follows the /proc links to the
// namespace itself. `known` tells a real mismatch from a failed stat.
bool SameFile(const std::string& a, const std::string& b, bool* known) {
  struct stat x;
  struct stat y;
  *known = stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0;
  return *known && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::unique_ptr<darvsim::Device>& Slot(bool lan) {
  static std::unique_ptr<darvsim::Device> lanDevice, instantDevice;
  return lan ? lanDevice : instantDevice;
}

darvsim::Device& Started(bool lan) {
  std::unique_ptr<darvsim::Device>& slot = Slot(lan);
  if (!slot) {
    darvsim::Identity id;
    id.address = NextLoopbackAddress();
    std::uint8_t b[4];
    std::memcpy(b, &id.address, 4);
    id.mac[4] = b[2];
    id.mac[5] = b[3];
    darvsim::Options options;
    options.password = kPassword;
    options.turnaroundUs = lan ? kLanTurnaroundUs : 0;
    options.answerBroadcast = false;
    options.rawQuery = 0;
    slot = std::make_unique<darvsim::Device>(id, options);
    if (!slot->Start()) {
      // Every benchmark needs its device; nothing sensible can follow.
      std::fprintf(stderr, "simulator on %s failed to start: %s\n", IpText(id.address).c_str(), slot->Error().c_str());
      std::exit(2);
    }
  }
  return *slot;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

}  // namespace

bool InOwnNetworkNamespace() {
  bool known = false;
  bool same = SameFile("/proc/self/ns/net", "/proc/1/ns/net", &known);
  // If neither init's nor the parent's namespace can be read, the answer is false and main refuses
  // to run.
  if (known) return !same;
  same = SameFile("/proc/self/ns/net", "/proc/" + std::to_string(getppid()) + "/ns/net", &known);
  return known && !same;
}

std::uint32_t NextLoopbackAddress() {
  static std::atomic<unsigned> next{0};
  unsigned n = next.fetch_add(1) % 250;
  std::uint8_t b[4] = {127, 0, 2, static_cast<std::uint8_t>(1 + n)};
  std::uint32_t a;
  std::memcpy(&a, b, 4);
  return a;
}

darvsim::Device& LanDevice() { return Started(true); }
darvsim::Device& InstantDevice() { return Started(false); }

void StopDevices() {
  for (bool lan : {true, false}) {
    if (Slot(lan)) {
      Slot(lan)->Stop();
      Slot(lan).reset();
    }
  }
}

DSINFO RecordFor(const darvsim::Identity& identity) {
  DSINFO r;
  std::memset(&r, 0, sizeof r);
  r.productCode = identity.productCode;
  r.modelCode = identity.modelCode;
  r.flags = DSC_FLAG_DIRECT;
  r.deviceAddress = identity.address;
  r.targetAddress = identity.address;
  r.localAddress = darvsim::Ip("127.0.0.1");
  std::memcpy(r.macAddress, identity.mac, 6);
  return r;
}

DSINFO RecordFor(std::uint32_t address) {
  darvsim::Identity id;
  id.address = address;
  return RecordFor(id);
}

// handle_ is set only after every step has succeeded, so a half-configured attachment is detached
// here and ok() stays false.
Handle::Handle(const DSINFO& record, int timeoutMs, int retries) {
  int h = -1;
  if (dsc_Attach(&record, &h) != DSC_OK) return;
  if (dsc_LibSetTimeout(h, timeoutMs, retries) != DSC_OK || dsc_LibSetProc(h, nullptr, 0) != DSC_OK) {
    dsc_Detach(h);
    return;
  }
  handle_ = h;
}

Handle::~Handle() {
  if (handle_ >= 0) dsc_Detach(handle_);
}

std::uint32_t& SilentTarget() {
  static std::uint32_t target = 0;
  return target;
}

std::string IpText(std::uint32_t address) { return darvsim::IpText(address); }

ThreadUsage ThreadUsageNow() {
  ThreadUsage u;
  timespec ts;
  // Both this clock and RUSAGE_THREAD cover the calling thread only, so work done on other threads
  // is not counted.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  u.cpuSeconds = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  rusage r;
  if (getrusage(RUSAGE_THREAD, &r) == 0) {
    u.userSeconds = Seconds(r.ru_utime);
    u.systemSeconds = Seconds(r.ru_stime);
    u.switches = r.ru_nvcsw + r.ru_nivcsw;
  }
  return u;
}

double MonotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace darvbench
