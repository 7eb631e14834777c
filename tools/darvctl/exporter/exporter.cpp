#include "exporter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "darv_version.h"
#include "exposition.h"

namespace darvctl::exporter {
namespace {

constexpr double kBuckets[] = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

double& Slot(std::vector<std::pair<std::string, double>>& list, const std::string& key) {
  for (auto& [k, v] : list) {
    if (k == key) return v;
  }
  list.emplace_back(key, 0);
  return list.back().second;
}

// The answer of a probe that reached no device.
void Unanswered(Clock::time_point start, Exposition* out) {
  ProbeOutcome none;
  FinishProbe(none, start, out);
}

Response Text(int status, std::string body) { return Response{status, "text/plain; charset=utf-8", std::move(body)}; }

}  // namespace

std::optional<std::string> QueryParameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    std::size_t eq = pair.find('=');
    std::string key = PercentDecode(pair.substr(0, eq));
    if (key != name) continue;
    return eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

Exporter::Exporter(Settings settings, Resolver resolver)
    : settings_(settings), resolver_(std::move(resolver)), bucketCounts_(std::size(kBuckets), 0) {
  settings_.maxProbes = std::max(settings_.maxProbes, 1);
}

bool Exporter::AcquireProbe(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  bool got = cv_.wait_until(lock, deadline, [this] { return running_ < settings_.maxProbes; });
  --waiting_;
  if (got) ++running_;
  return got;
}

void Exporter::ReleaseProbe() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
  }
  cv_.notify_one();
}

void Exporter::Count(const std::string& path, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot(requests_, fmt::format("{} {}", path, status)) += 1;
}

Response Exporter::Handle(std::string_view method, std::string_view target,
                          const std::function<std::optional<std::string>(std::string_view)>& header) {
  std::size_t q = target.find('?');
  const std::string path(target.substr(0, q));
  const std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  Response r;
  std::string counted = path == "/probe" || path == "/metrics" || path == "/" ? path : "other";
  if (method != "GET" && method != "HEAD") {
    r = Text(405, "only GET\n");
  } else if (path == "/probe") {
    std::optional<std::string> t = QueryParameter(query, "target");
    double timeout = settings_.defaultTimeoutSeconds;
    if (std::optional<std::string> h = header("X-Prometheus-Scrape-Timeout-Seconds")) {
      char* end = nullptr;
      double v = std::strtod(h->c_str(), &end);
      if (end != h->c_str() && std::isfinite(v) && v > 0) timeout = v;
    }
    if (!t || t->empty()) {
      r = Text(400, "the target parameter is missing: /probe?target=ADDRESS\n");
    } else {
      r = ProbePage(*t, timeout);
    }
  } else if (path == "/metrics") {
    r = Response{200, kTextFormat, Metrics()};
  } else if (path == "/") {
    r = Text(200,
             "darvctl exporter\n\n"
             "/probe?target=ADDRESS  probes one device (an IPv4 address, an Ethernet address or an inventory name)\n"
             "/metrics               the exporter's own metrics\n");
  } else {
    r = Text(404, "not found\n");
  }
  Count(counted, r.status);
  return r;
}

Response Exporter::ProbePage(const std::string& target, double timeoutSeconds) {
  const Clock::time_point start = Clock::now();
  const double budget = std::clamp(timeoutSeconds - settings_.timeoutOffsetSeconds, 0.05, settings_.maxTimeoutSeconds);
  const Clock::time_point deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(budget));

  Resolved resolved = resolver_(target, deadline);
  if (!resolved.ok && resolved.badTarget)
    return Text(400, fmt::format("target {}: {}\n", DeviceText(target), resolved.error));

  Exposition out;
  ProbeOutcome outcome;
  std::string result;
  if (!resolved.ok) {
    outcome.error = resolved.error;
    result = "failure";
    Unanswered(start, &out);
  } else if (!AcquireProbe(deadline)) {
    outcome.error = "too many probes at once";
    result = "overload";
    Unanswered(start, &out);
  } else {
    outcome = Probe(resolved.record, resolved.mac, start, deadline, settings_.probe, &out);
    ReleaseProbe();
    result = outcome.up ? "success" : "failure";
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot(probes_, result) += 1;
    for (std::size_t i = 0; i < std::size(kBuckets); ++i) {
      if (seconds <= kBuckets[i]) bucketCounts_[i] += 1;
    }
    durationSum_ += seconds;
    durationCount_ += 1;
    queriesOk_ += outcome.queries - outcome.failed;
    queriesFailed_ += outcome.failed;
  }
  return Response{200, kTextFormat, out.Text()};
}

std::string Exporter::Metrics() const {
  Exposition out;
  std::lock_guard<std::mutex> lock(mutex_);
  out.Family("darv_exporter_build_info", MetricType::kGauge, "The exporter's darv version.");
  out.Sample("darv_exporter_build_info", {{"version", DARV_VERSION_STRING}}, 1);
  out.Family("darv_exporter_probes_total", MetricType::kCounter,
             "Probes answered, by result: success (darv_up 1), failure (darv_up 0), overload (no probe slot in time).");
  for (const char* r : {"success", "failure", "overload"}) {
    double n = 0;
    for (const auto& [k, v] : probes_) {
      if (k == r) n = v;
    }
    out.Sample("darv_exporter_probes_total", {{"result", r}}, n);
  }
  out.Family("darv_exporter_probe_duration_seconds", MetricType::kHistogram, "How long probes took.");
  for (std::size_t i = 0; i < std::size(kBuckets); ++i) {
    out.Sample("darv_exporter_probe_duration_seconds", {{"le", FormatValue(kBuckets[i])}}, bucketCounts_[i], "_bucket");
  }
  out.Sample("darv_exporter_probe_duration_seconds", {{"le", "+Inf"}}, durationCount_, "_bucket");
  out.Sample("darv_exporter_probe_duration_seconds", {}, durationSum_, "_sum");
  out.Sample("darv_exporter_probe_duration_seconds", {}, durationCount_, "_count");
  out.Family("darv_exporter_probes_in_flight", MetricType::kGauge, "Probes running now.");
  out.Sample("darv_exporter_probes_in_flight", {}, running_);
  out.Family("darv_exporter_probes_waiting", MetricType::kGauge, "Probes waiting for a probe slot now.");
  out.Sample("darv_exporter_probes_waiting", {}, waiting_);
  out.Family("darv_exporter_probes_max", MetricType::kGauge, "Probes that may run at once.");
  out.Sample("darv_exporter_probes_max", {}, settings_.maxProbes);
  out.Family("darv_exporter_queries_total", MetricType::kCounter,
             "Queries sent to devices, by result (success, or failure: refused or unanswered).");
  out.Sample("darv_exporter_queries_total", {{"result", "success"}}, queriesOk_);
  out.Sample("darv_exporter_queries_total", {{"result", "failure"}}, queriesFailed_);
  out.Family("darv_exporter_requests_total", MetricType::kCounter, "HTTP requests answered, by path and status code.");
  for (const auto& [k, v] : requests_) {
    std::size_t sp = k.find(' ');
    out.Sample("darv_exporter_requests_total", {{"path", k.substr(0, sp)}, {"code", k.substr(sp + 1)}}, v);
  }
  return out.Text();
}

}  // namespace darvctl::exporter
