// Runs the benchmarks inside a network namespace of their own and ends with
// the ratios between the library and its baselines. Timing is reported,
// never judged by an exit code.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/state.h"
#include "support.h"

namespace {

struct Result {
  double meanUs = NAN;  // median over repetitions of the mean per call
  double p50Us = NAN;   // median over repetitions of the per-call median
  std::map<std::string, double> counters;
};

// The console output as usual, plus the median rows kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      Result& r = results_[run.run_name.function_name];
      r.meanUs = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
      for (const auto& [name, counter] : run.counters) r.counters[name] = counter.value;
      auto p50 = run.counters.find("p50_us");
      if (p50 != run.counters.end()) r.p50Us = p50->second.value;
    }
  }

  void PrintSummary() const {
    std::printf("\nSummary (medians over repetitions; 'mean' = mean per call, 'p50' = per-call median)\n");
    Pair("Locate/library", "Locate/baseline", "library / hand-written baseline", 1.5, false);
    Pair("Locate/sleeping", "Locate/library", "sleeping build / library", 5.0, true);
    Pair("Login/lan/library", "Login/lan/baseline", "login+logout, LAN-like device: library / baseline", 1.5, false);
    Pair("Login/instant/library", "Login/instant/baseline", "login+logout, instant device: library / baseline", 1.5,
         false);
    // Throughput at least 0.9 of the baseline's: time at most 1 / 0.9.
    Pair("UpgradeFile/library", "UpgradeFile/baseline", "4 MiB dsc_UpgradeFile: library / baseline time", 1.0 / 0.9,
         false);
    // Against a client reading through stdio's buffer: throughput at least
    // 0.95 of its, time at most 1 / 0.95.
    Pair("UpgradeFile/library", "UpgradeFile/buffered", "4 MiB dsc_UpgradeFile: library / buffered-read baseline time",
         1.0 / 0.95, false);
    Pair("RecvLog/library", "RecvLog/baseline", "4 MiB dsc_RecvLog into 64 KiB: library / baseline time", 1.0 / 0.9,
         false);
    // The tail of a small upload pushed out as the best client would.
    Pair("Upgrade64K/library", "Upgrade64K/pushed", "64 KiB dsc_UpgradeFile: library / pushing baseline time", 1.3,
         false);
    Pair("Upgrade64K/held", "Upgrade64K/library", "64 KiB upload: tail held back / library time", 5.0, true);
    auto upgrade = results_.find("UpgradeFile/library");
    if (upgrade != results_.end()) {
      double us = Counter(upgrade->second.counters, "verdict_to_return_us");
      std::printf("  dsc_UpgradeFile: verdict built to export returned %.0f us (median)  goal < 2000 us: %s\n", us,
                  us < 2000 ? "met" : "MISSED");
    }
    for (const char* name : {"SilentLogin/no_accept", "SilentLogin/dead_link", "SilentLogin/full_backlog"}) {
      auto it = results_.find(name);
      if (it == results_.end()) {
        std::printf("  %-24s not run or failed\n", name);
        continue;
      }
      const auto& c = it->second.counters;
      double pct = Counter(c, "cpu_pct");
      std::printf(
          "  %-24s CPU %.3f %% of one core over %.0f ms (user %.2f ms, sys %.2f ms, %.0f wake-ups)  goal < 5 %%: %s\n",
          name, pct, it->second.meanUs / 1e3, Counter(c, "user_ms"), Counter(c, "sys_ms"), Counter(c, "wakeups"),
          pct < 5.0 ? "met" : "MISSED");
    }
  }

 private:
  static double Counter(const std::map<std::string, double>& c, const char* name) {
    auto it = c.find(name);
    return it == c.end() ? NAN : it->second;
  }

  // Prints a / b; the goal is a ratio of at most `goal`, or at least it when
  // `atLeast`.
  void Pair(const char* a, const char* b, const char* what, double goal, bool atLeast) const {
    auto x = results_.find(a);
    auto y = results_.find(b);
    if (x == results_.end() || y == results_.end()) {
      std::printf("  %s: not run or failed\n", what);
      return;
    }
    double mean = x->second.meanUs / y->second.meanUs;
    double p50 = x->second.p50Us / y->second.p50Us;
    bool met = atLeast ? mean >= goal : mean <= goal;
    std::printf(
        "  %s\n    %s %.1f us (p50 %.1f) vs %s %.1f us (p50 %.1f)\n    ratio %.2f (p50 %.2f)  goal %s %.2f: %s\n", what,
        a, x->second.meanUs, x->second.p50Us, b, y->second.meanUs, y->second.p50Us, mean, p50,
        atLeast ? ">=" : "<=", goal, met ? "met" : "MISSED");
  }

  std::map<std::string, Result> results_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!darvbench::InOwnNetworkNamespace()) {
    std::fprintf(stderr, "refusing to run in the machine's own network namespace; use bench/run.sh\n");
    return 2;
  }
  // Repetitions of different benchmarks interleave, so a slow spell of the
  // machine does not land on one side of a ratio only. Later flags win.
  std::vector<char*> args{argv[0]};
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  const char kTarget[] = "--silent_target=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kTarget, sizeof kTarget - 1) == 0) {
      darvbench::SilentTarget() = darvsim::Ip(argv[i] + sizeof kTarget - 1);
      if (darvbench::SilentTarget() == 0) {
        std::fprintf(stderr, "bad address in %s\n", argv[i]);
        return 1;
      }
      continue;
    }
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  if (!darv::LibraryLoad()) {
    std::fprintf(stderr, "library start-up failed (no host IPv4 address?)\n");
    return 2;
  }
  darvbench::LanDevice();
  darvbench::InstantDevice();
  darvbench::RegisterLocateBenchmarks();
  darvbench::RegisterLoginBenchmarks();
  darvbench::RegisterWaitCpuBenchmarks();
  darvbench::RegisterTransferBenchmarks();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  darvbench::StopDevices();
  darv::LibraryUnload();
  benchmark::Shutdown();
  return 0;
}
