// One probe of one device: the queries that need no login, in one pass
// (one port-0 query per port table), each bounded by what is left of the
// scrape's deadline, turned into metric families.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "darv.h"
#include "exposition.h"

namespace darvctl::exporter {

using Clock = std::chrono::steady_clock;

struct ProbeSettings {
  int timeoutMs = 1000;  // the longest wait of one attempt
  int retries = 3;       // attempts per query
};

struct ProbeOutcome {
  bool up = false;
  int queries = 0;  // query exports run
  int failed = 0;   // of them, not answered with success
  std::string error;
};

// Queries at once in the process, a bound for throughput only: the library
// binds a port the system chooses once its 13 candidates are taken, so no
// query fails for want of one.
constexpr int kQueriesAtOnce = 64;
// One of the permits, for a search; waits no longer than `deadline`.
class QueryPermit {
 public:
  explicit QueryPermit(Clock::time_point deadline);
  ~QueryPermit();
  QueryPermit(const QueryPermit&) = delete;
  QueryPermit& operator=(const QueryPermit&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// The queries one probe runs at most (the record, the device keys, the
// port names and the port tables).
int QueriesPerProbe();

// Probes the device of `record` (a search's record, or an address alone
// with the direct bit: the first query completes it). `mac`: the Ethernet
// address the device must have. Writes darv_up, darv_probe_* and the
// device's families into `out`; `start` is when the probe was asked for.
ProbeOutcome Probe(const DSINFO& record, const std::optional<std::array<std::uint8_t, 6>>& mac, Clock::time_point start,
                   Clock::time_point deadline, const ProbeSettings& settings, Exposition* out);

// darv_up, darv_probe_duration_seconds (since `start`) and
// darv_probe_queries of an outcome.
void FinishProbe(const ProbeOutcome& outcome, Clock::time_point start, Exposition* out);

}  // namespace darvctl::exporter
