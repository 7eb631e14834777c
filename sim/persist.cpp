#include "sim/persist.h"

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

Json StateToJson(const State& s) {
  Json j = Json::object();
  (void)s;
  return j;
}

void StateFromJson(const Json& j, State& s) {
  (void)j;
  (void)s;
}

}  // namespace

bool ReadStateFile(const std::string& path, std::vector<SavedDevice>* devices, std::string* error) {
  devices->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;  // nothing saved yet
  std::stringstream text;
  text << in.rdbuf();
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
    if (saved.address == 0) continue;
    if (d.contains("password") && d["password"].is_string()) {
      saved.password = d["password"].get<std::string>();
      saved.hasPassword = true;
    }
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
    Json state = Json::parse(d.stateJson.empty() ? "{}" : d.stateJson, nullptr, false);
    j["state"] = state.is_discarded() ? Json::object() : state;
    list.push_back(std::move(j));
  }
  doc["devices"] = list;
  std::string temporary = path + ".new";
  {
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
  auto lock = device.LockState();
  return StateToJson(device.state()).dump();
}

bool LoadState(Device& device, const std::string& text, std::string* error) {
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
