// The operations every front end shares: a request of writes checked
// without a device, planned against the device (from -> to, unchanged,
// not writable) and applied with one report; secrets and their own
// operation; upgrade files checked before any device is touched.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>

#include "darv.h"
#include "model.h"

namespace darv::model {
namespace {

int SelectorFor(const Key& k, int selector) { return k.selector ? selector : DARV_MODEL_DEFAULT_SELECTOR; }

std::string Where(const Key& k, int port) { return k.perPort ? fmt::format("{} (port {})", k.name, port) : k.name; }

Json ItemJson(const Key& k, int port, const std::string& reason = "") {
  Json j{{"key", k.name}};
  if (k.perPort) j["port"] = port;
  if (!reason.empty()) j["reason"] = TextJson(reason);
  return j;
}

void CheckPortRule(const Key& k, int port) {
  if (k.perPort) {
    if (port == 0) {
      throw Error(DARV_MODEL_EPORT,
                  fmt::format("{} is a port setting: name its port (1 to {}) or every port", k.name, DSC_MAX_PORTS),
                  "port", k.name);
    }
    if (port != kEveryPort && (port < 1 || port > DSC_MAX_PORTS)) {
      throw Error(DARV_MODEL_EPORT, fmt::format("{}: port {} is outside 1 to {}", k.name, port, DSC_MAX_PORTS), "port",
                  k.name);
    }
  } else if (port != 0) {
    throw Error(DARV_MODEL_EPORT, fmt::format("{} is a device setting and takes no port", k.name), "port", k.name);
  }
}

// A write-only record has no device values to keep: every field is given.
void CheckWholeIfUnreadable(const Key& k, const Json& checked) {
  if (k.readable() || k.scalar()) return;
  for (const Field& f : k.fields) {
    if (!f.readOnly && !checked.contains(f.name)) {
      throw Error(DARV_MODEL_EVALUE, fmt::format("{} cannot be read: give every field ({} is missing)", k.name, f.name),
                  f.name, k.name);
    }
  }
}

const Field* HostField(const Key& k) {
  for (const Field& f : k.fields) {
    if (f.host) return &f;
  }
  return nullptr;
}

std::optional<std::uint32_t> AddressOf(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return ParseAddress(v.get<std::string>());
}

const WriteRequest* Find(const Request& r, std::string_view name) {
  for (const WriteRequest& w : r.writes) {
    if (w.key->name == name) return &w;
  }
  return nullptr;
}

void Wipe(Record& rec) {
  volatile std::uint8_t* p = rec.data();
  for (std::size_t i = 0; i < rec.size(); ++i) p[i] = 0;
}

}  // namespace

// ---- secrets ----

Json Redact(const Key& k, const Json& value) {
  if (!k.secret()) return value;
  if (k.scalar()) return nullptr;
  if (!value.is_object()) return value;
  Json out = value;
  for (const Field& f : k.fields) {
    if (f.secret) out.erase(f.name);
  }
  return out;
}

const Field& SecretField(const Key& k) {
  for (const Field& f : k.fields) {
    if (f.secret) return f;
  }
  throw Error(DARV_MODEL_EACCESS, fmt::format("{} holds no secret", k.name), "", k.name);
}

void CheckSecret(const Key& k, std::string_view value, bool allowEmpty) {
  const Field& f = SecretField(k);
  std::size_t most = f.block ? f.size : f.size - 1;
  if (f.max > 0) most = std::min<std::size_t>(most, static_cast<std::size_t>(f.max));
  if (value.empty() && !allowEmpty) {
    throw Error(DARV_MODEL_ESECRET,
                fmt::format("the new {} is empty; an empty one is set only when asked for explicitly", k.name), f.name,
                k.name);
  }
  if (value.size() > most) {
    throw Error(
        DARV_MODEL_EVALUE,
        fmt::format("the new {} is longer than {} characters ({} to {})", k.name, most, allowEmpty ? 0 : 1, most),
        f.name, k.name);
  }
  if (value.find('\0') != std::string_view::npos) {
    throw Error(DARV_MODEL_EVALUE, fmt::format("the new {} holds a zero byte", k.name), f.name, k.name);
  }
}

int SetSecret(const Key& k, int handle, int port, std::string_view value, bool allowEmpty) {
  CheckSecret(k, value, allowEmpty);
  CheckWriteArguments(k, port, DARV_MODEL_DEFAULT_SELECTOR);
  if (k.perPort && port == kEveryPort) {
    throw Error(DARV_MODEL_EPORT, fmt::format("{}: a secret is set one port at a time", k.name), "port", k.name);
  }
  const Field& f = SecretField(k);
  Record rec(k.size, 0);
  int rc = DSC_OK;
  if (k.readable()) {
    rc = k.read(handle, port, k.defaultSelector, rec.data());
    if (rc != DSC_OK) {
      Wipe(rec);
      return rc;
    }
  }
  std::memset(rec.data() + f.offset, 0, f.size);
  std::memcpy(rec.data() + f.offset, value.data(), value.size());
  rc = k.write(handle, port, k.defaultSelector, rec.data());
  Wipe(rec);
  return rc;
}

// ---- requests ----

Request ParseRequest(const Json& j) {
  auto bad = [](const std::string& m) { throw Error(DARV_MODEL_EDOCUMENT, m); };
  if (!j.is_object()) bad("a request is one JSON object: {\"writes\": [...]}");
  Request r;
  for (const auto& [name, v] : j.items()) {
    if (name != "writes" && name != "selector" && name != "devices") {
      bad(fmt::format("unknown member \"{}\" of a request (writes, selector, devices)", Escape(name)));
    }
  }
  if (j.contains("selector")) {
    if (!j["selector"].is_number_integer()) bad("\"selector\" is a number");
    r.selector = j["selector"].get<int>();
  }
  if (j.contains("devices")) {
    if (!j["devices"].is_number_integer() || j["devices"].get<long long>() < 1) bad("\"devices\" is a number from 1");
    r.devices = static_cast<int>(std::min<long long>(j["devices"].get<long long>(), 1 << 30));
  }
  if (!j.contains("writes") || !j["writes"].is_array()) bad("a request needs \"writes\": [{\"key\", ...}]");
  for (const Json& w : j["writes"]) {
    if (!w.is_object() || !w.contains("key") || !w["key"].is_string()) bad("each write is {\"key\": KEY, ...}");
    const std::string name = w["key"].get<std::string>();
    const Key* k = FindKey(name);
    if (!k) throw Error(DARV_MODEL_EKEY, fmt::format("no key \"{}\"", Escape(name)), "", name);
    int port = 0;
    if (w.contains("port")) {
      const Json& p = w["port"];
      if (p == "all") {
        port = kEveryPort;
      } else if (p.is_number_integer() && p.get<long long>() >= 0 && p.get<long long>() <= DSC_MAX_PORTS) {
        port = p.get<int>();
      } else {
        throw Error(DARV_MODEL_EPORT, fmt::format("{}: \"port\" is 1 to {} or \"all\"", k->name, DSC_MAX_PORTS), "port",
                    k->name);
      }
    }
    const bool hasValue = w.contains("value"), hasText = w.contains("text");
    if (hasValue == hasText) bad(fmt::format("{}: give \"value\" (JSON) or \"text\" (the text form)", k->name));
    Json value;
    if (hasText) {
      if (!w["text"].is_string()) bad(fmt::format("{}: \"text\" is a string", k->name));
      value = ParseValue(*k, w["text"].get<std::string>());
    } else {
      value = w["value"];
    }
    r.writes.push_back({k, port, std::move(value)});
  }
  return r;
}

namespace {

void CheckRequestImpl(const Request& r, bool strict) {
  for (std::size_t i = 0; i < r.writes.size(); ++i) {
    const WriteRequest& w = r.writes[i];
    const Key& k = *w.key;
    if (!k.writable()) throw Error(DARV_MODEL_EACCESS, fmt::format("{} is read only", k.name), "", k.name);
    CheckPortRule(k, w.port);
    CheckWriteArguments(k, w.port, SelectorFor(k, r.selector));
    for (std::size_t j = 0; j < i; ++j) {
      const WriteRequest& o = r.writes[j];
      if (o.key == w.key && (o.port == w.port || o.port == kEveryPort || w.port == kEveryPort)) {
        throw Error(DARV_MODEL_EVALUE, fmt::format("{} is given twice", Where(k, w.port)), "", k.name);
      }
    }
    Json checked;
    try {
      checked = Check(k, w.value, strict);
    } catch (const Error& e) {
      const std::string m = e.what();
      throw Error(e.code, m.rfind(k.name, 0) == 0 ? m : k.name + ": " + m, e.field, k.name);
    }
    CheckWholeIfUnreadable(k, checked);
    if (k.ownAddress && r.devices > 1) {
      throw Error(DARV_MODEL_EFLEET,
                  fmt::format("{}: one address for {} devices; a device's own address is written to one device at a "
                              "time",
                              k.name, r.devices),
                  "", k.name);
    }
  }
  // A host address with the netmask written beside it.
  for (const WriteRequest& w : r.writes) {
    const Field* host = HostField(*w.key);
    const WriteRequest* mask = Find(r, "netmask");
    if (!host || !mask || !strict) continue;
    std::optional<std::uint32_t> a = AddressOf(w.key->scalar() ? w.value : w.value.value(host->name, Json()));
    std::optional<std::uint32_t> m = AddressOf(mask->value);
    if (a && m) CheckHostAddress(w.key->name, *a, m);
  }
}

}  // namespace

void CheckRequest(const Request& r) { CheckRequestImpl(r, true); }

Json RequestJson(const Request& r) {
  Json writes = Json::array();
  for (const WriteRequest& w : r.writes) {
    Json j{{"key", w.key->name}};
    if (w.key->perPort) j["port"] = w.port == kEveryPort ? Json("all") : Json(w.port);
    j["value"] = Check(*w.key, w.value, false);
    writes.push_back(std::move(j));
  }
  return Json{{"writes", writes}, {"selector", r.selector}, {"devices", r.devices}};
}

namespace {

int ReadOne(const Key& k, int handle, int port, int selector, Record* rec) {
  rec->assign(k.size, 0);
  return k.read(handle, port, selector < 0 ? k.defaultSelector : selector, rec->data());
}

// The netmask a host address will have: the request's, else the device's.
int NetmaskFor(int handle, const Request& r, std::optional<std::uint32_t>* mask) {
  if (const WriteRequest* m = Find(r, "netmask")) {
    *mask = AddressOf(m->value);
    return DSC_OK;
  }
  const Key* k = FindKey("netmask");
  Record rec;
  int rc = ReadOne(*k, handle, 0, SelectorFor(*k, r.selector), &rec);
  if (rc != DSC_OK) return rc;
  std::uint32_t a;
  std::memcpy(&a, rec.data(), 4);
  *mask = a;
  return DSC_OK;
}

int PlanImpl(int handle, const Request& r, bool strict, Plan* plan) {
  CheckRequestImpl(r, strict);
  plan->changes.clear();
  plan->skipped.clear();
  plan->unchanged.clear();
  plan->notWritable.clear();
  int rc;
  // Host addresses against the netmask they will have.
  for (const WriteRequest& w : r.writes) {
    const Field* host = HostField(*w.key);
    if (!host) continue;
    std::optional<std::uint32_t> a = AddressOf(w.key->scalar() ? w.value : w.value.value(host->name, Json()));
    if (!a) continue;
    std::optional<std::uint32_t> mask;
    rc = NetmaskFor(handle, r, &mask);
    if (rc != DSC_OK) return rc;
    CheckHostAddress(w.key->name, *a, mask);
  }
  if (const WriteRequest* m = Find(r, "netmask"); m && !Find(r, "ip")) {
    // A new netmask must leave the device's own address a host's.
    const Key* ip = FindKey("ip");
    Record rec;
    rc = ReadOne(*ip, handle, 0, SelectorFor(*ip, r.selector), &rec);
    if (rc != DSC_OK) return rc;
    std::uint32_t a;
    std::memcpy(&a, rec.data(), 4);
    std::optional<std::uint32_t> mask = AddressOf(m->value);
    bool plausible = true;
    try {
      CheckHostAddress("ip", a, std::nullopt);
    } catch (const Error&) {
      plausible = false;  // no address of its own yet (0.0.0.0): nothing to keep
    }
    if (plausible && mask) CheckHostAddress("netmask", a, mask);
  }
  int ports = -1;
  // A port key asked for on more than one port is read as a table, with
  // one port-0 query; one port alone costs that port's query, whatever the
  // device does with tables.
  std::map<const Key*, int> asked;
  for (const WriteRequest& w : r.writes) {
    if (w.key->perPort) asked[w.key] += w.port == kEveryPort ? 2 : 1;
  }
  PortRecords current;
  Record rec;
  for (const WriteRequest& w : r.writes) {
    const Key& k = *w.key;
    const int selector = SelectorFor(k, r.selector);
    std::vector<int> each{w.port};
    if (k.perPort && w.port == kEveryPort) {
      if (ports < 0) {
        rc = PortCount(handle, &ports);
        if (rc != DSC_OK) return rc;
      }
      each.clear();
      for (int p = 1; p <= ports; ++p) each.push_back(p);
    }
    for (int p : each) {
      Json from;
      rec.assign(k.size, 0);
      if (k.readable()) {
        rc = k.perPort ? current.Read(k, handle, p, selector, asked[&k] > 1, &rec)
                       : ReadOne(k, handle, p, selector, &rec);
        if (rc != DSC_OK) return rc;
        from = Decode(k, rec.data());
      }
      try {
        Apply(k, w.value, rec.data());
      } catch (const Error& e) {
        const std::string m = e.what();
        throw Error(e.code, fmt::format("{}: {}", Where(k, p), m), e.field, k.name);
      }
      Json to = Decode(k, rec.data());
      if (k.readable() && from == to) {
        plan->unchanged.push_back({&k, p, ""});
        continue;
      }
      try {
        CheckWritable(k, rec.data());
      } catch (const Error& e) {
        plan->notWritable.push_back({&k, p, e.what()});
        continue;
      }
      Json asked = k.scalar() ? Json() : Check(k, w.value, false);
      plan->changes.push_back({&k, p, Redact(k, from), Redact(k, to), std::move(asked), selector});
    }
  }
  Wipe(rec);
  return DSC_OK;
}

}  // namespace

int PlanWrites(int handle, const Request& r, Plan* plan) { return PlanImpl(handle, r, true, plan); }

// Documents hold what a device holds: numbers wider than a write takes
// are planned as not writable, not refused.
int PlanDocumentWrites(int handle, const Request& r, Plan* plan) { return PlanImpl(handle, r, false, plan); }

Json PlanJson(const Plan& plan) {
  Json changes = Json::array();
  for (const Change& c : plan.changes) {
    Json j = ItemJson(*c.key, c.port);
    j["from"] = Redact(*c.key, c.from);
    j["to"] = Redact(*c.key, c.to);
    if (!c.value.is_null()) j["value"] = Redact(*c.key, c.value);
    if (c.selector != DARV_MODEL_DEFAULT_SELECTOR) j["selector"] = c.selector;
    changes.push_back(std::move(j));
  }
  Json unchanged = Json::array(), notWritable = Json::array(), skipped = Json::array();
  for (const Item& i : plan.unchanged) unchanged.push_back(ItemJson(*i.key, i.port));
  for (const Item& i : plan.notWritable) notWritable.push_back(ItemJson(*i.key, i.port, i.reason));
  for (const auto& [key, reason] : plan.skipped) skipped.push_back(Json{{"key", key}, {"reason", reason}});
  return Json{{"changes", changes}, {"unchanged", unchanged}, {"not_writable", notWritable}, {"skipped", skipped}};
}

Plan ParsePlan(const Json& j) {
  auto bad = [](const std::string& m) { throw Error(DARV_MODEL_EDOCUMENT, m); };
  if (!j.is_object() || !j.contains("changes") || !j["changes"].is_array()) bad("a plan is {\"changes\": [...]}");
  auto item = [&](const Json& e) -> std::pair<const Key*, int> {
    if (!e.is_object() || !e.contains("key") || !e["key"].is_string()) bad("each entry of a plan names its \"key\"");
    const Key* k = FindKey(e["key"].get<std::string>());
    if (!k) throw Error(DARV_MODEL_EKEY, fmt::format("no key \"{}\"", Escape(e["key"].get<std::string>())));
    int port = 0;
    if (e.contains("port")) {
      if (!e["port"].is_number_integer()) bad(fmt::format("{}: \"port\" is a number", k->name));
      port = e["port"].get<int>();
    }
    CheckPortRule(*k, port);
    if (port == kEveryPort) bad(fmt::format("{}: a plan names each port", k->name));
    return {k, port};
  };
  Plan plan;
  for (const Json& c : j["changes"]) {
    auto [k, port] = item(c);
    int selector = DARV_MODEL_DEFAULT_SELECTOR;
    if (c.contains("selector")) {
      if (!c["selector"].is_number_integer()) bad(fmt::format("{}: \"selector\" is a number", k->name));
      selector = c["selector"].get<int>();
    }
    CheckWriteArguments(*k, port, selector);
    const bool partial = c.contains("value");
    if (!partial && !c.contains("to")) bad(fmt::format("{}: a change holds \"to\"", k->name));
    Json value = Check(*k, partial ? c["value"] : c["to"], false);
    CheckWholeIfUnreadable(*k, value);
    plan.changes.push_back({k, port, c.value("from", Json()), partial ? c.value("to", Json()) : value,
                            partial ? value : Json(), selector});
  }
  for (const char* list : {"unchanged", "not_writable"}) {
    if (!j.contains(list)) continue;
    if (!j[list].is_array()) bad(fmt::format("\"{}\" is a list", list));
    for (const Json& e : j[list]) {
      auto [k, port] = item(e);
      std::string reason = e.contains("reason") && e["reason"].is_string() ? e["reason"].get<std::string>() : "";
      (std::string(list) == "unchanged" ? plan.unchanged : plan.notWritable).push_back({k, port, reason});
    }
  }
  if (j.contains("skipped") && j["skipped"].is_array()) {
    for (const Json& e : j["skipped"]) {
      if (e.is_object() && e.contains("key") && e["key"].is_string()) {
        plan.skipped.push_back({e["key"].get<std::string>(), e.value("reason", std::string())});
      }
    }
  }
  return plan;
}

// ---- applying a plan ----

bool MayHaveBeenWritten(int code) { return code == DSC_ETIMEOUT || code == DSC_ENET || code == DSC_EABORT; }

Report ApplyPlan(int handle, const Plan& plan, const WriteHook& hook) {
  Report report;
  for (const Change& c : plan.changes) report.notWritten.push_back({c.key, c.port, ""});
  report.unchanged = plan.unchanged;
  report.notWritable = plan.notWritable;
  report.skipped = plan.skipped;
  for (const Change& c : plan.changes) {
    bool sent = false;
    std::string refusal;
    int refusalCode = DSC_OK;
    auto write = [&]() -> int {
      const Json value = Redact(*c.key, c.value.is_null() ? c.to : c.value);
      try {
        CheckWriteArguments(*c.key, c.port, c.selector);
        Check(*c.key, value, false);
      } catch (const Error& e) {
        refusal = e.what();
        refusalCode = e.code;
        return e.code;
      }
      sent = true;
      try {
        return Write(*c.key, handle, c.port, c.selector, value, nullptr);
      } catch (const Error& e) {
        // The device's record changed since the plan read it into one the
        // write cannot carry.
        sent = false;
        refusal = e.what();
        refusalCode = e.code;
        return e.code;
      }
    };
    const int rc = hook ? hook(c, write) : write();
    if (rc == DSC_OK) {
      report.notWritten.erase(report.notWritten.begin());
      report.written.push_back({c.key, c.port, ""});
      continue;
    }
    report.code = rc;
    report.message = refusal.empty() ? ResultText(rc) : refusal;
    Item here = report.notWritten.front();
    if (refusalCode == DSC_OK && sent && MayHaveBeenWritten(rc)) {
      report.notWritten.erase(report.notWritten.begin());
      report.unconfirmed.push_back(here);
    }
    break;
  }
  return report;
}

Json Report::ToJson() const {
  auto list = [](const std::vector<Item>& items, bool reasons) {
    Json l = Json::array();
    for (const Item& i : items) l.push_back(ItemJson(*i.key, i.port, reasons ? i.reason : ""));
    return l;
  };
  Json skippedJson = Json::array();
  for (const auto& [key, reason] : skipped) skippedJson.push_back(Json{{"key", key}, {"reason", reason}});
  Json j{{"written", list(written, false)},
         {"unconfirmed", list(unconfirmed, false)},
         {"not_written", list(notWritten, false)},
         {"unchanged", list(unchanged, false)},
         {"not_writable", list(notWritable, true)},
         {"skipped", skippedJson},
         {"complete", complete()}};
  if (code != DSC_OK) {
    Json e{{"code", code}, {"name", ResultName(code)}, {"message", TextJson(message)}};
    const Item* at = !unconfirmed.empty() ? &unconfirmed.front() : !notWritten.empty() ? &notWritten.front() : nullptr;
    if (at) {
      e["key"] = at->key->name;
      if (at->key->perPort) e["port"] = at->port;
    }
    j["error"] = std::move(e);
  }
  return j;
}

std::string Report::Summary() const {
  auto names = [](const std::vector<Item>& items, bool reasons) {
    std::string out;
    for (const Item& i : items) {
      out += (out.empty() ? "" : ", ") + Where(*i.key, i.port);
      if (reasons && !i.reason.empty()) out += " (" + i.reason + ")";
    }
    return out.empty() ? std::string("none") : out;
  };
  std::string s = "written: " + names(written, false);
  if (!unconfirmed.empty()) s += "; unconfirmed (sent, no answer): " + names(unconfirmed, false);
  s += "; not written: " + names(notWritten, false);
  if (!notWritable.empty()) s += "; not writable: " + names(notWritable, true);
  if (!unchanged.empty()) s += "; unchanged: " + names(unchanged, false);
  return s;
}

// ---- values from people ----

Json ParseJsonOrThrow(std::string_view text, int code, const std::string& what) {
  std::string problem;
  std::optional<Json> j = ParseJson(text, &problem);
  if (!j) throw Error(code, fmt::format("{}: {}", what, problem));
  return std::move(*j);
}

Json ParseValue(const Key& k, std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first != std::string_view::npos && text[first] == '{') {
    return Check(k, ParseJsonOrThrow(text, DARV_MODEL_EVALUE, k.name));
  }
  return ParseText(k, text);
}

// ---- upgrade files ----

namespace {

std::uint32_t Le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

namespace {

void CheckKind(const std::string& kind) {
  static const char* const kKinds[] = {"firmware", "image", "application", "file"};
  if (kind != "auto" && std::find_if(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return kind == k; }) ==
                            std::end(kKinds)) {
    throw Error(DARV_MODEL_EVALUE, fmt::format("kind {}: firmware, image, application or file", Escape(kind)), "kind");
  }
}

// The rules on the bytes themselves, from the first 96 of `size`.
UpgradeFile CheckUpgradeContent(std::span<const unsigned char> head, std::uint64_t size, const std::string& kind,
                                const std::string& shown) {
  auto refuse = [&](const std::string& why) { throw Error(DARV_MODEL_EFILE, fmt::format("{} {}", shown, why)); };
  if (size == 0) refuse("is empty");
  const bool magic = head.size() >= 4 && std::memcmp(head.data(), "*FRM", 4) == 0;
  UpgradeFile out;
  out.kind = kind == "auto" ? (magic ? "image" : "firmware") : kind;
  out.bytes = size;
  if (out.kind != "image") return out;
  if (!magic || head.size() < 96 || size < 96) refuse("is not a firmware image (*FRM)");
  // Two section descriptors (kind, offset, size) at 64 and 80.
  for (int i = 0; i < 2; ++i) {
    const unsigned char* d = head.data() + 64 + 16 * i;
    const std::uint32_t sectionKind = Le32(d) & 0xFFFF, offset = Le32(d + 4), length = Le32(d + 8);
    if (sectionKind < 1 || sectionKind > 3) {
      refuse(fmt::format("has a section {} of kind {}, which no transfer takes", i + 1, sectionKind));
    }
    if (std::uint64_t{offset} + length > size) refuse(fmt::format("has a section {} that runs past its end", i + 1));
  }
  return out;
}

}  // namespace

UpgradeFile CheckUpgradeFile(const std::string& path, const std::string& kind) {
  CheckKind(kind);
  const std::string shown = Escape(path);
  auto refuse = [&](const std::string& why) { throw Error(DARV_MODEL_EFILE, fmt::format("{} {}", shown, why)); };
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) refuse("cannot be read: no such file");
  if (!std::filesystem::is_regular_file(st)) refuse("is not a regular file");
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) refuse("cannot be read");
  const auto end = in.tellg();
  if (end < 0) refuse("cannot be read");
  unsigned char header[96] = {};
  in.seekg(0);
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const auto got = static_cast<std::size_t>(in.gcount());
  return CheckUpgradeContent({header, got}, static_cast<std::uint64_t>(end), kind, shown);
}

UpgradeFile CheckUpgradeBytes(std::string_view bytes, const std::string& kind, const std::string& name) {
  CheckKind(kind);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  return CheckUpgradeContent({data, std::min<std::size_t>(bytes.size(), 96)}, bytes.size(), kind, Escape(name));
}

// ---- names ----

std::optional<std::string> DeviceNameProblem(std::string_view name) {
  const std::string shown = Escape(name.substr(0, 64));
  if (name.empty()) return std::string("a device's name is not empty");
  if (LooksLikeAddress(name)) {
    return fmt::format("{}: a device's name that reads as an address would hide the device at that address", shown);
  }
  // aa:bb:cc:dd:ee:ff, or with dashes.
  if (name.size() == 17 && name.find_first_not_of("0123456789abcdefABCDEF:-") == std::string_view::npos) {
    return fmt::format("{}: a device's name is no Ethernet address", shown);
  }
  if (name.find_first_of(",@ \t") != std::string_view::npos) {
    return fmt::format("{}: a device's name holds no comma, @, space or tab (they part lists and name groups)", shown);
  }
  return std::nullopt;
}

// ---- exports ----

Json LeftOut() {
  Json out = Json::array();
  for (const Key& k : Keys()) {
    if (!k.leftOut.empty()) out.push_back(Json{{"key", k.name}, {"reason", k.leftOut}});
  }
  return out;
}

}  // namespace darv::model
