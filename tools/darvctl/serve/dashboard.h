// What the dashboard serves, apart from HTTP: the device list, the session's
// password, settings by area through the settings model, upgrade jobs with
// their progress, device logs and the IP location feed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../app.h"

namespace darvctl::serve {

using Json = nlohmann::ordered_json;

// A failure the HTTP layer turns into a status and an error object.
struct ApiError : std::runtime_error {
  ApiError(int status, Json error) : std::runtime_error("api"), status(status), error(std::move(error)) {}
  int status;
  Json error;  // {"code": ..., "name": ..., "message": ..., "field"?, "key"?}
};

// Events that streams wait for: a version number that grows with each change.
class Signal {
 public:
  void Bump();
  // Waits until the version differs from `seen` or `ms` pass; the version.
  std::uint64_t Wait(std::uint64_t seen, int ms);
  std::uint64_t version();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t version_ = 0;
};

// Overwrites a secret before its memory is given back.
void Wipe(std::string& s);

// Whether a key's field is a secret: never sent to the page, only written.
bool IsSecret(const std::string& key, const std::string& field);

// The model as the page gets it: every key, each secret field marked.
Json PageModel();

struct UpgradeRow {
  std::string device;
  // waiting, sending, processing, done, failed, lost (the device stopped
  // answering), aborted
  std::string state = "waiting";
  int sent = 0;       // the transfer's percent
  int processed = 0;  // the device's processing, after the transfer
  std::string detail;
  std::atomic<bool> abort{false};
};

struct UpgradeJob {
  int id = 0;
  std::string kind;
  std::string file;  // the name the page gave, for the summary
  std::uint64_t bytes = 0;
  std::string path;  // the temporary copy the library reads
  std::vector<std::unique_ptr<UpgradeRow>> rows;
  bool finished = false;
  long long started = 0, ended = 0;  // ms since the epoch
  Signal changed;
  std::thread worker;
};

struct Options {
  std::vector<std::string> devices;  // DEVICE arguments (the inventory's expanded); empty: the search's
  bool ownPasswords = false;         // the inventory may give each device its own password
  std::vector<std::string> to;       // directed searches; empty: broadcast
  Timing timing;
  int workers = 16;
  SearchSettings search;
  std::string locationAddress;  // IP location listener; empty: none
  int locationPort = 0;
  // Live changes for the page's event streams: ("upgrade", a row),
  // ("job", a job's summary), ("report", an IP location report).
  std::function<void(const std::string& event, const Json& data)> publish;
  // The inventory's name and groups of a device, by its label.
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> inventory;
};

class Dashboard {
 public:
  explicit Dashboard(Options options);
  ~Dashboard();  // stops jobs and the listener, forgets the password

  Json Session();
  void SetPassword(const std::string& password);
  void ForgetPassword();

  // The device table: searches the first time or when `refresh`.
  Json Devices(bool refresh);
  // The latest broadcast search stopped at the library's limit: devices
  // beyond it may exist.
  bool SearchFull();
  // A key's value checked by the model without a device.
  Json Check(const Json& request);
  Json Settings(const std::string& device, const std::string& area);
  // A (partial) settings document against the device: the writes it needs.
  Json Plan(const std::string& device, const Json& document, bool withAddress);
  // ... made, with each key's outcome.
  Json Apply(const std::string& device, const Json& document, bool withAddress);
  Json Export(const std::string& device);
  // The log's bytes.
  std::string Log(const std::string& device);

  Json StartUpgrade(const std::vector<std::string>& devices, const std::string& kind, const std::string& name,
                    const std::string& bytes);
  // Every job the server keeps (running ones and the latest finished).
  Json Upgrades();
  Json UpgradeState(int id);
  void AbortUpgrade(int id, const std::string& device);
  // For the event stream: waits for a change after `seen`; false once the
  // job has finished and `seen` is its last version.
  bool WaitUpgrade(int id, std::uint64_t* seen, Json* state, int ms);

  // IP location reports after number `from` (at most the latest 500 are kept).
  Json Reports(std::size_t from, std::size_t* next);
  // The latest report of every device that sent one.
  Json Latest();
  bool WaitReports(std::size_t from, int ms);
  // The port view: each port's name, interface, mode, line status and counters.
  Json Ports(const std::string& device);
  bool locating() const { return listener_ >= 0; }

  void Stop();
  bool stopping() const { return stop_.load(); }

 private:
  struct Device {
    std::string id;  // the address it is reached at
    DSINFO record{};
    bool found = false;
    bool refresh = false;   // named by address: the record is read from the device first
    std::string error;      // why a named device is not in the table
    std::timed_mutex busy;  // one exchange with a device at a time
  };
  // The device and a copy of its record (a search may renew the record).
  Device& Find(const std::string& id, DSINFO* record);
  std::string Password();
  void RunJob(UpgradeJob& job, int kindIndex);
  Json JobState(const UpgradeJob& job, bool rows);  // with mutex_ held
  void Publish(const std::string& event, const Json& data);
  // Joins the workers of finished jobs and frees the oldest (mutex_ held).
  void Reap();
  void Listen();

  Options options_;
  std::mutex mutex_;
  bool searched_ = false;
  bool searchFull_ = false;
  std::map<std::string, std::unique_ptr<Device>> devices_;
  std::vector<std::string> order_;
  std::string password_;
  std::map<int, std::unique_ptr<UpgradeJob>> jobs_;
  std::set<std::string> upgrading_;  // devices in a running job
  int nextJob_ = 1;
  std::atomic<bool> stop_{false};

  int listener_ = -1;
  std::thread listenThread_;
  std::mutex reportMutex_;
  std::vector<Json> reports_;
  std::size_t reportBase_ = 0;          // number of the first report kept
  std::map<std::string, Json> latest_;  // by Ethernet address
  Signal reportSignal_;
};

}  // namespace darvctl::serve
