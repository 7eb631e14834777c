#include "probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "model.h"

namespace darvctl::exporter {
namespace {

namespace model = darv::model;

// Query permits shared by every probe of the process; a probe waits for one
// no longer than its deadline.
class Permits {
 public:
  bool Acquire(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_until(lock, deadline, [this] { return free_ > 0; })) return false;
    --free_;
    return true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++free_;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int free_ = kQueriesAtOnce;
};

Permits& QueryPermits() {
  static Permits permits;
  return permits;
}

// dsc_Attach and dsc_Detach run one at a time.
std::mutex g_tableMutex;

// Failures after which the device is not asked again in this probe: it did
// not answer, or the host could not reach it.
bool NoAnswer(int code) { return code == DSC_ETIMEOUT || code == DSC_ENET || code == DSC_EABORT; }

// How a key's record becomes samples: one gauge per numeric field, or one
// info series (value 1) with every field as a label, for values that name
// what the device is (versions, texts, device-defined bytes).
enum class Form { kGauges, kInfo };

struct DeviceStep {
  const char* key;
  const char* metric;
  Form form;
  const char* help;
};

// The device keys, one query each, after the record and the name.
constexpr DeviceStep kDeviceSteps[] = {
    {"kernel.info", "darv_kernel_info", Form::kInfo,
     "Kernel information as the device reports it; the values are labelled by their place."},
    {"ap.info", "darv_ap_info", Form::kInfo,
     "User application information as the device reports it; the values are labelled by their place."},
    {"ap.status", "darv_ap_status", Form::kGauges, "User application status, the device's value."},
    {"environment-mode", "darv_environment_mode", Form::kGauges, "Environment mode, the device's value."},
    {"phy.status", "darv_phy_status", Form::kGauges,
     "Ethernet physical layer status: the device's values by their place (field)."},
};

using PortRead = int (*)(int handle, std::uint8_t* entries);

struct PortStep {
  const char* key;
  const char* metric;
  Form form;
  const char* help;
  std::size_t entry;
  PortRead read;
};

// The port tables, one port-0 query each, after the port names.
const PortStep kPortSteps[] = {
    {"serial.line-status", "darv_serial_line_status", Form::kGauges,
     "Line status byte of the port, the device's value.", 1,
     [](int h, std::uint8_t* e) { return dsc_GetSerialLineStatus(h, 0, e); }},
    {"serial.data-count", "darv_serial_data", Form::kGauges,
     "The port's four data counters as the device reports them, by their place (field).", sizeof(SerialDataCountEntry),
     [](int h, std::uint8_t* e) { return dsc_GetSerialDataCount(h, 0, reinterpret_cast<SerialDataCountEntry*>(e)); }},
    {"ppp.status", "darv_ppp_status_info", Form::kInfo, "PPP status of the port: 12 device-defined bytes, as hex.",
     sizeof(PPPStatusEntry),
     [](int h, std::uint8_t* e) { return dsc_GetPPPStatus(h, 0, reinterpret_cast<PPPStatusEntry*>(e)); }},
    {"ppp.statistics", "darv_ppp_statistics_info", Form::kInfo,
     "PPP statistics of the port: 16 device-defined bytes, as hex.", sizeof(PPPStatisticEntry),
     [](int h, std::uint8_t* e) { return dsc_GetPPPStatistic(h, 0, reinterpret_cast<PPPStatisticEntry*>(e)); }},
};

constexpr int kFixedQueries = 3;  // the record, the name, the port names

std::string Hex8(std::uint32_t v) { return fmt::format("0x{:08x}", v); }
std::string Hex4(std::uint32_t v) { return fmt::format("0x{:04x}", v); }

// A field's value as label text: device texts escaped, everything else in
// the model's JSON form (numbers, hex of device-defined bytes).
std::string FieldText(const model::Field& f, const model::Json& v) {
  if (f.type == model::Type::kText) {
    std::optional<std::string> bytes = model::TextFromJson(v);
    return DeviceText(bytes ? *bytes : std::string());
  }
  if (v.is_string()) return DeviceText(v.get<std::string>());
  return model::Dump(v);
}

std::optional<double> FieldNumber(const model::Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  return std::nullopt;
}

// Adds the samples of one record (a device key's, or one port's entry).
void AddRecord(const model::Key& k, Form form, const char* metric, const Labels& base, const std::uint8_t* record,
               Exposition* out) {
  model::Json decoded = model::Decode(k, record);
  if (form == Form::kInfo) {
    Labels labels = base;
    for (const model::Field& f : k.fields) {
      const model::Json& v = k.scalar() ? decoded : decoded[f.name];
      labels.push_back({k.scalar() ? "value" : SanitizeName(f.name), FieldText(f, v)});
    }
    out->Sample(metric, labels, 1);
    return;
  }
  for (const model::Field& f : k.fields) {
    std::optional<double> n = FieldNumber(k.scalar() ? decoded : decoded[f.name]);
    if (!n) continue;
    Labels labels = base;
    if (!k.scalar()) labels.push_back({"field", f.name});
    out->Sample(metric, labels, *n);
  }
}

class Handle {
 public:
  explicit Handle(const DSINFO& record) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    if (dsc_Attach(&record, &handle_) != DSC_OK) handle_ = -1;
  }
  ~Handle() {
    if (handle_ < 0) return;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    dsc_Detach(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int get() const { return handle_; }

 private:
  int handle_ = -1;
};

class Run {
 public:
  Run(int handle, Clock::time_point deadline, const ProbeSettings& settings, Exposition* out)
      : handle_(handle), deadline_(deadline), settings_(settings), out_(out) {
    out_->Family("darv_probe_query_success", MetricType::kGauge,
                 "Whether the device answered the probe's query of this key with success.");
  }

  // Runs one query under a permit, its waits shortened to the deadline; the
  // library's result code. A query that cannot start in time counts as
  // unanswered.
  template <class F>
  int Query(const char* key, F&& call) {
    if (stopped_) return DSC_ETIMEOUT;
    int code = DSC_ETIMEOUT;
    bool sent = false;
    if (QueryPermits().Acquire(deadline_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      const int retries = std::max(settings_.retries, 1);
      const long long wait = std::min<long long>(settings_.timeoutMs, left / retries);
      if (wait >= 1) {
        dsc_LibSetTimeout(handle_, static_cast<int>(wait), retries);
        code = call(handle_);
        sent = true;
      }
      QueryPermits().Release();
    }
    if (sent) {
      ++outcome.queries;
      if (code != DSC_OK) ++outcome.failed;
    }
    if (NoAnswer(code)) {
      stopped_ = true;
      if (outcome.error.empty()) outcome.error = fmt::format("{}: {}", key, model::ResultText(code));
    }
    out_->Sample("darv_probe_query_success", {{"key", key}}, code == DSC_OK ? 1 : 0);
    return code;
  }

  bool stopped() const { return stopped_; }
  ProbeOutcome outcome;

 private:
  int handle_;
  Clock::time_point deadline_;
  const ProbeSettings& settings_;
  Exposition* out_;
  bool stopped_ = false;
};

}  // namespace

void FinishProbe(const ProbeOutcome& o, Clock::time_point start, Exposition* out) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  out->Family("darv_up", MetricType::kGauge,
              "1 when the device answered every query of the probe (a refusal is an answer), else 0.");
  out->Sample("darv_up", {}, o.up ? 1 : 0);
  out->Family("darv_probe_duration_seconds", MetricType::kGauge, "How long the probe took.");
  out->Sample("darv_probe_duration_seconds", {}, seconds);
  out->Family("darv_probe_queries", MetricType::kGauge, "Queries the probe sent to the device.");
  out->Sample("darv_probe_queries", {}, o.queries);
}

QueryPermit::QueryPermit(Clock::time_point deadline) : held_(QueryPermits().Acquire(deadline)) {}

QueryPermit::~QueryPermit() {
  if (held_) QueryPermits().Release();
}

int QueriesPerProbe() {
  return kFixedQueries + static_cast<int>(std::size(kDeviceSteps)) + static_cast<int>(std::size(kPortSteps));
}

ProbeOutcome Probe(const DSINFO& given, const std::optional<std::array<std::uint8_t, 6>>& mac, Clock::time_point start,
                   Clock::time_point deadline, const ProbeSettings& settings, Exposition* out) {
  // darv_up and the duration lead the output, the device's families follow.
  Exposition device;
  Handle handle(given);
  if (handle.get() < 0) {
    ProbeOutcome o;
    o.error = "all device handles are in use";
    FinishProbe(o, start, out);
    return o;
  }
  Run run(handle.get(), deadline, settings, &device);

  DSINFO record = given;
  if (run.Query("record", [&](int h) { return dsc_GetDSINFO(h, &record); }) != DSC_OK) {
    if (run.outcome.error.empty()) run.outcome.error = "the device's record was refused";
    FinishProbe(run.outcome, start, out);
    out->Append(device);
    return run.outcome;
  }
  if (mac && std::memcmp(record.macAddress, mac->data(), 6) != 0) {
    run.outcome.error = "another device answers at this address";
    FinishProbe(run.outcome, start, out);
    out->Append(device);
    return run.outcome;
  }

  // Identity: the record and the name.
  std::string name;
  if (const model::Key* k = model::FindKey("name")) {
    model::Record rec(k->size, 0);
    if (run.Query("name", [&](int h) { return k->read(h, 0, k->defaultSelector, rec.data()); }) == DSC_OK) {
      std::optional<std::string> bytes = model::TextFromJson(model::Decode(*k, rec.data()));
      name = bytes.value_or("");
    }
  }
  device.Family("darv_device_info", MetricType::kGauge,
                "What the device is: its address, Ethernet address, product and model codes and name.");
  device.Sample("darv_device_info",
                {{"address", model::AddressText(record.targetAddress)},
                 {"mac", model::MacText(record.macAddress)},
                 {"product", Hex8(record.productCode)},
                 {"model", Hex4(record.modelCode)},
                 {"name", DeviceText(name)}},
                1);

  for (const DeviceStep& s : kDeviceSteps) {
    const model::Key* k = model::FindKey(s.key);
    if (!k || !k->readable()) continue;
    model::Record rec(k->size, 0);
    if (run.Query(s.key, [&](int h) { return k->read(h, 0, k->defaultSelector, rec.data()); }) != DSC_OK) continue;
    device.Family(s.metric, MetricType::kGauge, s.help);
    AddRecord(*k, s.form, s.metric, {}, rec.data(), &device);
  }

  // The ports: the names' port-0 query fills one entry per port the device
  // reports and leaves the rest, and a filled entry ends in a zero byte.
  int ports = 0;
  SerialPortNameEntry names[DSC_MAX_PORTS];
  std::memset(names, 0xFF, sizeof names);
  if (run.Query("serial.name", [&](int h) { return dsc_GetSerialPortName(h, 0, names); }) == DSC_OK) {
    while (ports < DSC_MAX_PORTS && names[ports].name[DSC_PORT_NAME_FIELD - 1] == '\0') ++ports;
    device.Family("darv_port_info", MetricType::kGauge, "A serial port the device reports, with its name.");
    for (int p = 0; p < ports; ++p) {
      const char* n = names[p].name;
      device.Sample("darv_port_info", {{"port", std::to_string(p + 1)}, {"name", DeviceText({n, std::strlen(n)})}}, 1);
    }
  }
  for (const PortStep& s : kPortSteps) {
    const model::Key* k = model::FindKey(s.key);
    if (ports == 0 || !k || k->size != s.entry) continue;
    std::vector<std::uint8_t> entries(s.entry * DSC_MAX_PORTS, 0);
    if (run.Query(s.key, [&](int h) { return s.read(h, entries.data()); }) != DSC_OK) continue;
    device.Family(s.metric, MetricType::kGauge, s.help);
    for (int p = 0; p < ports; ++p) {
      AddRecord(*k, s.form, s.metric, {{"port", std::to_string(p + 1)}}, entries.data() + s.entry * p, &device);
    }
  }

  run.outcome.up = !run.stopped();
  FinishProbe(run.outcome, start, out);
  out->Append(device);
  return run.outcome;
}

}  // namespace darvctl::exporter
