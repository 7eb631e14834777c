// The exporter's two pages, with no HTTP types: /probe?target=... probes
// one device (Prometheus's multi-target pattern), /metrics reports the
// exporter itself. Probes run at most `maxProbes` at once; each is bounded
// by the scraper's time-out.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darv.h"
#include "probe.h"

namespace darvctl::exporter {

struct Settings {
  ProbeSettings probe;
  int maxProbes = 64;                 // probes at once; more wait, within their deadline
  double timeoutOffsetSeconds = 0.5;  // taken off the scraper's time-out for the answer to travel
  double defaultTimeoutSeconds = 10;  // without X-Prometheus-Scrape-Timeout-Seconds
  double maxTimeoutSeconds = 120;
};

// What a target names: a record to attach, or why none.
struct Resolved {
  bool ok = false;
  bool badTarget = false;  // the text names nothing (HTTP 400); else the device was not found (darv_up 0)
  DSINFO record{};
  std::optional<std::array<std::uint8_t, 6>> mac;  // the Ethernet address the device must have
  std::string error;
};
using Resolver = std::function<Resolved(const std::string& target, Clock::time_point deadline)>;

struct Response {
  int status = 200;
  std::string contentType;
  std::string body;
};

constexpr const char* kTextFormat = "text/plain; version=0.0.4; charset=utf-8";

// One query-string parameter, percent-decoded ('+' is a space); nullopt
// when absent.
std::optional<std::string> QueryParameter(std::string_view query, std::string_view name);

class Exporter {
 public:
  Exporter(Settings settings, Resolver resolver);

  // `target` is the request target (path and query); `header` looks up a
  // request header by name (case-insensitive), nullopt when absent.
  // Blocks for a probe's length.
  Response Handle(std::string_view method, std::string_view target,
                  const std::function<std::optional<std::string>(std::string_view)>& header);

  Response ProbePage(const std::string& target, double timeoutSeconds);
  std::string Metrics() const;

 private:
  struct Counters;
  bool AcquireProbe(Clock::time_point deadline);
  void ReleaseProbe();
  void Count(const std::string& path, int status);

  Settings settings_;
  Resolver resolver_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int running_ = 0;
  int waiting_ = 0;
  // Self-metrics, under mutex_.
  std::vector<std::pair<std::string, double>> probes_;    // result -> count
  std::vector<std::pair<std::string, double>> requests_;  // "path code" -> count
  std::vector<double> bucketCounts_;
  double durationSum_ = 0;
  double durationCount_ = 0;
  double queriesOk_ = 0;
  double queriesFailed_ = 0;
};

}  // namespace darvctl::exporter
