/*
 * Converts a device's state to JSON text and back, and keeps the texts of several devices in one
 * file. SaveState produces the text that a SavedDevice carries into WriteStateFile; ReadStateFile
 * hands it back for LoadState to apply. In between, Saver and Loader are passed to shared Visit
 * functions, so a field's key is written once for both directions. Loading works on top of the
 * values already in the state: a missing or unfitting entry changes nothing. SaveState and
 * LoadState hold the device's lock while they touch its state.
 */
#include "sim/persist.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/state.h"

namespace darvsim {
namespace {

using Json = nlohmann::ordered_json;

// Takes `key` into `out` when present and of a fitting type; anything else
// keeps the default.
template <class T>
void Take(const Json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end()) return;
  try {
    out = it->template get<T>();
  } catch (const Json::exception&) {
  }
}

// Values to JSON and back. Byte blocks travel as hexadecimal text; a value
// of the wrong type or size keeps the default.
template <class T>
Json ToJson(const T& v) {
  return v;
}
// Overload resolution prefers this to the list version below because it is more specialised, so
// bytes 0D 5A become "0d5a" and not a list of numbers.
template <std::size_t N>
Json ToJson(const std::array<std::uint8_t, N>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}
template <class T, std::size_t N>
Json ToJson(const std::array<T, N>& values) {
  Json list = Json::array();
  // The call picks an overload per element. The byte version must be declared above this one,
  // since argument-dependent lookup would not find it for a std::array of plain bytes.
  for (const T& v : values) list.push_back(ToJson(v));
  return list;
}

template <class T>
void FromJson(const Json& j, T& out) {
  try {
    out = j.get<T>();
  } catch (const Json::exception&) {
  }
}
template <std::size_t N>
void FromJson(const Json& j, std::array<std::uint8_t, N>& out) {
  // Length and digits are both checked before the first byte is written, so the array is replaced
  // as a whole or not at all. The digit check also means stoul cannot throw.
  if (!j.is_string() || j.get<std::string>().size() != 2 * N) return;
  std::string hex = j.get<std::string>();
  if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return;
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
}
template <class T, std::size_t N>
void FromJson(const Json& j, std::array<T, N>& out) {
  // The count must match exactly, but elements are then converted one by one: a bad element keeps
  // its old value while its neighbours load.
  if (!j.is_array() || j.size() != N) return;
  for (std::size_t i = 0; i < N; ++i) FromJson(j[i], out[i]);
}

// Takes the value by non-const reference, though it only reads it, so that one Visit function fits
// both Saver and Loader.
struct Saver {
  Json& j;
  template <class T>
  void operator()(const char* key, T& value) {
    j[key] = ToJson(value);
  }
};

struct Loader {
  const Json& j;
  template <class T>
  void operator()(const char* key, T& value) {
    auto it = j.find(key);
    if (it != j.end()) FromJson(*it, value);
  }
};

// One list of every area's fields, used for saving and for loading.
template <class V>
void VisitSerialPort(V& v, SerialPort& p) {
  // These keys are the file format: renaming one makes values saved under the old name go unread.
  v("ioctl_value", p.ioctlValue);
  v("ioctl_first", p.ioctlFirst);
  v("ioctl_second", p.ioctlSecond);
  v("fifo", p.fifo);
  v("interface", p.interface);
  v("line_status", p.lineStatus);
  v("data_count", p.dataCount);
  v("name", p.name);
}

template <class V>
void VisitOpModePort(V& v, OpModePort& p) {
  v("mode", p.mode);
  v("packing", p.packing);
  v("inactivity", p.inactivity);
  v("alive", p.alive);
  v("driver", p.driver);
  v("tcp_server", p.tcpServer);
  v("tcp_client", p.tcpClient);
  v("udp", p.udp);
}

// Per-port areas: {"ports": [{...}, ...]}, port 1 first.
template <class Port, class Visit>
Json PortsToJson(std::array<Port, kMaxSerialPorts>& ports, Visit visit) {
  Json list = Json::array();
  for (Port& p : ports) {
    // The saver writes into j through a reference, so j may be moved into the list only after the
    // visit.
    Json j = Json::object();
    Saver s{j};
    visit(s, p);
    list.push_back(std::move(j));
  }
  return Json{{"ports", list}};
}

template <class Port, class Visit>
void PortsFromJson(const Json& area, std::array<Port, kMaxSerialPorts>& ports, Visit visit) {
  // The key must be known to exist before it is used: operator[] on a const JSON object does not
  // add a missing one.
  if (!area.is_object() || !area.contains("ports") || !area["ports"].is_array()) return;
  const Json& list = area["ports"];
  // Position decides the port, so an entry that is not an object skips its own port without
  // shifting the rest. Surplus entries are ignored, and ports beyond a short list keep their
  // values.
  for (std::size_t i = 0; i < list.size() && i < ports.size(); ++i) {
    if (!list[i].is_object()) continue;
    Loader l{list[i]};
    visit(l, ports[i]);
  }
}

template <class V>
void VisitIdentity(V& v, IdentityState& s) {
  v("name", s.name);
  v("watchdog", s.watchdog);
  v("debug", s.debug);
  v("console", s.console);
  v("sdk_dev_flag", s.sdkDevFlag);
  v("ap_status", s.apStatus);
  v("environment_mode", s.environmentMode);
}

template <class V>
void VisitTime(V& v, TimeState& s) {
  v("server", s.server);
  v("zone_offset", s.zoneOffset);
  v("zone_index", s.zoneIndex);
}

template <class V>
void VisitNetworkSet(V& v, NetworkSet& n) {
  // The visitors see addresses as numbers; NetworkToJson turns them into text after the visit, and
  // NetworkFromJson turns them back before it.
  v("ip", n.ip);
  v("netmask", n.netmask);
  v("gateway", n.gateway);
  v("ip_config", n.ipConfig);
  v("location_text", n.locationText);
  v("location1", n.location1);
  v("location2", n.location2);
  v("dns1", n.dns1);
  v("dns2", n.dns2);
}

template <class V>
void VisitAlerts(V& v, AlertsState& a) {
  // The port alerts and the IP filter are not visited here; StateToJson and StateFromJson handle
  // them separately under the same "alerts" object.
  v("mail_alert", a.mailAlert);
  v("alert", a.alert);
  v("ip_filter_flag", a.ipFilterFlag);
  v("mail_user", a.mailUser);
}

// Network: the settings sets by selector, and the device-wide records.
Json NetworkToJson(NetworkState& n) {
  Json sets = Json::object();
  for (auto& [selector, set] : n.sets) {
    Json j = Json::object();
    Saver s{j};
    VisitNetworkSet(s, set);
    for (const char* a : {"ip", "netmask", "gateway", "dns1", "dns2"}) j[a] = IpText(j[a].get<std::uint32_t>());
    sets[std::to_string(selector)] = j;
  }
  // The interface table, phyStatus and lastPhySelector are not saved, so loading leaves them as
  // they are.
  Json j = Json::object();
  j["sets"] = sets;
  j["snmp"] = ToJson(n.snmp);
  j["phy_mode"] = ToJson(n.phyMode);
  return j;
}

void NetworkFromJson(const Json& j, NetworkState& n) {
  if (!j.is_object()) return;
  if (j.contains("sets") && j["sets"].is_object()) {
    for (const auto& [key, value] : j["sets"].items()) {
      if (!value.is_object() || key.empty() || key.find_first_not_of("0123456789") != std::string::npos ||
          key.size() > 3) {
        continue;
      }
      // At most three digits reach this point, so stoi cannot overflow; "64" and "255" are taken,
      // "65" is skipped.
      int selector = std::stoi(key);
      if (selector > 64 && selector != 255) continue;
      // Works on a copy because the address texts are replaced by numbers before Loader reads
      // them. An address already given as a number passes through unchanged.
      Json set = value;
      for (const char* a : {"ip", "netmask", "gateway", "dns1", "dns2"}) {
        if (set.contains(a) && set[a].is_string()) {
          std::uint32_t address = Ip(set[a].get<std::string>().c_str());
          if (address != 0 || set[a] == "0.0.0.0")
            set[a] = address;
          else
            set.erase(a);
        }
      }
      Loader l{set};
      // Set() creates a selector not yet in the map with the defaults, which then stand for the
      // keys the file lacks.
      VisitNetworkSet(l, n.Set(selector));
    }
  }
  if (j.contains("snmp")) FromJson(j["snmp"], n.snmp);
  if (j.contains("phy_mode")) FromJson(j["phy_mode"], n.phyMode);
}

template <class Area, class Visit>
Json AreaToJson(Area& area, Visit visit) {
  Json j = Json::object();
  Saver s{j};
  visit(s, area);
  return j;
}

template <class Area, class Visit>
void AreaFromJson(const Json& j, Area& area, Visit visit) {
  if (!j.is_object()) return;
  Loader l{j};
  visit(l, area);
}

// Byte strings of any length as hexadecimal text.
Json BytesToJson(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t x : b) {
    hex += digits[x >> 4];
    hex += digits[x & 15];
  }
  return hex;
}

void BytesFromJson(const Json& j, Bytes& out) {
  if (!j.is_string()) return;
  std::string hex = j.get<std::string>();
  // Checked before out is cleared, so an odd length such as "0d0" or a stray character leaves the
  // old bytes in place.
  if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return;
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
}

// The log, the application's configuration and the banks written.
Json TransferToJson(TransferState& t) {
  Json banks = Json::object();
  for (auto& [number, bytes] : t.banks) banks[std::to_string(number)] = BytesToJson(bytes);
  return Json{{"log", BytesToJson(t.log)}, {"ap_config", BytesToJson(t.apConfig)}, {"banks", banks}};
}

void TransferFromJson(const Json& j, TransferState& t) {
  if (!j.is_object()) return;
  if (j.contains("log")) BytesFromJson(j["log"], t.log);
  if (j.contains("ap_config")) BytesFromJson(j["ap_config"], t.apConfig);
  if (j.contains("banks") && j["banks"].is_object()) {
    for (const auto& [key, value] : j["banks"].items()) {
      // Nine digits give at most 999999999, which fits 32 bits, so neither stoul nor the cast can
      // overflow.
      if (key.empty() || key.size() > 9 || key.find_first_not_of("0123456789") != std::string::npos) continue;
      Bytes bank;
      BytesFromJson(value, bank);
      // Text that failed to convert leaves bank empty, and the size test then drops it along with
      // banks of the wrong length. Banks the file does not name stay in the map.
      if (bank.size() == kBankBytes) t.banks[static_cast<std::uint32_t>(std::stoul(key))] = bank;
    }
  }
}

Json StateToJson(State& s) {
  Json j = Json::object();
  j["transfer"] = TransferToJson(s.transfer);
  // The lambda fixes the visitor type; the bare name of a function template could not be deduced
  // as an argument.
  j["identity"] = AreaToJson(s.identity, [](Saver& v, IdentityState& a) { VisitIdentity(v, a); });
  j["time"] = AreaToJson(s.time, [](Saver& v, TimeState& a) { VisitTime(v, a); });
  j["network"] = NetworkToJson(s.network);
  j["alerts"] = AreaToJson(s.alerts, [](Saver& v, AlertsState& a) { VisitAlerts(v, a); });
  {
    Json ports = Json::array();
    for (auto& p : s.alerts.portAlerts) ports.push_back(ToJson(p));
    Json filter = Json::array();
    for (auto& e : s.alerts.ipFilter) filter.push_back(ToJson(e));
    // Added after j["alerts"] was assigned, because that assignment would replace the object and
    // lose both lists.
    j["alerts"]["port_alerts"] = ports;
    j["alerts"]["ip_filter"] = filter;
  }
  j["serial"] = PortsToJson(s.serial.ports, [](Saver& v, SerialPort& p) { VisitSerialPort(v, p); });
  j["opmode"] = PortsToJson(s.opmode.ports, [](Saver& v, OpModePort& p) { VisitOpModePort(v, p); });
  return j;
}

// Applies each area by itself, so an unusable one does not stop the others. The caller must hold
// the device's lock.
void StateFromJson(const Json& j, State& s) {
  if (j.contains("transfer")) TransferFromJson(j["transfer"], s.transfer);
  if (j.contains("identity")) {
    AreaFromJson(j["identity"], s.identity, [](Loader& v, IdentityState& a) { VisitIdentity(v, a); });
  }
  if (j.contains("time")) AreaFromJson(j["time"], s.time, [](Loader& v, TimeState& a) { VisitTime(v, a); });
  if (j.contains("network")) NetworkFromJson(j["network"], s.network);
  if (j.contains("alerts")) {
    const Json& a = j["alerts"];
    AreaFromJson(a, s.alerts, [](Loader& v, AlertsState& x) { VisitAlerts(v, x); });
    if (a.is_object() && a.contains("port_alerts")) FromJson(a["port_alerts"], s.alerts.portAlerts);
    if (a.is_object() && a.contains("ip_filter")) FromJson(a["ip_filter"], s.alerts.ipFilter);
  }
  if (j.contains("serial")) {
    PortsFromJson(j["serial"], s.serial.ports, [](Loader& v, SerialPort& p) { VisitSerialPort(v, p); });
  }
  if (j.contains("opmode")) {
    PortsFromJson(j["opmode"], s.opmode.ports, [](Loader& v, OpModePort& p) { VisitOpModePort(v, p); });
  }
}

}  // namespace

bool ReadStateFile(const std::string& path, std::vector<SavedDevice>* devices, std::string* error) {
  devices->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;  // nothing saved yet
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, malformed text yields a discarded value, tested next. Both error
  // returns come before the loop, so the list is then empty.
  Json doc = Json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    *error = path + ": not a JSON object";
    return false;
  }
  auto list = doc.find("devices");
  if (list == doc.end()) return true;
  if (!list->is_array()) {
    *error = path + ": \"devices\" is not a list";
    return false;
  }
  for (const Json& d : *list) {
    if (!d.is_object()) continue;
    SavedDevice saved;
    std::string address;
    Take(d, "address", address);
    saved.address = Ip(address.c_str());
    // An entry without a usable address cannot be matched to a device and is skipped; the rest
    // still load.
    if (saved.address == 0) continue;
    if (d.contains("password") && d["password"].is_string()) {
      saved.password = d["password"].get<std::string>();
      saved.hasPassword = true;
    }
    // Turned back into text, so the header needs no JSON type; LoadState parses it again.
    if (d.contains("state")) saved.stateJson = d["state"].dump();
    devices->push_back(std::move(saved));
  }
  return true;
}

bool WriteStateFile(const std::string& path, const std::vector<SavedDevice>& devices, std::string* error) {
  Json doc;
  Json list = Json::array();
  for (const SavedDevice& d : devices) {
    Json j;
    j["address"] = IpText(d.address);
    if (d.hasPassword) j["password"] = d.password;
    // Parsed so that the state nests as JSON and not as a quoted string. Text that does not parse
    // is stored as an empty object, and the other devices are still written.
    Json state = Json::parse(d.stateJson.empty() ? "{}" : d.stateJson, nullptr, false);
    j["state"] = state.is_discarded() ? Json::object() : state;
    list.push_back(std::move(j));
  }
  doc["devices"] = list;
  // Next to the target, so the rename stays within one file system.
  std::string temporary = path + ".new";
  {
    // The enclosing block closes the stream before the rename, which Windows would refuse for a
    // file still open here.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << doc.dump(2) << "\n";
    if (!out) {
      *error = "cannot write " + temporary;
      return false;
    }
  }
  // Windows' rename does not replace a file: remove it there and try again.
  if (std::rename(temporary.c_str(), path.c_str()) != 0 &&
      (std::remove(path.c_str()) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0)) {
    *error = "cannot rename " + temporary + " to " + path;
    return false;
  }
  return true;
}

std::string SaveState(Device& device) {
  // Held until the text is complete, so it shows the state at one moment.
  auto lock = device.LockState();
  return StateToJson(device.state()).dump();
}

bool LoadState(Device& device, const std::string& text, std::string* error) {
  // Parsed before the lock is taken: bad text returns without touching the device, and parsing
  // does not hold up its other threads.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    *error = "the saved state is not a JSON object";
    return false;
  }
  auto lock = device.LockState();
  StateFromJson(j, device.state());
  return true;
}

}  // namespace darvsim
