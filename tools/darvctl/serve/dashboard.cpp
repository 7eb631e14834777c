/*
 * Answers the web page's requests about a table of devices: search, settings, logs, upgrades and
 * location reports. A request finds its device with Find, takes its busy lock, opens a session and
 * turns failures into an ApiError with a status and a JSON body. Upgrades outlive their request:
 * StartUpgrade registers a job, a thread runs RunJob over its rows, and JobProgress feeds the
 * library's callbacks into them. mutex_ guards the table, the password and the jobs, g_slotMutex
 * the slots and the rows' progress, reportMutex_ the reports. Locks nest in the order busy,
 * mutex_, g_slotMutex.
 */
#include "dashboard.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../format.h"
#include "../parallel.h"
#include "../progress.h"
#include "../wait.h"
#include "model.h"
#include "system.h"

namespace darvctl::serve {
namespace mdl = darv::model;

// Writes through a volatile pointer because a compiler may drop plain stores to memory that is not
// read again. clear() comes last, as the loop needs the size.
void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

bool IsSecret(const std::string& key, const std::string& field) {
  // The model's own flag.
  const mdl::Key* k = mdl::FindKey(key);
  const mdl::Field* f = k != nullptr ? k->FindField(field) : nullptr;
  return f != nullptr && f->secret;
}

Json PageModel() {
  // Sets `secret` on each described field by the same test that Withhold uses, so the page and the
  // replies agree on what is held back.
  Json all = mdl::DescribeAll();
  for (Json& k : all) {
    for (Json& f : k["fields"]) f["secret"] = IsSecret(k["key"].get<std::string>(), f["name"].get<std::string>());
  }
  return all;
}

namespace {
// A key's value without its secret fields (each replaced by nothing: the
// page shows an empty input that only writes).
void Withhold(const mdl::Key& k, Json& value, Json* withheld) {
  // Marks the key even when the record lacks the field: the mark says that the key has a secret
  // field, not that one is set. An empty list has no record to strip and leaves no mark.
  auto strip = [&](Json& record) {
    for (const mdl::Field& f : k.fields) {
      if (!IsSecret(k.name, f.name)) continue;
      if (record.is_object() && record.contains(f.name)) record.erase(f.name);
      (*withheld)[k.name] = true;
    }
  };
  if (k.scalar()) {
    if (IsSecret(k.name, k.fields[0].name)) {
      // A scalar key's value is the secret itself, so the key stays in the reply with null.
      value = nullptr;
      (*withheld)[k.name] = true;
    }
    return;
  }
  if (value.is_array()) {
    for (Json& e : value) strip(e);
  } else {
    strip(value);
  }
}
}  // namespace

void Signal::Bump() {
  {
    // The version changes under the mutex, so a waiter cannot test it and then miss the
    // notification. Notifying after the unlock lets the woken thread take the mutex at once.
    std::lock_guard<std::mutex> lock(mutex_);
    ++version_;
  }
  cv_.notify_all();
}

// Returns at once if the version has already moved on, so a Bump between two waits is not lost.
// With `seen` 4, a result of 4 means that the time ran out, and 5 that one Bump came.
std::uint64_t Signal::Wait(std::uint64_t seen, int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return version_ != seen; });
  return version_;
}

std::uint64_t Signal::version() {
  std::lock_guard<std::mutex> lock(mutex_);
  return version_;
}

namespace {

Json ErrorJson(int code, const std::string& message) {
  return Json{{"code", code}, {"name", mdl::ResultName(code)}, {"message", message}};
}

[[noreturn]] void Fail(int status, int code, const std::string& message) {
  throw ApiError(status, ErrorJson(code, message));
}

// A device's failure: the library's code in words.
[[noreturn]] void DeviceFailed(const DeviceError& e) { Fail(502, e.code, e.what()); }

// The fault lies in what the request supplied, hence 400, where a device's failure gives 502.
[[noreturn]] void ModelFailed(const mdl::Error& e) { throw ApiError(400, e.ToJson()); }

// A settings document from the page, or the model's 400.
mdl::Document Parsed(const Json& document) {
  try {
    return mdl::ParseDocument(document);
  } catch (const mdl::Error& e) {
    ModelFailed(e);
  }
}

// Wall-clock time for the timestamps in replies; the clock can be set, so it does not suit
// measuring intervals.
long long NowMs() {
  using Clock = std::chrono::system_clock;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Codes after which more calls to the same device would most likely just wait again; the loops
// over keys stop asking on them.
bool Gone(int code) { return code == DSC_ETIMEOUT || code == DSC_ENET; }

struct UpgradeKind {
  const char* name;
  int(DARV_CALL* call)(int, const char*);
};

// The same kinds and the same image check as `darvctl upgrade`.
const UpgradeKind kKinds[] = {
    {"firmware", dsc_Upgrade},
    {"image", dsc_UpgradeAPKernel},
    {"application", dsc_UpgradeAP},
    {"file", dsc_UpgradeFile},
};

// The library's progress callback carries one int: the number of a slot
// that points at the row being upgraded.
struct Slot {
  // Null marks a free slot, which TakeSlot hands out again.
  UpgradeRow* row = nullptr;
  Signal* signal = nullptr;
  std::function<void()> changed;  // publishes the row
};
std::mutex g_slotMutex;
std::vector<Slot> g_slots;

// Takes the lowest free slot or adds one: with 0 and 2 in use out of three, the next is 1. The row
// and the signal are borrowed and must live until FreeSlot.
int TakeSlot(UpgradeRow* row, Signal* signal, std::function<void()> changed) {
  std::lock_guard<std::mutex> lock(g_slotMutex);
  for (std::size_t i = 0; i < g_slots.size(); ++i) {
    if (g_slots[i].row == nullptr) {
      g_slots[i] = {row, signal, std::move(changed)};
      return static_cast<int>(i);
    }
  }
  g_slots.push_back({row, signal, std::move(changed)});
  return static_cast<int>(g_slots.size() - 1);
}

void FreeSlot(int slot) {
  std::lock_guard<std::mutex> lock(g_slotMutex);
  // Emptied, not erased, because erasing would shift the numbers that other running transfers
  // carry. A callback with a freed number finds a null row and lets the library go on.
  g_slots[static_cast<std::size_t>(slot)] = {};
}

int DARV_CALL JobProgress(int, int phase, int percent, int slot) {
  // Held through the publishing call too, so the row cannot change or lose its slot meanwhile.
  // `changed` must therefore not lock g_slotMutex itself.
  std::lock_guard<std::mutex> lock(g_slotMutex);
  if (slot < 0 || static_cast<std::size_t>(slot) >= g_slots.size() || g_slots[slot].row == nullptr) return 1;
  UpgradeRow& row = *g_slots[slot].row;
  if (phase == DSC_PHASE_DATA || phase == DSC_PHASE_PROCESS) {
    // Two phases, each its own percent: the transfer, then the device's
    // processing of what it received.
    std::string state = phase == DSC_PHASE_DATA ? "sending" : "processing";
    int& p = phase == DSC_PHASE_DATA ? row.sent : row.processed;
    percent = std::clamp(percent, 0, 100);
    // The library reports 100 when the processing wait ends, verdict or
    // not: only a device's success makes the processing complete.
    if (phase == DSC_PHASE_PROCESS) percent = std::min(percent, 99);
    // Repeated reports end here, so watchers wake only for a visible change. With processing
    // capped at 99, a report of 100 after one of 99 changes nothing.
    if (state != row.state || percent != p) {
      // Processing follows the transfer, so sending is complete even if its last report was below
      // 100.
      if (phase == DSC_PHASE_PROCESS) row.sent = 100;
      row.state = state;
      p = percent;
      g_slots[slot].signal->Bump();
      if (g_slots[slot].changed) g_slots[slot].changed();
    }
  }
  // Evaluated for other phases as well, so an abort takes effect at the next callback of whatever
  // kind.
  return row.abort.load() || AbortRequested().load() ? 0 : 1;
}

// Reads a key as mdl::Read gives it, a port key with the port count already
// read (mdl::Read would ask the device for it once more per key).
int ReadKey(const mdl::Key& k, int handle, int ports, Json* out) {
  if (!k.perPort) return mdl::Read(k, handle, 0, DARV_MODEL_DEFAULT_SELECTOR, out);
  return mdl::ReadEveryPortEntries(k, handle, ports, DARV_MODEL_DEFAULT_SELECTOR, out);
}

}  // namespace

Dashboard::Dashboard(Options options) : options_(std::move(options)) {
  if (options_.locationPort > 0) {
    std::optional<std::uint32_t> address = ParseAddress(options_.locationAddress);
    if (!address) throw UsageError("--location: not an IPv4 address");
    int code = dsc_IPLocationStart(&listener_, *address, options_.locationPort);
    if (code != DSC_OK) {
      listener_ = -1;
      throw UsageError(fmt::format("cannot listen for IP location reports on {}:{}: {}", options_.locationAddress,
                                   options_.locationPort, Describe(code, CallKind::kNone, options_.timing)));
    }
    // Started last: Listen reads listener_ from its first turn, and a throw above leaves no thread
    // to join.
    listenThread_ = std::thread([this] { Listen(); });
  }
}

Dashboard::~Dashboard() {
  // The order matters. Stop ends the loop and raises the abort flags, the listening thread is
  // joined before its listener is ended, and the workers are joined without mutex_, which they
  // need in order to finish. The password goes last, when no worker can copy it any more.
  Stop();
  if (listenThread_.joinable()) listenThread_.join();
  if (listener_ >= 0) dsc_IPLocationEnd(listener_);
  for (auto& [id, job] : jobs_) {
    if (job->worker.joinable()) job->worker.join();
  }
  Wipe(password_);
}

// Raises flags and wakes waiters but joins nothing. A running transfer ends at its next progress
// callback, and a row not yet begun is skipped.
void Dashboard::Stop() {
  stop_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, job] : jobs_) {
    for (auto& row : job->rows) row->abort = true;
    job->changed.Bump();
  }
  reportSignal_.Bump();
}

Json Dashboard::Session() {
  std::lock_guard<std::mutex> lock(mutex_);
  Json location = nullptr;
  if (listener_ >= 0) location = Json{{"address", options_.locationAddress}, {"port", options_.locationPort}};
  // The page learns whether a password is held, not what it is.
  return Json{{"password", !password_.empty()}, {"location", location}, {"directed", !options_.to.empty()}};
}

void Dashboard::SetPassword(const std::string& password) {
  // Checked before the old password is wiped, so a refused one leaves it in place.
  if (password.empty() || password.size() > 15) Fail(400, DSC_EINVAL, "the password has 1 to 15 characters");
  std::lock_guard<std::mutex> lock(mutex_);
  Wipe(password_);
  password_ = password;
}

void Dashboard::ForgetPassword() {
  std::lock_guard<std::mutex> lock(mutex_);
  Wipe(password_);
}

std::string Dashboard::Password() {
  std::lock_guard<std::mutex> lock(mutex_);
  // With ownPasswords an empty result is allowed and goes on to Login as it is; otherwise the
  // request ends here with 409.
  if (password_.empty() && !options_.ownPasswords) Fail(409, DSC_ENOLOGIN, "give the devices' password first");
  return password_;
}

Json Dashboard::Devices(bool refresh) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (refresh || !searched_) {
    // The search waits on the network, so it runs without mutex_ and on a copy of the settings,
    // while other requests go on.
    lock.unlock();
    SearchSettings settings = options_.search;
    settings.to = options_.to;
    // The devices the command line or the inventory names, resolved as
    // every darvctl command does; else those the search finds.
    std::vector<Target> targets;
    SearchResult result;
    try {
      if (!options_.devices.empty()) {
        targets = ResolveTargets(options_.devices, false, settings);
      } else {
        result = Search(settings);
      }
    } catch (const UsageError& e) {
      Fail(400, DSC_EINVAL, e.what());
    } catch (const DeviceError& e) {
      DeviceFailed(e);
    }
    lock.lock();
    // Devices are marked as not found rather than removed: other threads may hold references to
    // them, and the page keeps its order. Those that answered are marked again below.
    for (auto& [id, d] : devices_) d->found = false;
    auto keep = [&](const std::string& id) -> Device& {
      auto& slot = devices_[id];
      if (!slot) {
        // Held by pointer, so the Device, with its busy lock, stays at one address while the table
        // grows.
        slot = std::make_unique<Device>();
        slot->id = id;
        order_.push_back(id);
      }
      return *slot;
    };
    for (const DSINFO& r : result.found) {
      Device& d = keep(AddressText(r.targetAddress));
      d.record = r;
      d.found = true;
    }
    for (const std::string& m : result.missing) keep(m);
    // A target that could not be resolved keeps `found` false and carries its error into its row.
    // `refresh` says that the record must still be read from the device.
    for (const Target& t : targets) {
      Device& d = keep(t.label);
      d.error = t.error;
      if (t.error.empty()) {
        d.record = t.record;
        d.refresh = t.refresh;
        d.found = true;
      }
    }
    searched_ = true;
    searchFull_ = result.full;
  }
  // A copy made under mutex_, so the parallel part does not read fields that another search is
  // changing. The device itself is shared for its id, its busy lock and writing back a refreshed
  // record.
  struct Entry {
    Device* device;
    DSINFO record;
    bool found;
    bool refresh;
    std::string error;
  };
  std::vector<Entry> list;
  for (const std::string& id : order_) {
    Device* d = devices_[id].get();
    list.push_back({d, d->record, d->found, d->refresh, d->error});
  }
  lock.unlock();

  Json rows = Json::array();
  // One place per device: each worker writes only its own index, so this needs no lock, and the
  // rows keep the table's order however the reads finish.
  std::vector<Json> out(list.size());
  std::set<std::string> upgrading;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    upgrading = upgrading_;
  }
  // The name read is what says a device is reachable now.
  Parallel(list.size(), options_.workers, [&](std::size_t i) {
    Device& d = *list[i].device;
    Json row{{"id", d.id}};
    auto inventory = options_.inventory.find(d.id);
    // An inventory entry is looked up by the device's id first, then by the text of its MAC
    // address.
    if (inventory == options_.inventory.end()) inventory = options_.inventory.find(MacText(list[i].record.macAddress));
    if (inventory != options_.inventory.end()) {
      row["inventory"] = mdl::TextJson(inventory->second.first);
      Json groups = Json::array();
      for (const std::string& g : inventory->second.second) groups.push_back(mdl::TextJson(g));
      row["groups"] = groups;
    }
    if (upgrading.count(d.id) != 0) {
      // Its upgrade holds the device: say so rather than wait for it.
      DSINFO r = list[i].record;
      row["mac"] = MacText(r.macAddress);
      row["address"] = AddressText(r.deviceAddress);
      row["target"] = AddressText(r.targetAddress);
      row["product"] = Hex(r.productCode, 8);
      row["model"] = Hex(r.modelCode, 4);
      row["reachable"] = true;
      row["state"] = "busy";
      row["detail"] = "an upgrade is running";
      out[i] = std::move(row);
      return;
    }
    if (!list[i].found) {
      row["reachable"] = false;
      row["state"] = "unreachable";
      row["detail"] = list[i].error.empty() ? "no device answered the search" : list[i].error;
      out[i] = std::move(row);
      return;
    }
    DSINFO r = list[i].record;
    auto describe = [&] {
      row["mac"] = MacText(r.macAddress);
      row["address"] = AddressText(r.deviceAddress);
      row["target"] = AddressText(r.targetAddress);
      row["product"] = Hex(r.productCode, 8);
      row["model"] = Hex(r.modelCode, 4);
      // A login to it sends the password itself: the page says so first.
      row["password_in_clear"] = darvctl::SendsPasswordInClear(r);
    };
    try {
      // Waits one second, not the 30 of Hold, so a device in use shows as busy instead of holding
      // up the whole table.
      std::unique_lock<std::timed_mutex> busy(d.busy, std::chrono::seconds(1));
      if (!busy) {
        describe();
        row["reachable"] = true;
        row["state"] = "busy";
        row["detail"] = "busy";
      } else {
        darvctl::Session s(r, options_.timing, 0, d.id);
        if (list[i].refresh) {
          // Named by its address only: the record comes from the device.
          s.Refresh();
          r = s.record();
          // Kept for later requests, which then need no refresh. mutex_ is taken here inside the
          // busy lock, so no code may wait for a busy lock while it holds mutex_.
          std::lock_guard<std::mutex> lock(mutex_);
          d.record = r;
          d.refresh = false;
        }
        describe();
        Json name;
        int code = mdl::Read(*mdl::FindKey("name"), s.handle(), 0, DARV_MODEL_DEFAULT_SELECTOR, &name);
        if (code != DSC_OK) {
          throw DeviceError(code, "reading the name: " + Describe(code, CallKind::kQuery, s.timing()));
        }
        row["name"] = name;
        row["reachable"] = true;
        row["state"] = "reachable";
      }
    } catch (const DeviceError& e) {
      // Where a refresh was due, either describe has already run or the record is still unread and
      // has nothing to show.
      if (!list[i].refresh) describe();
      row["reachable"] = false;
      row["state"] = "failed";
      row["detail"] = e.what();
    }
    out[i] = std::move(row);
  });
  for (Json& j : out) rows.push_back(std::move(j));
  return rows;
}

bool Dashboard::SearchFull() {
  std::lock_guard<std::mutex> lock(mutex_);
  return searchFull_;
}

// Copies the record under mutex_, since a later search may overwrite it, and returns the device
// for its busy lock. A device that the last search missed is refused like an unknown one.
Dashboard::Device& Dashboard::Find(const std::string& id, DSINFO* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(id);
  if (it == devices_.end() || !it->second->found) Fail(404, DSC_EINVAL, "no such device in the table: search again");
  if (record) *record = it->second->record;
  return *it->second;
}

Json Dashboard::Check(const Json& request) {
  // The tests run from left to right, so the members are looked up only in an object.
  if (!request.is_object() || !request.contains("key") || !request["key"].is_string() || !request.contains("value")) {
    Fail(400, DARV_MODEL_EDOCUMENT, "give {\"key\": ..., \"value\": ...}");
  }
  const mdl::Key* key = mdl::FindKey(request["key"].get<std::string>());
  if (key == nullptr) Fail(400, DARV_MODEL_EKEY, "no such key");
  try {
    return Json{{"key", key->name}, {"value", mdl::Check(*key, request["value"])}};
  } catch (const mdl::Error& e) {
    ModelFailed(e);
  }
}

namespace {

// Holds the device for one exchange; requests wait their turn for a while.
std::unique_lock<std::timed_mutex> Hold(std::timed_mutex& busy) {
  // Callers must not hold mutex_ here: the holder of the device may need it before it can let go.
  std::unique_lock<std::timed_mutex> lock(busy, std::chrono::seconds(30));
  if (!lock) Fail(409, DSC_EINVAL, "the device is busy (an upgrade is running)");
  return lock;
}

}  // namespace

// Reports on each readable key by itself, so one that fails does not hide the others. A missing
// password costs only the keys that need a login, where Apply refuses the whole request.
Json Dashboard::Settings(const std::string& id, const std::string& area) {
  DSINFO record;
  Device& d = Find(id, &record);
  std::vector<const mdl::Key*> keys;
  bool known = false;
  for (const mdl::Key& k : mdl::Keys()) {
    // Counts unreadable keys too, so an area with nothing to read gives an empty reply and not a
    // 404.
    known = known || k.area == area;
    if (k.area == area && k.readable()) keys.push_back(&k);
  }
  if (!known) Fail(404, DARV_MODEL_EKEY, "no such area");
  std::string password;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    password = password_;
  }
  auto busy = Hold(d.busy);
  Json values = Json::object(), errors = Json::object(), withheld = Json::object();
  std::size_t done = 0;
  // Every key of the area ends in the values or in the errors.
  auto rest = [&](const std::string& why) {
    // A break leaves `done` on the key where the device was lost. With ten keys and a break at 3,
    // key 3 keeps its own error and keys 4 to 9 get this one.
    for (std::size_t i = done; i < keys.size(); ++i) {
      if (!values.contains(keys[i]->name) && !errors.contains(keys[i]->name)) {
        errors[keys[i]->name] = ErrorJson(DSC_ETIMEOUT, why);
      }
    }
  };
  int ports = 0;
  try {
    darvctl::Session s(record, options_.timing, 0, d.id);
    bool anyPort = false;
    for (const mdl::Key* k : keys) anyPort = anyPort || k->perPort;
    // The count costs a query of its own, so it is read once, and only if the area has a port key.
    if (anyPort) {
      int code = mdl::PortCount(s.handle(), &ports);
      if (code != DSC_OK) s.Check(code, "reading the port count", CallKind::kQuery);
    }
    for (; done < keys.size(); ++done) {
      const mdl::Key* k = keys[done];
      if (k->loginToRead) {
        if (password.empty() && !options_.ownPasswords) {
          errors[k->name] = ErrorJson(DSC_ENOLOGIN, "give the devices' password to read it");
          continue;
        }
        try {
          s.Login(password);
        } catch (const DeviceError& e) {
          errors[k->name] = ErrorJson(e.code, e.what());
          if (Gone(e.code)) break;
          continue;
        }
      }
      Json v;
      int code = ReadKey(*k, s.handle(), ports, &v);
      if (code == DSC_OK) {
        // Must come before the value enters the reply, as nothing later strips it.
        Withhold(*k, v, &withheld);
        values[k->name] = std::move(v);
      } else {
        errors[k->name] =
            ErrorJson(code, Describe(code, k->loginToRead ? CallKind::kCommand : CallKind::kQuery, options_.timing));
        if (Gone(code)) break;  // the device is gone: no use waiting for each of the rest
      }
    }
    if (done < keys.size()) {
      rest(fmt::format("not read: the device stopped answering at {}", keys[done]->name));
    }
    Wipe(password);
    return Json{{"device", id},     {"area", area},     {"ports", ports},
                {"values", values}, {"errors", errors}, {"withheld", withheld}};
  } catch (const DeviceError& e) {
    Wipe(password);
    // With nothing read yet, the whole request fails with 502. Later failures return what was
    // read, with the reason on each key still open.
    if (ports == 0 && done == 0) DeviceFailed(e);
    rest(fmt::format("not read: {}", e.what()));
    return Json{{"device", id},     {"area", area},     {"ports", ports},
                {"values", values}, {"errors", errors}, {"withheld", withheld}};
  }
}

// Works out the changes with the same MakePlan call as Apply, but neither logs in nor writes. The
// document is parsed before the device is held, so a bad one fails without a wait.
Json Dashboard::Plan(const std::string& id, const Json& document, bool withAddress) {
  DSINFO record;
  Device& d = Find(id, &record);
  mdl::Document doc = Parsed(document);
  auto busy = Hold(d.busy);
  try {
    darvctl::Session s(record, options_.timing, 0, d.id);
    mdl::Plan plan;
    int code = mdl::MakePlan(s.handle(), &record, doc, withAddress, &plan);
    if (code != DSC_OK) s.Check(code, "reading the device", CallKind::kQuery);
    return mdl::PlanJson(plan);
  } catch (const mdl::Error& e) {
    ModelFailed(e);
  } catch (const DeviceError& e) {
    DeviceFailed(e);
  }
}

// Makes the plan afresh, so the changes rest on what the device holds now and not on what the page
// last showed. Each planned change gets an outcome, in the plan's order, whether it was written,
// failed or not tried.
Json Dashboard::Apply(const std::string& id, const Json& document, bool withAddress) {
  DSINFO record;
  Device& d = Find(id, &record);
  mdl::Document doc = Parsed(document);
  // Asked for before Hold, so a missing password is reported without waiting for a busy device.
  std::string password = Password();
  auto busy = Hold(d.busy);
  Json outcomes = Json::array();
  try {
    darvctl::Session s(record, options_.timing, 0, d.id);
    mdl::Plan plan;
    int code = mdl::MakePlan(s.handle(), &record, doc, withAddress, &plan);
    if (code != DSC_OK) s.Check(code, "reading the device", CallKind::kQuery);
    // A device that already matches the document needs no login.
    if (!plan.changes.empty()) s.Login(password);
    Wipe(password);
    bool gone = false;
    for (const mdl::Change& c : plan.changes) {
      Json o{{"key", c.key->name}, {"port", c.port}, {"from", c.from}, {"to", c.to}};
      if (gone) {
        o["ok"] = false;
        o["error"] = ErrorJson(0, "not written: an earlier write lost the device");
      } else {
        Json written;
        try {
          code = mdl::Write(*c.key, s.handle(), c.port, DARV_MODEL_DEFAULT_SELECTOR, c.to, &written);
        } catch (const mdl::Error& e) {
          // The model threw before giving a code. Its own error is kept, `gone` stays false, and
          // the next changes are still tried.
          code = e.code;
          o["error"] = e.ToJson();
        }
        o["ok"] = code == DSC_OK;
        if (code == DSC_OK) {
          o["written"] = written;
        } else if (!o.contains("error")) {
          o["error"] = ErrorJson(code, Describe(code, CallKind::kCommand, options_.timing));
          // DSC_ENOLOGIN counts as well, since the remaining writes need the login too. They are
          // then listed as not written, without being sent.
          gone = code == DSC_ETIMEOUT || code == DSC_ENET || code == DSC_ENOLOGIN;
          // Sent, no answer (a time-out, a connection that ended): the
          // device may have applied it.
          if (code == DSC_ETIMEOUT || code == DSC_ENET || code == DSC_EABORT) o["unconfirmed"] = true;
        }
      }
      outcomes.push_back(std::move(o));
    }
    return Json{{"outcomes", outcomes}, {"skipped", mdl::PlanJson(plan)["skipped"]}};
  } catch (const mdl::Error& e) {
    Wipe(password);
    ModelFailed(e);
  } catch (const DeviceError& e) {
    Wipe(password);
    DeviceFailed(e);
  }
}

Json Dashboard::Ports(const std::string& id) {
  DSINFO record;
  Device& d = Find(id, &record);
  static const char* const kPortKeys[] = {"serial.name", "serial.ioctl", "port.op-mode", "serial.line-status",
                                          "serial.data-count"};
  auto busy = Hold(d.busy);
  Json values = Json::object(), errors = Json::object();
  int ports = 0;
  try {
    darvctl::Session s(record, options_.timing, 0, d.id);
    int code = mdl::PortCount(s.handle(), &ports);
    if (code != DSC_OK) s.Check(code, "reading the port count", CallKind::kQuery);
    bool gone = false;
    for (const char* name : kPortKeys) {
      const mdl::Key* k = mdl::FindKey(name);
      if (k == nullptr || !k->readable()) continue;
      // The loop goes on after the device is lost only to give each remaining key its error,
      // without another wait.
      if (gone) {
        errors[name] = ErrorJson(DSC_ETIMEOUT, "not read: the device stopped answering");
        continue;
      }
      Json v;
      code = ReadKey(*k, s.handle(), ports, &v);
      if (code == DSC_OK) {
        values[name] = std::move(v);
      } else {
        errors[name] = ErrorJson(code, Describe(code, CallKind::kQuery, options_.timing));
        gone = Gone(code);
      }
    }
  } catch (const DeviceError& e) {
    DeviceFailed(e);
  }
  return Json{{"device", id}, {"ports", ports}, {"at", NowMs()}, {"values", values}, {"errors", errors}};
}

Json Dashboard::Export(const std::string& id) {
  DSINFO record;
  Device& d = Find(id, &record);
  auto busy = Hold(d.busy);
  try {
    darvctl::Session s(record, options_.timing, 0, d.id);
    Json doc;
    int code = mdl::Export(s.handle(), &record, &doc);
    if (code != DSC_OK) s.Check(code, "reading the settings", CallKind::kQuery);
    return doc;
  } catch (const DeviceError& e) {
    DeviceFailed(e);
  }
}

std::string Dashboard::Log(const std::string& id) {
  DSINFO record;
  Device& d = Find(id, &record);
  std::string password = Password();
  auto busy = Hold(d.busy);
  try {
    darvctl::Session s(record, options_.timing, 0, d.id);
    s.Login(password);
    Wipe(password);
    // As `darvctl log`: a first read of 64 KiB, then one of the size announced.
    std::vector<char> buffer(64 * 1024);
    std::uint32_t total = 0;
    s.Transfer("reading the log",
               [&](int h) { return dsc_RecvLog(h, buffer.data(), static_cast<int>(buffer.size()), &total); });
    // `total` is the announced size and may exceed the buffer. With 200000 bytes announced, the
    // 65536 of the first read are too few, so the buffer grows to 200000 and the log is requested
    // again. The cap bounds the memory that an announcement can claim.
    if (total > buffer.size()) {
      buffer.resize(std::min<std::uint32_t>(total, 64u * 1024 * 1024));
      s.Transfer("reading the log",
                 [&](int h) { return dsc_RecvLog(h, buffer.data(), static_cast<int>(buffer.size()), &total); });
    }
    // The second call sets `total` anew, and it may lie above the cap, so the length is bounded by
    // the buffer.
    return std::string(buffer.data(), std::min<std::size_t>(total, buffer.size()));
  } catch (const DeviceError& e) {
    Wipe(password);
    DeviceFailed(e);
  }
}

// Returns once the job is registered. Its progress is then followed through UpgradeState,
// WaitUpgrade or the published events.
Json Dashboard::StartUpgrade(const std::vector<std::string>& devices, const std::string& kindName,
                             const std::string& name, const std::string& bytes) {
  // Every check before any device is touched.
  if (devices.empty()) Fail(400, DSC_EINVAL, "choose at least one device");
  // Two rows for one device would run the same upgrade twice, one after the other, on its busy
  // lock.
  std::set<std::string> unique(devices.begin(), devices.end());
  if (unique.size() != devices.size()) Fail(400, DSC_EINVAL, "a device is named twice");
  for (const std::string& id : devices) Find(id, nullptr);
  // The model's upgrade file rules, as darvctl and Python apply them.
  std::string chosen;
  try {
    chosen = mdl::CheckUpgradeBytes(bytes, kindName.empty() ? "auto" : kindName, name.empty() ? "the file" : name).kind;
  } catch (const mdl::Error& e) {
    ModelFailed(e);
  }
  int kindIndex = -1;
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    if (chosen == kKinds[i].name) kindIndex = static_cast<int>(i);
  }
  // Called for its check alone; RunJob takes its own copy later.
  Password();
  {
    // One job at a time per device.
    std::lock_guard<std::mutex> lock(mutex_);
    // An early check that spares the file for a request bound to be refused. It names at most five
    // devices: seven taken ones give five ids and "and 2 more".
    std::vector<std::string> taken;
    for (const std::string& id : devices) {
      if (upgrading_.count(id) != 0) taken.push_back(id);
    }
    if (!taken.empty()) {
      std::string list;
      for (std::size_t i = 0; i < taken.size() && i < 5; ++i) list += (i ? ", " : "") + taken[i];
      if (taken.size() > 5) list += fmt::format(" and {} more", taken.size() - 5);
      Fail(409, DSC_EINVAL, fmt::format("already in a running upgrade: {}", list));
    }
  }

  // The library reads a file: a private copy, removed when the job ends.
  std::string path = WritePrivateTemp(bytes);
  if (path.empty()) Fail(500, DSC_EFILE, "cannot write a temporary file");

  // The file was written without the lock, so the devices are checked again. mutex_ now stays held
  // until the return, which makes this check and the registration one step for other requests.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& id : devices) {
    if (upgrading_.count(id) != 0) {  // taken meanwhile
      std::remove(path.c_str());
      Fail(409, DSC_EINVAL, fmt::format("already in a running upgrade: {}", id));
    }
  }
  Reap();
  auto job = std::make_unique<UpgradeJob>();
  job->id = nextJob_++;
  job->kind = chosen;
  job->file = name;
  job->bytes = bytes.size();
  job->path = path;
  job->started = NowMs();
  for (const std::string& id : devices) {
    auto row = std::make_unique<UpgradeRow>();
    row->device = id;
    job->rows.push_back(std::move(row));
    upgrading_.insert(id);
  }
  // Stays valid after the move below, because the table takes over the pointer and not the job
  // itself.
  UpgradeJob& j = *job;
  jobs_[j.id] = std::move(job);
  Publish("job", JobState(j, false));
  // Started under mutex_, which RunJob needs first, so `worker` is assigned before Reap can meet
  // the job as finished.
  j.worker = std::thread([this, &j, kindIndex] { RunJob(j, kindIndex); });
  return Json{{"job", j.id}, {"kind", chosen}, {"devices", devices.size()}};
}

// Some callers hold mutex_ or g_slotMutex, so the callback must not call back into the dashboard.
void Dashboard::Publish(const std::string& event, const Json& data) {
  if (options_.publish) options_.publish(event, data);
}

void Dashboard::Reap() {
  // Finished jobs: their workers joined; the latest 20 kept for the list.
  std::vector<int> finished;
  for (auto& [id, job] : jobs_) {
    if (job->finished) {
      // A worker sets `finished` during its last hold of mutex_, so joining it with mutex_ held
      // does not deadlock. It still uses the job after that, so the join must come before the
      // erase.
      if (job->worker.joinable()) job->worker.join();
      finished.push_back(id);
    }
  }
  // With 23 finished jobs the first three go. Adding 20 to `i`, instead of subtracting it from the
  // unsigned size, keeps the test right for fewer than 20.
  for (std::size_t i = 0; i + 20 < finished.size(); ++i) jobs_.erase(finished[i]);
}

namespace {
// The caller holds g_slotMutex, because the library's callbacks change the row from other threads.
Json RowJson(int job, const UpgradeRow& r) {
  return Json{{"job", job},     {"device", r.device},       {"state", r.state},
              {"sent", r.sent}, {"processed", r.processed}, {"detail", r.detail}};
}
}  // namespace

// Runs on the job's own thread, with up to options_.workers devices at once. The rows share one
// temporary file, so it is removed only after Parallel has joined them all.
void Dashboard::RunJob(UpgradeJob& job, int kindIndex) {
  std::string password;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    password = password_;
  }
  Parallel(job.rows.size(), options_.workers, [&](std::size_t i) {
    UpgradeRow& row = *job.rows[i];
    // Takes the two mutexes one after the other, because JobState locks g_slotMutex inside mutex_
    // and the opposite nesting could deadlock. The device leaves upgrading_ before watchers wake,
    // so a page that sees the end can start its next upgrade.
    auto finish = [&](const std::string& state, const std::string& detail) {
      Json j;
      {
        std::lock_guard<std::mutex> lock(g_slotMutex);
        row.state = state;
        row.detail = detail;
        if (state == "done") row.sent = row.processed = 100;
        j = RowJson(job.id, row);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        upgrading_.erase(row.device);
      }
      job.changed.Bump();
      Publish("upgrade", j);
    };
    if (row.abort) return finish("aborted", "aborted before it started");
    Device* d = nullptr;
    DSINFO record{};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = devices_.find(row.device);
      if (it != devices_.end()) {
        d = it->second.get();
        record = d->record;
      }
    }
    if (d == nullptr) return finish("failed", "no such device");
    // Waits without a limit, unlike Hold, so a request that is reading the device delays the
    // upgrade but does not fail it.
    std::unique_lock<std::timed_mutex> busy(d->busy);
    // The lambda runs inside JobProgress, where g_slotMutex is already held, so it reads the row
    // without locking.
    int slot = TakeSlot(&row, &job.changed, [this, &job, &row] { Publish("upgrade", RowJson(job.id, row)); });
    int code = DSC_OK;
    std::string detail;
    try {
      darvctl::Session s(record, options_.timing, 0, d->id);
      s.Login(password);
      dsc_LibSetProc(s.handle(), &JobProgress, slot);
      code = kKinds[kindIndex].call(s.handle(), job.path.c_str());
      // Cleared before the slot is freed, since its number may soon stand for another device's
      // row.
      dsc_LibSetProc(s.handle(), nullptr, 0);
      detail = code == DSC_OK ? fmt::format("{} sent", job.kind) : Describe(code, CallKind::kTransfer, options_.timing);
    } catch (const DeviceError& e) {
      code = e.code;
      detail = e.what();
    }
    FreeSlot(slot);
    if (code == DSC_OK) {
      finish("done", detail);
    } else if (code == DSC_EABORT) {
      finish("aborted", "aborted");
    } else {
      // A transfer that broke off: does the device still answer at all?
      bool answers = false;
      // Only codes that leave the device's condition open lead to a probe, which uses a session of
      // its own after the failed one has closed. No answer makes the row "lost" instead of
      // "failed".
      if (code == DSC_EFAIL || Gone(code)) {
        try {
          darvctl::Session probe(record, options_.timing, 0, d->id);
          Json name;
          answers = mdl::Read(*mdl::FindKey("name"), probe.handle(), 0, DARV_MODEL_DEFAULT_SELECTOR, &name) == DSC_OK;
        } catch (const DeviceError&) {
          answers = false;
        }
      }
      if ((code == DSC_EFAIL || Gone(code)) && !answers) {
        finish("lost", "the device stopped answering during the upgrade (" + detail + ")");
      } else {
        finish("failed", detail);
      }
    }
  });
  Wipe(password);
  std::remove(job.path.c_str());
  Json summary;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under mutex_ and before the Bump, so a waiter woken by it finds the job finished.
    job.finished = true;
    job.ended = NowMs();
    summary = JobState(job, false);
  }
  job.changed.Bump();
  Publish("job", summary);
}

// The caller holds mutex_ for the job's own fields; the rows are locked here. `states` counts the
// rows by state, for instance 3 done and 1 failed.
Json Dashboard::JobState(const UpgradeJob& job, bool rows) {
  Json list = Json::array();
  std::map<std::string, int> counts;
  std::lock_guard<std::mutex> rowLock(g_slotMutex);
  for (const auto& r : job.rows) {
    ++counts[r->state];
    if (rows) list.push_back(RowJson(job.id, *r));
  }
  Json j{{"job", job.id},      {"kind", job.kind},         {"file", mdl::TextJson(job.file)},
         {"bytes", job.bytes}, {"finished", job.finished}, {"started", job.started},
         {"ended", job.ended}, {"count", job.rows.size()}, {"states", counts}};
  if (rows) j["devices"] = std::move(list);
  return j;
}

Json Dashboard::Upgrades() {
  std::lock_guard<std::mutex> lock(mutex_);
  Reap();
  Json out = Json::array();
  for (auto& [id, job] : jobs_) out.push_back(JobState(*job, true));
  return out;
}

Json Dashboard::UpgradeState(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) Fail(404, DSC_EINVAL, "no such upgrade");
  return JobState(*it->second, true);
}

// An empty `device` means the whole job. Only flags are set: a row not yet begun ends as aborted,
// a running one stops at its next progress callback, and a finished one keeps its state.
void Dashboard::AbortUpgrade(int id, const std::string& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) Fail(404, DSC_EINVAL, "no such upgrade");
  bool any = false;
  for (auto& r : it->second->rows) {
    if (device.empty() || r->device == device) {
      r->abort = true;
      any = true;
    }
  }
  if (!any) Fail(404, DSC_EINVAL, "that device is not in the upgrade");
}

bool Dashboard::WaitUpgrade(int id, std::uint64_t* seen, Json* state, int ms) {
  UpgradeJob* job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return false;
    job = it->second.get();
  }
  // The version is taken before the state, so a change between the two brings the next call back
  // at once and is not missed.
  std::uint64_t before = *seen;
  *seen = job->changed.Wait(before, ms);
  *state = UpgradeState(id);
  // False tells the caller to stop: the job is finished and nothing new came. A finish that moved
  // the version still gives true, so its state is delivered first.
  return !(state->value("finished", false) && *seen == before);
}

void Dashboard::Listen() {
  while (!stop_) {
    IPLocationReport r;
    std::memset(&r, 0, sizeof r);  // an item a report lacks must not show the previous one's
    int code = dsc_IPLocationPoll(listener_, &r);
    if (code == DSC_EFAIL) {
      // Nothing waiting (or no report): wake for the next datagram, and at
      // least every 20 ms for Ctrl-C and the deadline.
      WaitReadable(listener_, 20);
      continue;
    }
    if (code != DSC_OK) {
      // A datagram the library refuses (any sender can send one) must not
      // end the listener: wait for the next.
      WaitReadable(listener_, 20);
      continue;
    }
    Json j = mdl::ReportJson(r);
    j["received"] = NowMs();
    {
      std::lock_guard<std::mutex> lock(reportMutex_);
      // Numbers run on although old reports are dropped. The 501st gets number 500 and pushes out
      // number 0, which makes reportBase_ 1; the next gets 1 + 500 = 501.
      j["number"] = reportBase_ + reports_.size();
      reports_.push_back(j);
      if (reports_.size() > 500) {
        reports_.erase(reports_.begin());
        ++reportBase_;
      }
      // One entry per device, bounded: a flood of forged addresses cannot
      // grow it without end.
      std::string mac = j.value("mac", "");
      // At the limit, devices already listed are still updated, and only new ones are left out.
      if (latest_.count(mac) != 0 || latest_.size() < 4096) latest_[mac] = j;
    }
    reportSignal_.Bump();
    Publish("report", j);
  }
}

Json Dashboard::Reports(std::size_t from, std::size_t* next) {
  std::lock_guard<std::mutex> lock(reportMutex_);
  Json out = Json::array();
  // A reader that fell behind starts at the oldest report kept. With reportBase_ 1, 500 reports
  // and `from` 0, it gets numbers 1 to 500, and `next` becomes 501.
  std::size_t start = std::max(from, reportBase_);
  for (std::size_t n = start; n < reportBase_ + reports_.size(); ++n) out.push_back(reports_[n - reportBase_]);
  *next = reportBase_ + reports_.size();
  return out;
}

Json Dashboard::Latest() {
  std::lock_guard<std::mutex> lock(reportMutex_);
  Json out = Json::array();
  for (const auto& [mac, j] : latest_) out.push_back(j);
  return out;
}

// `from` is the number of the first report the caller lacks, as Reports gave it in `next`.
bool Dashboard::WaitReports(std::size_t from, int ms) {
  {
    std::lock_guard<std::mutex> lock(reportMutex_);
    if (reportBase_ + reports_.size() > from) return true;
  }
  reportSignal_.Wait(reportSignal_.version(), ms);
  // Tested again, because the wait also ends when the time runs out or on Stop, without a new
  // report.
  std::lock_guard<std::mutex> lock(reportMutex_);
  return reportBase_ + reports_.size() > from;
}

}  // namespace darvctl::serve
