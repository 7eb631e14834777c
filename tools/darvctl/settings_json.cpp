/*
 * Turns a device's settings into JSON and a settings file back into writes. Export walks the key
 * table and reads each eligible key through the session. On the way back, ReadSettingsFile parses
 * the text and ParseSettings resolves and checks every name and value without a session, so a bad
 * file fails before the device is contacted. Differences then reads the device and keeps the
 * values that differ, and Apply writes those. Key pointers into the table link these steps.
 */
#include "settings_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "errors.h"
#include "format.h"

namespace darvctl {

Json ExportSettings(Session& s) {
  const DSINFO& r = s.record();
  Json doc;
  doc["device"] = Json{{"mac", MacText(r.macAddress)},
                       {"address", AddressText(r.deviceAddress)},
                       {"product", Hex(r.productCode, 8)},
                       {"model", Hex(r.modelCode, 4)}};
  // Starts as an object rather than null, so that an export with no eligible keys still passes the
  // object check in ParseSettings.
  Json settings = Json::object();
  for (const Key& k : Keys()) {
    // Keys without a setter are left out because WritableKey would refuse them on import; keys
    // whose read needs a login are left out too.
    if (k.scope != Scope::kDevice || !k.setting || !k.get || !k.set || k.getNeedsLogin) continue;
    settings[k.name] = k.get(s, kNoPort);
  }
  doc["settings"] = settings;
  int ports = PortCount(s);
  Json list = Json::array();
  for (int p = 1; p <= ports; ++p) {
    Json entry;
    entry["port"] = p;
    for (const Key& k : Keys()) {
      if (k.scope != Scope::kPort || !k.setting || !k.get || !k.set || k.getNeedsLogin) continue;
      entry[k.name] = k.get(s, p);
    }
    list.push_back(entry);
  }
  doc["ports"] = list;
  return doc;
}

namespace {

// The scope check keeps a port key out of "settings" and a device key out of a port entry, where
// its setter would get the wrong kind of port argument.
const Key& WritableKey(const std::string& name, Scope scope) {
  const Key* k = FindKey(name);
  if (k == nullptr) throw UsageError(fmt::format("unknown key \"{}\"", name));
  if (!k->set || !k->setting) throw UsageError(fmt::format("{} cannot be imported", name));
  if (k->checkSet) k->checkSet();
  if (k->scope != scope) {
    throw UsageError(fmt::format("{} is a {} key", name, k->scope == Scope::kPort ? "port" : "device"));
  }
  return *k;
}

Json Checked(const Key& k, const Json& v, const std::string& where) {
  try {
    return k.codec.fromJson(v);
  } catch (const UsageError& e) {
    throw UsageError(fmt::format("{}{}: {} (wanted: {})", k.name, where, e.what(), k.codec.form));
  }
}

// The subtraction is defined only for a pointer into the vector that Keys() returns, so that table
// must stay in place while any Wanted refers to it.
std::size_t Position(const Key* k) {
  const std::vector<Key>& all = Keys();
  return static_cast<std::size_t>(k - all.data());
}

}  // namespace

SettingsFile ParseSettings(const Json& doc) {
  if (!doc.is_object()) throw UsageError("a settings file holds one JSON object");
  for (const auto& [name, v] : doc.items()) {
    if (name != "device" && name != "settings" && name != "ports") {
      throw UsageError(fmt::format("unknown section \"{}\" (device, settings, ports)", name));
    }
  }
  SettingsFile file;
  // A missing or non-text mac is no error; file.mac just stays empty.
  if (doc.contains("device") && doc["device"].is_object() && doc["device"].contains("mac") &&
      doc["device"]["mac"].is_string()) {
    file.mac = doc["device"]["mac"].get<std::string>();
  }
  if (doc.contains("settings")) {
    const Json& settings = doc["settings"];
    if (!settings.is_object()) throw UsageError("\"settings\" must be an object");
    for (const auto& [name, v] : settings.items()) {
      const Key& k = WritableKey(name, Scope::kDevice);
      file.values.push_back(Wanted{&k, kNoPort, Checked(k, v, "")});
    }
  }
  if (doc.contains("ports")) {
    const Json& ports = doc["ports"];
    if (!ports.is_array()) throw UsageError("\"ports\" must be a list");
    std::vector<int> seen;
    for (const Json& entry : ports) {
      if (!entry.is_object() || !entry.contains("port") || !entry["port"].is_number_integer()) {
        throw UsageError("every entry of \"ports\" needs a \"port\" number");
      }
      int port = entry["port"].get<int>();
      if (port < 1 || port > 16) throw UsageError(fmt::format("port {}: ports are 1 to 16", port));
      // A repeated port could carry two values for one key, and both would end up in the list to
      // write.
      if (std::find(seen.begin(), seen.end(), port) != seen.end()) {
        throw UsageError(fmt::format("port {} is listed twice", port));
      }
      seen.push_back(port);
      for (const auto& [name, v] : entry.items()) {
        if (name == "port") continue;
        const Key& k = WritableKey(name, Scope::kPort);
        file.values.push_back(Wanted{&k, port, Checked(k, v, fmt::format(" (port {})", port))});
      }
    }
  }
  // Puts values in table order whatever the order in the file: (4, port 2), (3, port 5), (4, port
  // 1) becomes (3, 5), (4, 1), (4, 2).
  std::stable_sort(file.values.begin(), file.values.end(), [](const Wanted& a, const Wanted& b) {
    return std::make_pair(Position(a.key), a.port) < std::make_pair(Position(b.key), b.port);
  });
  return file;
}

SettingsFile ReadSettingsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(fmt::format("cannot read {}", path));
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, a syntax error comes back as a discarded value, tested next.
  Json doc = Json::parse(text.str(), nullptr, false);
  if (doc.is_discarded()) throw UsageError(fmt::format("{} is not valid JSON", path));
  try {
    return ParseSettings(doc);
  } catch (const UsageError& e) {
    throw UsageError(fmt::format("{}: {}", path, e.what()));
  }
}

std::vector<Change> Differences(Session& s, const SettingsFile& file, bool withAddress,
                                std::vector<std::string>* notes) {
  std::vector<Change> changes;
  // Compares text exactly, so the file's mac must be spelled the way MacText writes it.
  bool sameDevice = file.mac == MacText(s.record().macAddress);
  for (const Wanted& w : file.values) {
    if (w.key->ownAddress && !sameDevice && !withAddress) {
      notes->push_back(fmt::format("{}: not copied from another device (--with-address copies it)", w.key->name));
      continue;
    }
    // The getter and the codec's fromJson must yield the same JSON form, since the number 1 and
    // the text "1" would count as a change.
    Json current = w.key->get(s, w.port);
    if (current != w.value) changes.push_back(Change{w, current});
  }
  return changes;
}

std::string DescribeChange(const Change& c) {
  const Key& k = *c.wanted.key;
  std::string where = c.wanted.port == kNoPort ? "" : fmt::format(" (port {})", c.wanted.port);
  return fmt::format("{}{}: {} -> {}", k.name, where, k.codec.format(c.current), k.codec.format(c.wanted.value));
}

// Goes through the list twice, keeping its order within each pass: with only A marked writeLast,
// A, B, C is written as B, C, A. An exception from a setter ends both passes, and the changes
// before it stay written.
void Apply(Session& s, const std::vector<Change>& changes) {
  for (int pass = 0; pass < 2; ++pass) {
    for (const Change& c : changes) {
      if (c.wanted.key->writeLast == (pass == 1)) c.wanted.key->set(s, c.wanted.port, c.wanted.value);
    }
  }
}

}  // namespace darvctl
