// The commands over the settings model: keys, info, get, set, export,
// import, restart, search and watch.
#include "commands.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "fleet_ops.h"
#include "format.h"
#include "inventory.h"
#include "model.h"
#include "progress.h"
#include "terminal.h"
#include "wait.h"

namespace darvctl {
namespace {

namespace m = darv::model;
using m::Escape;

using m::RecordJson;

// A read that the device refuses leaves the key out; one that gets no
// answer ends the device's work.
bool Fatal(const DeviceError& e) {
  // Other codes, such as DSC_EINVAL, count as a refusal of that one key.
  return e.code == DSC_ETIMEOUT || e.code == DSC_EABORT || e.code == DSC_ENET || e.code == DSC_ENOLOGIN;
}

// A model error found before anything is sent is bad usage; `key` names
// the key at fault when the message does not.
template <class F>
auto Checked(F&& f, const std::string& key = "") {
  try {
    return f();
  } catch (const m::Error& e) {
    std::string message = e.what();
    if (!key.empty() && message.rfind(key, 0) != 0) message = key + ": " + message;
    throw UsageError(message);
  }
}

int Selector(const Globals& g, const m::Key& k) { return k.selector ? g.selector : -1; }

Json ReadKey(Globals& g, Session& s, const m::Key& k, int port) {
  Json v;
  std::string what = port ? fmt::format("reading {} of port {}", k.name, port) : fmt::format("reading {}", k.name);
  s.Query(what.c_str(), [&](int h) { return Checked([&] { return m::Read(k, h, port, Selector(g, k), &v); }); });
  return v;
}

Json WriteKey(Globals& g, Session& s, const m::Key& k, int port, const Json& value) {
  Json written;
  std::string what = port ? fmt::format("writing {} of port {}", k.name, port) : fmt::format("writing {}", k.name);
  s.Command(what.c_str(),
            [&](int h) { return Checked([&] { return m::Write(k, h, port, Selector(g, k), value, &written); }); });
  return written;
}

std::vector<const m::Key*> RequireKeys(const std::vector<std::string>& names) {
  std::vector<const m::Key*> keys;
  for (const std::string& n : names) {
    std::vector<const m::Key*> found = m::MatchKeys(n);
    if (found.empty()) {
      throw UsageError(fmt::format("no key \"{}\"{}; `darvctl keys` lists them", Escape(n), NearestKeys(n)));
    }
    for (const m::Key* k : found) {
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    }
  }
  return keys;
}

const char* Access(const m::Key& k) { return k.writable() ? (k.readable() ? "read-write" : "write") : "read"; }

std::string FieldsText(const m::Key& k) {
  std::string out;
  for (const m::Field& f : k.fields) {
    if (!out.empty()) out += ", ";
    out += f.name;
    std::string type = m::TypeName(f.type);
    if (f.type == m::Type::kText) type += fmt::format(" {}{}", f.size, f.block ? " block" : "");
    if (f.type == m::Type::kBytes) type += fmt::format(" {}", f.size);
    if (!f.unit.empty()) type += " " + f.unit;
    if (f.readOnly) type += " read only";
    out += " (" + type + ")";
  }
  return out;
}

// Port keys shown as columns of the port table of info.
const char* const kPortColumns[] = {"serial.name", "serial.fifo", "serial.interface", "serial.line-status",
                                    "port.op-mode"};

}  // namespace

int CmdSearch(Globals& g) {
  SearchResult result = Search(g.search);
  const m::Key* nameKey = m::FindKey("name");
  std::vector<Json> names;
  for (const DSINFO& r : result.found) {
    try {
      Session s(r, g.timing, 0);
      names.push_back(ReadKey(g, s, *nameKey, 0));
    } catch (const DeviceError& e) {
      names.push_back(nullptr);
    }
  }
  if (g.json) {
    // The one result shape: a directed search's silent target is a failed
    // entry of its own.
    Json all = Json::array();
    for (std::size_t i = 0; i < result.found.size(); ++i) {
      Json j = RecordJson(result.found[i]);
      j["name"] = names[i];
      all.push_back(Json{{"device", AddressText(result.found[i].deviceAddress)}, {"ok", true}, {"data", std::move(j)}});
    }
    for (const std::string& miss : result.missing) {
      all.push_back(
          Json{{"device", m::TextJson(miss)},
               {"ok", false},
               {"error",
                Json{{"code", DSC_ETIMEOUT}, {"name", ResultName(DSC_ETIMEOUT)}, {"message", "no device answered"}}}});
    }
    if (result.full) {
      all.push_back(
          Json{{"device", "search"},
               {"ok", false},
               {"error", Json{{"code", 0}, {"name", "DARVCTL_SEARCH_LIMIT"}, {"message", SearchLimitText()}}}});
    }
    Out(m::Dump(all, 2) + "\n");
  } else {
    Table t({"ETHERNET", "DEVICE", "TARGET", "HOST", "PRODUCT", "MODEL", "NAME"});
    for (std::size_t i = 0; i < result.found.size(); ++i) {
      const DSINFO& r = result.found[i];
      t.Add({MacText(r.macAddress), AddressText(r.deviceAddress), AddressText(r.targetAddress),
             AddressText(r.localAddress), Hex(r.productCode, 8), Hex(r.modelCode, 4),
             names[i].is_null() ? "-" : m::FormatText(*nameKey, names[i])});
    }
    Out(t.Render());
    std::fprintf(stderr, "%zu device%s found\n", result.found.size(), result.found.size() == 1 ? "" : "s");
  }
  std::fflush(stdout);
  for (const std::string& miss : result.missing) PrintError(fmt::format("{}: no device answered", miss));
  if (result.full) PrintError("search: " + SearchLimitText());
  if (AbortRequested().load()) return kExitInterrupted;
  if (result.code != DSC_OK) {
    PrintError("search: " + Describe(result.code, CallKind::kQuery, g.timing, result.system));
    return kExitDeviceFailed;
  }
  return result.missing.empty() && !result.found.empty() && !result.full ? kExitOk : kExitDeviceFailed;
}

int CmdInfo(Globals& g) {
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    const DSINFO& r = s.record();
    Json j;
    j["device"] = RecordJson(r);
    std::string text;
    Pairs id;
    id.Add("Ethernet address", MacText(r.macAddress));
    id.Add("device address", AddressText(r.deviceAddress));
    id.Add("reached at", AddressText(r.targetAddress) + ((r.flags & DSC_FLAG_DIRECT) ? " (direct)" : ""));
    id.Add("host address", AddressText(r.localAddress));
    id.Add("product code", Hex(r.productCode, 8));
    id.Add("model code", Hex(r.modelCode, 4));
    text += "device\n" + id.Render();

    std::vector<std::string> areas;
    std::map<std::string, Pairs> pairs;
    std::map<std::string, std::string> tables;
    for (const m::Key& k : m::Keys()) {
      if (k.perPort || !k.readable() || k.loginToRead) continue;
      if (!pairs.count(k.area)) areas.push_back(k.area);
      Pairs& p = pairs[k.area];
      try {
        Json v = ReadKey(g, s, k, 0);
        j[k.area][k.name] = v;
        if (k.table) {
          // One line per entry, below the area's pairs.
          tables[k.area] += fmt::format("  {}\n", k.name);
          std::string shown = m::FormatText(k, v);
          std::size_t start = 0;
          while (start < shown.size()) {
            std::size_t nl = shown.find('\n', start);
            if (nl == std::string::npos) nl = shown.size();
            tables[k.area] += "    " + shown.substr(start, nl - start) + "\n";
            start = nl + 1;
          }
          continue;
        }
        p.Add(k.name, m::FormatText(k, v));
      } catch (const DeviceError& e) {
        if (Fatal(e)) throw;
        p.Add(k.name, fmt::format("(unavailable: {})", e.what()));
      }
    }
    for (const std::string& a : areas) text += "\n" + a + "\n" + pairs[a].Render() + tables[a];

    int ports = 0;
    s.Query("counting the serial ports", [&](int h) { return m::PortCount(h, &ports); });
    if (ports > 0) {
      std::vector<std::string> header{"PORT"};
      for (const char* c : kPortColumns) header.push_back(c);
      Table t(header);
      Json list = Json::array();
      std::vector<std::vector<std::string>> rows(static_cast<std::size_t>(ports));
      for (int p = 1; p <= ports; ++p) {
        Json pj{{"port", p}};
        for (const m::Key& k : m::Keys()) {
          if (!k.perPort || !k.readable() || k.loginToRead) continue;
          try {
            pj[k.name] = ReadKey(g, s, k, p);
          } catch (const DeviceError& e) {
            if (Fatal(e)) throw;
          }
        }
        std::vector<std::string> row{std::to_string(p)};
        for (const char* c : kPortColumns) {
          row.push_back(pj.contains(c) ? m::FormatText(*m::FindKey(c), pj[c]) : "-");
        }
        t.Add(row);
        list.push_back(std::move(pj));
      }
      j["ports"] = std::move(list);
      text += "\nports\n" + t.Render("  ");
    }
    out.json = j;
    out.text = text;
  });
}

int CmdKeys(Globals& g, const std::vector<std::string>& names) {
  std::vector<const m::Key*> keys;
  if (names.empty()) {
    for (const m::Key& k : m::Keys()) keys.push_back(&k);
  } else {
    keys = RequireKeys(names);
  }
  if (g.json) {
    Json all = Json::array();
    for (const m::Key* k : keys) all.push_back(m::Describe(*k));
    Out(m::Dump(all, 2) + "\n");
    return kExitOk;
  }
  if (!names.empty()) {
    for (const m::Key* k : keys) {
      std::string scope =
          k->perPort ? fmt::format("per port (--port 1 to {}, 0 every port)", DSC_MAX_PORTS) : std::string("device");
      Out(fmt::format("{}: {}\n  area {}, {}, {}{}{}\n", k->name, k->help, k->area, scope, Access(*k),
                      k->exported ? ", exported" : "", k->selector ? ", takes --selector" : ""));
      Table t({"FIELD", "TYPE", "BOUNDS", "UNIT", "NOTE"});
      for (const m::Field& f : k->fields) {
        std::string type = m::TypeName(f.type), bounds, note = f.help;
        switch (f.type) {
          case m::Type::kText:
            type += f.block ? " (block)" : " (terminated)";
            bounds = fmt::format("at most {} bytes", f.block ? f.size : f.size - 1);
            if (f.max > 0) bounds = fmt::format("at most {} bytes", std::min<long long>(f.max, f.size - 1));
            break;
          case m::Type::kBytes:
            bounds = fmt::format("{} bytes as hex", f.size);
            break;
          case m::Type::kEnum:
          case m::Type::kFlags: {
            for (const m::Named& n : f.names) {
              bounds += (bounds.empty() ? "" : ", ") +
                        (f.type == m::Type::kEnum ? fmt::format("{} {}", n.value, n.name) : n.name);
            }
            break;
          }
          case m::Type::kInteger:
          case m::Type::kDuration:
          case m::Type::kPortNumber:
            bounds = fmt::format("{} to {}", f.min, f.max);
            type += fmt::format(" ({}{} bits)", f.isSigned ? "signed " : "", 8 * f.size);
            if (f.utcOffset) note = (note.empty() ? "" : note + "; ") + "shown as UTC+hh:mm";
            break;
          default:
            break;
        }
        if (f.readOnly) note = (note.empty() ? "" : note + "; ") + "read only";
        t.Add({f.name, type, bounds, f.unit.empty() ? "-" : f.unit, note});
      }
      Out(t.Render("  "));
    }
    return kExitOk;
  }
  Table t({"KEY", "AREA", "SCOPE", "ACCESS", "FIELDS"});
  for (const m::Key* k : keys) {
    std::string fields = FieldsText(*k);
    // A key of one field shows its type alone.
    if (k->scalar()) fields = fields.substr(k->fields.front().name.size() + 1);
    t.Add({k->name, k->area, k->perPort ? "port" : "device", Access(*k), fields});
  }
  Out(t.Render());
  Out(
      fmt::format("Records are written FIELD=VALUE,... (fields not given keep the device's values) or all "
                  "values in order;\n`darvctl keys KEY` describes one key. Port keys take --port N: 1 to {} "
                  "one port, 0 every port;\nget without --port reads every port.\n",
                  DSC_MAX_PORTS));
  return kExitOk;
}

int CmdGet(Globals& g, const std::vector<std::string>& names, std::optional<int> port) {
  std::vector<const m::Key*> keys = RequireKeys(names);
  bool anyLogin = false;
  for (const m::Key* k : keys) {
    if (!k->readable()) {
      if (keys.size() == 1 || names.size() == keys.size()) {
        throw UsageError(fmt::format("{} can only be written", k->name));
      }
    }
    if (!k->perPort && port && *port != 0 && names.size() == 1 && keys.size() == 1) {
      throw UsageError(fmt::format("{} is a device setting and takes no --port", k->name));
    }
    anyLogin = anyLogin || k->loginToRead;
  }
  std::erase_if(keys, [](const m::Key* k) { return !k->readable(); });
  const std::string* password = anyLogin ? &g.password.Get() : nullptr;
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    if (password) s.Login(*password);
    Json data = Json::object();
    Pairs pairs;
    std::string single;
    int ports = -1;
    for (const m::Key* k : keys) {
      if (!k->perPort || (port && *port != 0)) {
        Json v = ReadKey(g, s, *k, k->perPort ? *port : 0);
        data[k->name] = v;
        single = m::FormatText(*k, v) + "\n";
        pairs.Add(k->name, m::FormatText(*k, v));
        continue;
      }
      if (ports < 0) s.Query("counting the serial ports", [&](int h) { return m::PortCount(h, &ports); });
      Json list = Json::array();
      Table t({"PORT", k->name});
      for (int p = 1; p <= ports; ++p) {
        Json v = ReadKey(g, s, *k, p);
        list.push_back(Json{{"port", p}, {"value", v}});
        t.Add({std::to_string(p), m::FormatText(*k, v)});
        pairs.Add(fmt::format("{} (port {})", k->name, p), m::FormatText(*k, v));
      }
      data[k->name] = list;
      single = t.Render();
    }
    out.json = data;
    out.text = keys.size() == 1 ? single : pairs.Render("");
  });
}

namespace {

std::string Where(const m::Key& k, int port) { return k.perPort ? fmt::format("{} (port {})", k.name, port) : k.name; }

// A model refusal of a secret names the command that changes it.
std::string SecretHint(const m::Error& e) {
  if (e.code != DARV_MODEL_ESECRET) return "";
  if (e.key == "password") return " (darvctl password DEVICE)";
  if (e.key == "private-key") return " (darvctl private-key DEVICE --file FILE)";
  return fmt::format(" (darvctl secret DEVICE {}{})", e.key, e.key == "ppp.config" ? " --port N" : "");
}

// The lines of a plan for people: from -> to, unchanged, not writable.
std::string PlanText(const m::Plan& plan) {
  std::string text;
  for (const auto& [key, reason] : plan.skipped) text += fmt::format("{}: not written: {}\n", key, reason);
  for (const m::Change& c : plan.changes) {
    text += fmt::format("{}: {} -> {}\n", Where(*c.key, c.port),
                        c.from.is_null() ? std::string("(write only)") : m::FormatText(*c.key, c.from),
                        m::FormatText(*c.key, c.to));
  }
  for (const m::Item& i : plan.notWritable) {
    text += fmt::format("{}: not writable: {}\n", Where(*i.key, i.port), i.reason);
  }
  for (const m::Item& i : plan.unchanged) text += fmt::format("{}: unchanged\n", Where(*i.key, i.port));
  return text;
}

// Plans on the device (queries only); a model refusal that needs the
// device's values (a host address against its netmask) fails the device.
template <class F>
m::Plan MakeDevicePlan(Session& s, F&& plan) {
  m::Plan p;
  s.Query("reading the settings", [&](int h) {
    try {
      return plan(h, &p);
    } catch (const m::Error& e) {
      throw DeviceError(0, e.what());
    }
  });
  return p;
}

// A plan printed (dry run) or applied with the model's report; a report that
// is not complete fails the device, saying what was and was not written.
void ApplyOrShow(Session& s, const m::Plan& plan, bool dryRun, const std::string* password, Outcome& out) {
  std::string text = PlanText(plan);
  Json planJson = m::PlanJson(plan);
  const std::size_t n = plan.changes.size();
  if (dryRun) {
    planJson["dry_run"] = true;
    out.json = planJson;
    out.text = text + fmt::format("dry run: {} change{} not written (dry run: nothing sent)\n", n, n == 1 ? "" : "s");
    out.detail = fmt::format("{} difference{} (dry run)", n, n == 1 ? "" : "s");
    if (!plan.notWritable.empty()) {
      // As the real run ends: the rest would be written, these not.
      std::string items;
      for (const m::Item& i : plan.notWritable) items += (items.empty() ? "" : ", ") + Where(*i.key, i.port);
      throw DeviceError(DARV_MODEL_EACCESS, fmt::format("not writable: {} (dry run: nothing sent)", items));
    }
    return;
  }
  m::Report report;
  if (n > 0) {
    s.Login(*password);
    std::string failure, system;
    report = m::ApplyPlan(s.handle(), plan, [&](const m::Change& c, const std::function<int()>& write) {
      if (AbortRequested().load()) return DSC_EABORT;  // not sent
      const std::string what = fmt::format("writing {}", Where(*c.key, c.port));
      const auto start = std::chrono::steady_clock::now();
      std::string sys;
      const int code = CallKeepingSystemError(write, &sys);
      s.Trace(what.c_str(), code, start);
      if (code != DSC_OK && code > -100) {
        failure = what + ": " +
                  (code == DSC_EABORT || AbortRequested().load() ? std::string("aborted")
                                                                 : Describe(code, CallKind::kCommand, s.timing(), sys));
        system = sys;
      }
      return code;
    });
    if (report.code != DSC_OK && failure.empty()) failure = report.message;
    Json j = report.ToJson();
    j["changes"] = planJson["changes"];
    out.json = j;
    if (report.code != DSC_OK) {
      throw DeviceError(report.code, fmt::format("{}; {}", failure, report.Summary()), system);
    }
  } else {
    report = m::ApplyPlan(s.handle(), plan);
    Json j = report.ToJson();
    j["changes"] = planJson["changes"];
    out.json = j;
  }
  if (!report.notWritable.empty()) {
    out.text = text;
    throw DeviceError(DARV_MODEL_EACCESS, fmt::format("{} of {} change{} written; {}", report.written.size(), n,
                                                      n == 1 ? "" : "s", report.Summary()));
  }
  if (n == 0) {
    out.text = text + "no differences\n";
    out.detail = "no differences";
    return;
  }
  out.text = text + fmt::format("{} change{} written\n", n, n == 1 ? "" : "s");
  out.detail = fmt::format("{} written", n);
}

}  // namespace

int CmdSet(Globals& g, const std::vector<std::pair<std::string, std::string>>& assignments, std::optional<int> port,
           const std::string& what) {
  m::Request request;
  request.selector = g.selector;
  request.devices = static_cast<int>(NamedDevices(g));
  bool anyPortKey = false;
  for (const auto& [name, text] : assignments) {
    const m::Key* k = m::FindKey(name);
    if (!k) {
      throw UsageError(fmt::format("no key \"{}\"{}; `darvctl keys` lists them", Escape(name), NearestKeys(name)));
    }
    if (!k->writable()) throw UsageError(fmt::format("{} is read only", k->name));
    anyPortKey = anyPortKey || k->perPort;
    if (k->perPort && !port) {
      throw UsageError(
          fmt::format("{} is a port setting: give --port N (1 to {}, or 0 for every port)", k->name, DSC_MAX_PORTS));
    }
    const int p = k->perPort ? (*port == 0 ? m::kEveryPort : *port) : 0;
    Json value = Checked([&] { return m::ParseValue(*k, text); }, k->name);
    request.writes.push_back({k, p, std::move(value)});
  }
  // --port belongs to the port keys; with none of them it is a mistake.
  if (port && !anyPortKey) {
    throw UsageError(fmt::format("{} is a device setting and takes no --port", request.writes.front().key->name));
  }
  // Everything the model can refuse without a device, before anything is
  // sent, the same for a dry run and a real run.
  try {
    m::CheckRequest(request);
  } catch (const m::Error& e) {
    throw UsageError(std::string(e.what()) + SecretHint(e));
  }
  ConfirmFleetWrite(g, what);
  const bool dryRun = g.dryRun;
  const std::string* password = dryRun ? nullptr : &g.password.Get();
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    m::Plan plan = MakeDevicePlan(s, [&](int h, m::Plan* p) { return m::PlanWrites(h, request, p); });
    ApplyOrShow(s, plan, dryRun, password, out);
  });
}

int CmdExport(Globals& g) {
  // Several devices give one JSON list, as --json does for one.
  if (NamedDevices(g) > 1) g.json = true;
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    Json doc;
    const DSINFO record = s.record();
    s.Query("reading the settings", [&](int h) { return m::Export(h, &record, &doc); });
    out.json = doc;
    out.text = m::Dump(doc, 2) + "\n";  // the settings document itself, for import
  });
}

namespace {

Json ReadJson(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(fmt::format("cannot read {}", path));
  std::stringstream buffer;
  buffer << in.rdbuf();
  // Within the model's bounds: no document can exhaust the stack.
  std::string problem;
  std::optional<Json> j = m::ParseJson(buffer.str(), &problem);
  if (!j) throw UsageError(fmt::format("{}: {}", Escape(path), problem));
  return std::move(*j);
}

m::Document ParseOrRefuse(const Json& j, const std::string& path) {
  try {
    return m::ParseDocument(j);
  } catch (const m::Error& e) {
    throw UsageError(fmt::format("{}: {}", path, e.what()));
  }
}

// A settings document, or darvctl's --json output of one device's export.
m::Document ReadDocument(const std::string& path) {
  Json j = ReadJson(path);
  if (j.is_array()) {
    if (j.size() != 1 || !j[0].is_object() || !j[0].contains("data")) {
      throw UsageError(fmt::format("{}: a list of export results holds exactly one device", path));
    }
    j = j[0]["data"];
  }
  try {
    return m::ParseDocument(j);
  } catch (const m::Error& e) {
    throw UsageError(fmt::format("{}: {}", path, e.what()));
  }
}

}  // namespace

int CmdImport(Globals& g, const std::string& file, bool dryRun, bool withAddress, const std::string& from) {
  if (withAddress && NamedDevices(g) > 1) {
    throw UsageError("--with-address gives every device the file's address: name one DEVICE only");
  }
  // Every value is checked before anything is sent. A fleet file gives
  // each device its own section, found by its Ethernet address, or the
  // section of --from to every device named.
  std::optional<std::map<std::string, Json>> sections = FleetSections(ReadJson(file), file);
  std::map<std::string, m::Document> fleet;
  m::Document single;
  if (sections) {
    for (const auto& [mac, doc] : *sections) fleet.emplace(mac, ParseOrRefuse(doc, fmt::format("{} ({})", file, mac)));
    if (withAddress) throw UsageError("--with-address takes a file of one device, not a fleet file");
    if (!from.empty()) {
      const std::string mac = NormalEthernet(from);
      if (mac.empty()) throw UsageError(fmt::format("--from {}: not an Ethernet address", Escape(from)));
      auto it = fleet.find(mac);
      if (it == fleet.end()) throw UsageError(fmt::format("{} has no section for {}", file, mac));
      if (g.devices.empty() && !g.all) throw UsageError("--from restores onto the DEVICE named: name one");
      single = it->second;
      sections.reset();
    } else if (g.devices.empty() && !g.all) {
      for (const auto& [mac, doc] : fleet) g.devices.push_back(mac);
    }
  } else {
    if (!from.empty()) throw UsageError("--from picks a device's section of a fleet file");
    single = ReadDocument(file);
  }
  if (!dryRun) ConfirmFleetWrite(g, "import " + file);
  const std::string* password = dryRun ? nullptr : &g.password.Get();
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    const DSINFO record = s.record();
    const m::Document* chosen = &single;
    if (sections) {
      auto it = fleet.find(m::MacText(record.macAddress));
      if (it == fleet.end()) {
        throw DeviceError(0, fmt::format("{} has no section for {}", file, m::MacText(record.macAddress)));
      }
      chosen = &it->second;
    }
    const m::Document& wanted = *chosen;
    m::Plan plan =
        MakeDevicePlan(s, [&](int h, m::Plan* p) { return m::MakePlan(h, &record, wanted, withAddress, p); });
    ApplyOrShow(s, plan, dryRun, password, out);
  });
}

int CmdRestart(Globals& g, bool save, int waitSeconds) {
  const m::Key& k = *m::FindKey("restart");
  Json mode = save ? "save-and-restart" : "restart";
  const std::string& password = g.password.Get();
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    s.Login(password);
    WriteKey(g, s, k, 0, mode);
    if (waitSeconds > 0) WaitForDevice(s, waitSeconds);
    out.json = Json{{"restart", mode}};
    out.text = save ? "configuration saved, restarting\n" : "restarting\n";
    out.detail = save ? "saved and restarting" : "restarting";
  });
}

namespace {

// When a report arrived: UTC, ISO 8601 with milliseconds.
std::string ReportTime() {
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{now - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), time.subseconds().count());
}

}  // namespace

int CmdWatch(Globals& g, const std::string& addressText, int port, int count, int seconds) {
  std::optional<std::uint32_t> address = ParseAddress(addressText);
  if (!address) throw UsageError(fmt::format("--address {}: not an IPv4 address", Escape(addressText)));
  int listener = -1;
  std::string system;
  int code = CallKeepingSystemError([&] { return dsc_IPLocationStart(&listener, *address, port); }, &system);
  if (code != DSC_OK) {
    PrintError(fmt::format("cannot listen on {}:{}: {}", addressText, port,
                           Describe(code, CallKind::kNone, g.timing, system)));
    return kExitDeviceFailed;
  }
  SetQuietOnClosedOutput();
  std::fprintf(stderr, "listening on %s:%d for IP location reports\n", addressText.c_str(), port);
  std::fflush(stderr);
  using Clock = std::chrono::steady_clock;
  Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  int reports = 0, rc = kExitOk;
  while (!AbortRequested().load() && (count == 0 || reports < count) && (seconds == 0 || Clock::now() < end)) {
    // The record is not cleared by the library: an item a report lacks
    // must show as absent, not as the previous report's.
    IPLocationReport r;
    std::memset(&r, 0, sizeof r);
    code = CallKeepingSystemError([&] { return dsc_IPLocationPoll(listener, &r); }, &system);
    if (code == DSC_EFAIL) {
      // Nothing waiting (or no report): wake for the next datagram, and at
      // least every 20 ms for Ctrl-C and the deadline.
      WaitReadable(listener, 20);
      continue;
    }
    if (code != DSC_OK) {
      PrintError("listener: " + Describe(code, CallKind::kNone, g.timing, system));
      rc = kExitDeviceFailed;
      break;
    }
    ++reports;
    const std::string when = ReportTime();
    Json j{{"time", when}};
    j.update(m::ReportJson(r));
    std::string line = g.json ? m::Dump(j)
                              : fmt::format("{} {} {} netmask {} product {} model {} value {} text \"{}\"", when,
                                            j["mac"].get<std::string>(), j["address"].get<std::string>(),
                                            j["netmask"].get<std::string>(), j["product"].get<std::string>(),
                                            j["model"].get<std::string>(), j["value"].get<int>(),
                                            Escape(FieldText(r.item1Text, sizeof r.item1Text), "\""));
    Out(line + "\n");
    // A reader that went away ends the watch, quietly.
    if (!OutputFailure().empty()) break;
  }
  dsc_IPLocationEnd(listener);
  if (AbortRequested().load()) return kExitInterrupted;
  return rc;
}

}  // namespace darvctl
