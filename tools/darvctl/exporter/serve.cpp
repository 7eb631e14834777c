// darvctl exporter in darvctl-serve: the targets a /probe names, and the
// exporter's pages on the HTTP server.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "../errors.h"
#include "../format.h"
#include "command.h"
#include "exporter.h"
#include "server.h"

namespace darvctl {
namespace {

namespace ex = exporter;

// Ethernet addresses are found by a search (directed with --to); one
// search serves every probe for a while.
class Targets {
 public:
  Targets(const Inventory* inventory, SearchSettings search) : inventory_(inventory), search_(std::move(search)) {}

  // Tries the readings of a target in order: an inventory entry, an IPv4 address, an Ethernet
  // address. The inventory's answer replaces the text only when it names exactly one device;
  // otherwise the text is parsed as given, so a group selector ends as a bad target.
  ex::Resolved Resolve(const std::string& target) {
    ex::Resolved r;
    std::string argument = target;
    if (inventory_ && !Inventory::IsGroupSelector(target)) {
      std::vector<std::string> named = inventory_->Select({target});
      if (named.size() == 1) argument = named[0];
    }
    if (std::optional<std::uint32_t> a = ParseAddress(argument)) {
      r.ok = true;
      r.record.deviceAddress = r.record.targetAddress = *a;
      // With an address alone no search is needed: Probe's first query fills in the rest of the
      // record.
      r.record.flags = DSC_FLAG_DIRECT;
      return r;
    }
    std::optional<std::vector<std::uint8_t>> mac = ParseMac(argument);
    if (!mac) {
      // badTarget marks text that cannot be parsed, as opposed to a well-formed Ethernet address
      // that no device answered for.
      r.badTarget = true;
      r.error = inventory_ ? "not an IPv4 address, an Ethernet address or a device of the inventory"
                           : "not an IPv4 address or an Ethernet address";
      return r;
    }
    std::array<std::uint8_t, 6> want{};
    std::memcpy(want.data(), mac->data(), 6);
    if (std::optional<DSINFO> found = Find(want)) {
      r.ok = true;
      r.record = *found;
      // Probe compares this with the record it reads, so an IP address that has since passed to
      // another device is noticed.
      r.mac = want;
      return r;
    }
    r.error = "no device with this Ethernet address answered the search";
    return r;
  }

 private:
  static constexpr auto kFresh = std::chrono::seconds(60);       // a search's records serve this long
  static constexpr auto kRetryAfter = std::chrono::seconds(10);  // an address not found: search again after

  std::optional<DSINFO> Lookup(const std::array<std::uint8_t, 6>& mac) const {
    for (const DSINFO& d : found_) {
      if (std::memcmp(d.macAddress, mac.data(), 6) == 0) return d;
    }
    return std::nullopt;
  }

  // The lock is held through the search, so probes arriving together wait and then share its
  // records instead of each searching. Say a search ended at 0 s: a known address is served from
  // it until 60 s, while an unknown one gets nothing until 10 s and then starts a new search.
  std::optional<DSINFO> Find(const std::array<std::uint8_t, 6>& mac) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = ex::Clock::now();
    const bool searched = last_ != ex::Clock::time_point{};
    if (searched && now - last_ < kFresh) {
      if (std::optional<DSINFO> d = Lookup(mac)) return d;
      if (now - last_ < kRetryAfter) return std::nullopt;
    }
    // The search binds its sockets from the queries' ports: it takes a
    // permit as a query does.
    ex::QueryPermit permit(ex::Clock::now() + std::chrono::seconds(30));
    if (!permit.held()) return std::nullopt;
    SearchResult result = Search(search_);
    // Set after a failed search too, so that failures are also spaced by kRetryAfter. The records
    // of the last successful search then stay in use.
    last_ = ex::Clock::now();
    if (result.code == DSC_OK) found_ = std::move(result.found);
    return Lookup(mac);
  }

  const Inventory* inventory_;
  SearchSettings search_;
  std::mutex mutex_;
  std::vector<DSINFO> found_;
  ex::Clock::time_point last_{};
};

}  // namespace

int CmdExporter(Globals& g, const Inventory* inventory, const ExporterOptions& o) {
  // The last colon splits off the port, so "[::1]:9100" gives "[::1]" and 9100, and the brackets
  // are then removed. Port 0 is accepted; the port really bound is printed after the start.
  const std::size_t colon = o.listen.rfind(':');
  std::optional<long long> port =
      colon == std::string::npos ? std::nullopt : ParseInteger(o.listen.substr(colon + 1), 0, 65535);
  std::string host = colon == std::string::npos ? std::string() : o.listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!port || host.empty()) throw UsageError(fmt::format("--listen {}: ADDR:PORT", o.listen));

  ex::Settings settings;
  settings.probe.timeoutMs = g.timing.timeoutMs;
  settings.probe.retries = g.timing.retries;
  settings.maxProbes = o.maxProbes;
  settings.timeoutOffsetSeconds = o.timeoutOffset;
  Targets targets(inventory, g.search);
  // The callback refers to targets, and the page handler below to exporter. Both are declared
  // before the server and so outlive it.
  ex::Exporter exporter(settings, [&](const std::string& t, ex::Clock::time_point) { return targets.Resolve(t); });

  darv::http::ServerOptions so;
  so.address = host;
  so.port = static_cast<unsigned short>(*port);
  // Every probe runs on a worker, and so does a probe waiting for a probe
  // slot, which bounds its wait by its time-out.
  so.workers = o.maxProbes * 2 + 4;
  so.maxConnections = static_cast<std::size_t>(o.maxProbes) * 4 + 64;
  so.defaultHeaders = {{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
  darv::http::Server svr(so);
  auto page = [&](darv::http::Request& req) {
    ex::Response r = exporter.Handle(req.method, req.target, [&](std::string_view name) -> std::optional<std::string> {
      // An absent header is told apart from one sent empty.
      if (!req.HasHeader(name)) return std::nullopt;
      return req.Header(name);
    });
    darv::http::Response res;
    res.status = r.status;
    res.contentType = r.contentType;
    res.body = std::move(r.body);
    return res;
  };
  darv::http::RouteOptions quick;
  quick.blocking = false;
  svr.Route("GET", "/probe", page);
  svr.Route("GET", "/metrics", page, quick);
  svr.Route("GET", "/", page, quick);

  unsigned short bound = 0;
  try {
    bound = svr.Start();
  } catch (const std::exception& e) {
    PrintError(e.what());
    return kExitDeviceFailed;
  }
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  // Standard output carries nothing but the address, flushed at once so that a script reading a
  // pipe can go on while the server runs.
  std::printf("http://%s:%u/\n", shown.c_str(), static_cast<unsigned>(bound));
  std::fflush(stdout);
  std::fprintf(stderr, "darvctl exporter: /probe?target=DEVICE and /metrics on %s:%u; Ctrl-C stops it\n", shown.c_str(),
               static_cast<unsigned>(bound));
  svr.WaitForSignal();
  svr.Stop();
  return kExitOk;
}

}  // namespace darvctl
