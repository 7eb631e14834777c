// Probes of simulated devices in this process: what a live, a silent and a
// hostile device give, the queries a probe sends, its deadline, and the
// exporter's pages and their limits.
#include "probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "exporter.h"
#include "exporter/support.h"
#include "model.h"
#include "sim/hostile.h"
#include "support/fixture.h"

namespace darvctl::exporter {
namespace {

using exportertest::CountSamples;
using exportertest::PromtoolProblems;
using exportertest::SampleValue;

// Six pairs of hex digits and five colons make 17 characters, and the terminator fills the 18th.
std::string Mac(const darvsim::Identity& id) {
  char t[18];
  std::snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", id.mac[0], id.mac[1], id.mac[2], id.mac[3], id.mac[4],
                id.mac[5]);
  return t;
}

// A record built from the address alone, as a /probe?target=ADDRESS gets.
DSINFO ByAddress(std::uint32_t address) {
  // Everything else stays zero, so the product, model and MAC that LiveDevice expects in the
  // output cannot have come from this record.
  DSINFO r{};
  r.deviceAddress = r.targetAddress = address;
  r.flags = DSC_FLAG_DIRECT;
  return r;
}

// Reads the octets in memory order, the first byte being the first octet, so the value must be in
// network byte order on any host.
std::string Ip(std::uint32_t a) {
  const auto* o = reinterpret_cast<const std::uint8_t*>(&a);
  return std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." + std::to_string(o[3]);
}

// Covers every code that fits in a byte, so no query gets a reply whichever one the probe starts
// with.
void Silence(darvsim::Device& d) {
  darvsim::Behaviour quiet;
  quiet.action = darvsim::Action::kSilent;
  for (int code = 0; code < 256; ++code) d.SetQuery(code, quiet);
}

struct Probed {
  ProbeOutcome outcome;
  std::string text;
  double seconds;
};

// The default settings wait 200 ms up to twice for a query. The clock stops before the text is
// built, so the seconds measure the probe alone.
Probed ProbeFor(const DSINFO& record, double budgetSeconds, ProbeSettings settings = {200, 2}) {
  Exposition out;
  const Clock::time_point start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(static_cast<int>(budgetSeconds * 1000));
  Probed p;
  p.outcome = Probe(record, std::nullopt, start, deadline, settings, &out);
  p.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  p.text = out.Text();
  return p;
}

TEST(ProbeTest, LiveDevice) {
  darvsim::Identity id = darvtest::NewIdentity(0x00015678, 0x0203);
  id.ports = 3;
  auto device = darvtest::StartDevice(id);
  {
    // The inner block releases the lock before the probe starts asking the device.
    auto lock = device->LockState();
    device->state().identity.name = "pump \"north\"";
    // Ports are indexed from 0 here but labelled from 1, so ports[1] appears as port="2". The
    // value 4000000000 is above 2147483647, the signed 32-bit maximum, so a signed conversion on
    // the way would show.
    device->state().serial.ports[1].dataCount = {11, 22, 4000000000u, 44};
    device->state().serial.ports[2].lineStatus = 0x31;
    // Seven bytes are the six characters of the name and its terminator.
    std::memcpy(device->state().serial.ports[0].name.data(), "line\\1", 7);
  }
  // The log size compared below must count this probe's queries alone.
  device->ClearLogs();
  Probed p = ProbeFor(ByAddress(id.address), 5);
  EXPECT_TRUE(p.outcome.up) << p.outcome.error;
  EXPECT_EQ(p.outcome.failed, 0);
  // Every query in one pass: as many as the plan has, the port tables once
  // each for all ports.
  EXPECT_EQ(p.outcome.queries, QueriesPerProbe());
  EXPECT_EQ(device->QueryLog().size(), static_cast<std::size_t>(QueriesPerProbe()));
  EXPECT_LE(QueriesPerProbe(), 13);

  const std::string& t = p.text;
  EXPECT_EQ(SampleValue(t, "darv_up"), 1);
  EXPECT_EQ(SampleValue(t, "darv_probe_queries"), QueriesPerProbe());
  EXPECT_EQ(SampleValue(t, "darv_device_info{address=\"" + Ip(id.address) + "\",mac=\"" + Mac(id) +
                               "\",product=\"0x00015678\",model=\"0x0203\",name=\"pump \\\"north\\\"\"}"),
            1)
      << t;
  EXPECT_EQ(CountSamples(t, "darv_port_info"), 3);
  // The device's single backslash is doubled by DeviceText and again by the label escape, giving
  // four in the text and eight in this literal.
  EXPECT_EQ(SampleValue(t, "darv_port_info{port=\"1\",name=\"line\\\\\\\\1\"}"), 1) << t;
  EXPECT_EQ(SampleValue(t, "darv_serial_data{port=\"2\",field=\"value3\"}"), 4000000000.0);
  EXPECT_EQ(SampleValue(t, "darv_serial_data{port=\"2\",field=\"value4\"}"), 44);
  EXPECT_EQ(CountSamples(t, "darv_serial_data"), 3 * 4);
  EXPECT_EQ(SampleValue(t, "darv_serial_line_status{port=\"3\"}"), 0x31);
  EXPECT_EQ(CountSamples(t, "darv_ppp_status_info"), 3);
  EXPECT_EQ(CountSamples(t, "darv_phy_status"), 7);
  EXPECT_EQ(CountSamples(t, "darv_kernel_info"), 1);
  EXPECT_EQ(PromtoolProblems(t), "") << t;
}

TEST(ProbeTest, SilentDeviceIsDownWithinTheDeadline) {
  darvsim::Identity id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Silence(*device);
  // Waits of 15 s in all: the deadline of 1 s shortens them (the margin
  // is for a loaded machine).
  Probed p = ProbeFor(ByAddress(id.address), 1, ProbeSettings{5000, 3});
  EXPECT_FALSE(p.outcome.up);
  // The lower bound shows that the probe kept waiting for the device until about its deadline
  // instead of giving up early.
  EXPECT_GE(p.seconds, 0.9);
  EXPECT_LT(p.seconds, 1 + 2.0);
  EXPECT_EQ(SampleValue(p.text, "darv_up"), 0);
  EXPECT_EQ(SampleValue(p.text, "darv_probe_query_success{key=\"record\"}"), 0);
  EXPECT_EQ(CountSamples(p.text, "darv_device_info"), 0);
  EXPECT_EQ(PromtoolProblems(p.text), "") << p.text;
}

TEST(ProbeTest, DeviceFallingSilentMidwayIsDown) {
  darvsim::Identity id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  darvsim::Behaviour quiet;
  quiet.action = darvsim::Action::kSilent;
  device->SetQuery(54, quiet);  // the data counters
  Probed p = ProbeFor(ByAddress(id.address), 3);
  EXPECT_FALSE(p.outcome.up);
  // A value of 0 means the query was sent and failed, while an absent sample, as for ppp.status
  // below, means it was never sent.
  EXPECT_EQ(SampleValue(p.text, "darv_probe_query_success{key=\"serial.data-count\"}"), 0);
  // Not asked again after it stopped answering.
  EXPECT_EQ(SampleValue(p.text, "darv_probe_query_success{key=\"ppp.status\"}"), std::nullopt);
  // The device record was answered before the silence began, so its sample is still written
  // although the device counts as down.
  EXPECT_EQ(CountSamples(p.text, "darv_device_info"), 1);
}

TEST(ProbeTest, RefusedQueryIsAnAnswer) {
  darvsim::Identity id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  // A reply too short for its port table: refused by the library, but an
  // answer.
  darvsim::Behaviour shortReply;
  shortReply.action = darvsim::Action::kRaw;
  shortReply.raw.assign(20, 0);
  // The reply carries the query code with its top bit set, 113 | 0x80 = 241, and its true length
  // of 20 in byte 3. Only the port table is too short.
  shortReply.raw[0] = 113 | 0x80;
  shortReply.raw[3] = 20;
  device->SetQuery(113, shortReply);  // PPP status
  Probed p = ProbeFor(ByAddress(id.address), 3);
  EXPECT_TRUE(p.outcome.up) << p.outcome.error;
  // Unlike silence, a refused reply leaves the device up and does not stop the queries that
  // follow, so ppp.statistics still succeeds.
  EXPECT_EQ(SampleValue(p.text, "darv_probe_query_success{key=\"ppp.status\"}"), 0);
  EXPECT_EQ(SampleValue(p.text, "darv_probe_query_success{key=\"ppp.statistics\"}"), 1);
  EXPECT_EQ(CountSamples(p.text, "darv_ppp_status_info"), 0);
}

TEST(ProbeTest, HostileDeviceNeverBreaksTheOutput) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    darvsim::Identity id = darvtest::NewIdentity();
    id.ports = 16;
    auto device = darvtest::StartDevice(id);
    {
      auto lock = device->LockState();
      darvsim::MakeHostile(device->state(), seed);
    }
    Probed p = ProbeFor(ByAddress(id.address), 5);
    SCOPED_TRACE(seed);
    EXPECT_EQ(SampleValue(p.text, "darv_up"), 1) << p.outcome.error;
    EXPECT_EQ(CountSamples(p.text, "darv_device_info"), 1);
    // One line per sample or comment: no device byte ends or starts one.
    for (std::size_t i = 0, next; i < p.text.size(); i = next + 1) {
      next = p.text.find('\n', i);
      // This must end the test, not just record a failure: with npos, next + 1 wraps to 0 and the
      // loop would start over for ever.
      ASSERT_NE(next, std::string::npos);
      const std::string line = p.text.substr(i, next - i);
      EXPECT_TRUE(line.rfind("# ", 0) == 0 || line.rfind("darv_", 0) == 0) << line;
      // Plain char may be signed, and without the cast the UTF-8 bytes from 0x80 up would be
      // negative and count as control characters.
      for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << line;
    }
    EXPECT_EQ(PromtoolProblems(p.text), "") << p.text;
  }
}

// ---- the pages ----

Resolver ByAddressOnly() {
  // Accepts literal addresses only. Setting badTarget is what the pages test sees as status 400,
  // in contrast to a device that is merely down, which still gives 200.
  return [](const std::string& target, Clock::time_point) {
    Resolved r;
    std::optional<std::uint32_t> a = darv::model::ParseAddress(target);
    if (!a) {
      r.badTarget = true;
      r.error = "not an address";
      return r;
    }
    r.ok = true;
    r.record = ByAddress(*a);
    return r;
  };
}

using Headers = std::map<std::string, std::string>;

// Header names are matched exactly, including case, so a test must spell them as the exporter asks
// for them.
Response Get(Exporter& e, const std::string& target, const Headers& headers = {}) {
  return e.Handle("GET", target, [&](std::string_view name) -> std::optional<std::string> {
    auto it = headers.find(std::string(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
  });
}

TEST(ExporterTest, Pages) {
  darvsim::Identity id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Settings s;
  s.probe = {200, 2};
  Exporter e(s, ByAddressOnly());
  // The order of the rows matters: /metrics expects the three successful probes above it to be
  // counted already. The percent-encoded row replaces the first digit by %31, which is "1", so the
  // device's address must begin with 1.
  struct Case {
    std::string target;
    int status;
    std::string contains;
  } cases[] = {
      {"/probe?target=" + Ip(id.address), 200, "darv_up 1\n"},
      {"/probe?module=x&target=" + Ip(id.address), 200, "darv_up 1\n"},
      {"/probe?target=%31" + Ip(id.address).substr(1), 200, "darv_up 1\n"},  // percent-encoded
      {"/probe", 400, "target"},
      {"/probe?target=", 400, "target"},
      {"/probe?target=no%0Aaddress", 400, "no\\x0aaddress"},  // echoed escaped
      {"/metrics", 200, "darv_exporter_probes_total{result=\"success\"} 3\n"},
      {"/", 200, "/probe?target="},
      {"/nothing", 404, ""},
  };
  for (const Case& c : cases) {
    Response r = Get(e, c.target);
    SCOPED_TRACE(c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.contains), std::string::npos) << r.body;
    if (r.status == 200 && c.target.rfind("/probe", 0) == 0) {
      EXPECT_EQ(r.contentType, kTextFormat);
    }
  }
  EXPECT_EQ(e.Handle("POST", "/metrics", [](std::string_view) { return std::nullopt; }).status, 405);
  const std::string m = Get(e, "/metrics").body;
  // The three are the missing, the empty and the malformed target. None of them started a probe,
  // so the duration count below stays at 3 as well.
  EXPECT_EQ(SampleValue(m, "darv_exporter_requests_total{path=\"/probe\",code=\"400\"}"), 3) << m;
  EXPECT_EQ(SampleValue(m, "darv_exporter_probe_duration_seconds_count"), 3);
  EXPECT_EQ(SampleValue(m, "darv_exporter_queries_total{result=\"success\"}"), 3 * QueriesPerProbe());
  EXPECT_EQ(PromtoolProblems(m), "") << m;
}

TEST(ExporterTest, ScrapeTimeoutHeaderBoundsTheProbe) {
  darvsim::Identity id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Silence(*device);
  Settings s;
  s.probe = {5000, 3};  // alone, 15 s
  Exporter e(s, ByAddressOnly());
  // Two values show that the time follows the header: "1" must take between 0.4 and 3 s, "2"
  // between 1.4 and 4 s.
  for (const char* header : {"1", "2"}) {
    const auto start = Clock::now();
    Response r = Get(e, "/probe?target=" + Ip(id.address), {{"X-Prometheus-Scrape-Timeout-Seconds", header}});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("darv_up 0\n"), std::string::npos);
    // 0.5 s less than the header says, for the answer's way back; the
    // upper margin is for a loaded machine (unbounded, the waits are 15 s).
    EXPECT_GT(seconds, std::strtod(header, nullptr) - 0.5 - 0.1) << header;
    EXPECT_LT(seconds, std::strtod(header, nullptr) + 2.0) << header;
  }
}

TEST(ExporterTest, ProbesBeyondTheLimitWaitWithinTheirDeadline) {
  darvsim::Identity id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Silence(*device);
  Settings s;
  s.maxProbes = 1;
  s.probe = {5000, 1};
  Exporter e(s, ByAddressOnly());
  // The async policy forces a thread of its own; a deferred call would not run until first.get(),
  // and the slot would never be seen taken. The header of 2.5 leaves this probe 2 s, well short of
  // its 5 s wait.
  auto first = std::async(std::launch::async, [&] {
    return Get(e, "/probe?target=" + Ip(id.address), {{"X-Prometheus-Scrape-Timeout-Seconds", "2.5"}});
  });
  // The second starts while the first holds the only slot.
  for (int i = 0; i < 2000 && SampleValue(Get(e, "/metrics").body, "darv_exporter_probes_in_flight") != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto start = Clock::now();
  // Its deadline passes while the first still runs.
  Response second = Get(e, "/probe?target=" + Ip(id.address), {{"X-Prometheus-Scrape-Timeout-Seconds", "1"}});
  // The second request has 0.5 s. The limit of 1.8 s lies below the first probe's 2 s, so waiting
  // for the slot to come free would fail here.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.8);
  EXPECT_NE(second.body.find("darv_up 0\n"), std::string::npos);
  // The first probe must have finished before the counters are read, or its failure might not be
  // counted yet.
  first.get();
  const std::string m = Get(e, "/metrics").body;
  // A request that never got a slot counts as overload and not as failure, so each result stands
  // at one.
  EXPECT_EQ(SampleValue(m, "darv_exporter_probes_total{result=\"overload\"}"), 1) << m;
  EXPECT_EQ(SampleValue(m, "darv_exporter_probes_total{result=\"failure\"}"), 1) << m;
}

}  // namespace
}  // namespace darvctl::exporter
