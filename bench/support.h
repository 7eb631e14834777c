// Helpers shared by the benchmarks: simulated devices on fresh loopback
// addresses, their records, the namespace check and thread CPU clocks.
#pragma once

#include <cstdint>
#include <string>

#include "darv.h"
#include "sim/sim.h"

namespace darvbench {

constexpr std::uint16_t kQueryPort = 4800;
constexpr std::uint16_t kConfigPort = 4900;
constexpr std::uint32_t kLanTurnaroundUs = 300;
constexpr const char* kPassword = "bench-pass";

// True when this process runs in a network namespace other than the
// machine's (or, where init's cannot be read, its parent's).
bool InOwnNetworkNamespace();

// A loopback address 127.0.2.y not handed out before in this process.
std::uint32_t NextLoopbackAddress();

// Shared devices, started on first use and stopped by StopDevices(): one
// that answers after a LAN-like turnaround, one that answers at once. Both
// have kPassword and take the digest form of the login.
darvsim::Device& LanDevice();
darvsim::Device& InstantDevice();
void StopDevices();

// The record a search would have made, with the direct bit set so that no
// route or neighbour entry is ever written.
DSINFO RecordFor(const darvsim::Identity& identity);
DSINFO RecordFor(std::uint32_t address);

// Attaches a record for the life of the object.
class Handle {
 public:
  Handle(const DSINFO& record, int timeoutMs, int retries);
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int get() const { return handle_; }
  bool ok() const { return handle_ >= 0; }

 private:
  int handle_ = -1;
};

// A silent target for connects that never complete, set by --silent_target
// (run.sh routes it into a dead link inside its namespace); 0 when unset.
std::uint32_t& SilentTarget();

std::string IpText(std::uint32_t address);

// CPU time of the calling thread (user + system) and its context switches.
struct ThreadUsage {
  double cpuSeconds = 0;
  double userSeconds = 0;
  double systemSeconds = 0;
  long switches = 0;
};
ThreadUsage ThreadUsageNow();
double MonotonicSeconds();

}  // namespace darvbench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace darvbench {

// Times each call on its own (manual time) and adds the per-call median as
// counter "p50_us", which a stray slow call cannot move. `call` returns
// false, with `why` set, when the exchange failed.
template <class Call>
void TimedCalls(benchmark::State& state, Call call) {
  std::vector<double> samples;
  samples.reserve(4096);
  const char* why = "";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    bool ok = call(&why);
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (!ok) {
      state.SkipWithError(why);
      break;
    }
    state.SetIterationTime(spent.count());
    if (samples.size() < samples.capacity()) samples.push_back(spent.count());
  }
  if (samples.empty()) return;
  auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), middle, samples.end());
  state.counters["p50_us"] = *middle * 1e6;
}

}  // namespace darvbench

namespace darvbench {
void RegisterLocateBenchmarks();
void RegisterLoginBenchmarks();
void RegisterWaitCpuBenchmarks();
void RegisterTransferBenchmarks();
}  // namespace darvbench
