/*
 * Carries out darvctl's device operations: secrets, factory reset, configuration banks, user
 * application, firmware selection, network status, log and fleet export. A command checks its
 * arguments and files first, gets the login password once where it needs one, then gives
 * RunOnDevices a job that talks to one device through its Session and fills the Outcome. Jobs can
 * run at the same time, so what they capture is only read, or is locked as in CmdFleetExport.
 * Password and private key changes both end in CmdSecret. FleetSections reads back the document
 * CmdFleetExport writes.
 */
#include "fleet_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "format.h"
#include "inventory.h"
#include "model.h"
#include "progress.h"
#include "syserror.h"
#include "terminal.h"
#include "text.h"

namespace darvctl {
namespace {

constexpr int kBankBytes = 32768;

// Opening at the end makes tellg give the size, which is checked against the limit before any
// memory is taken. An empty file gives an empty vector; callers that need content check for that
// themselves.
std::vector<char> ReadWhole(const std::string& path, std::size_t most) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw UsageError(fmt::format("cannot read {}", path));
  const auto size = static_cast<long long>(in.tellg());
  if (size < 0 || static_cast<unsigned long long>(size) > most) {
    throw UsageError(fmt::format("{} holds {} bytes; at most {}", path, size, most));
  }
  std::vector<char> data(static_cast<std::size_t>(size));
  in.seekg(0);
  if (size > 0 && !in.read(data.data(), size)) throw UsageError(fmt::format("cannot read {}", path));
  return data;
}

std::string Hex(const NetstatEntry& e) {
  unsigned char bytes[16];
  std::memcpy(bytes, &e, 16);
  std::string out;
  for (int i = 0; i < 15; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

}  // namespace

// Returns a hint to append to an error message, or an empty string when no key is close.
std::string NearestKeys(const std::string& name) {
  // Edit distance, with the cost of a swap of neighbours 1 as a typing slip.
  auto distance = [](const std::string& a, const std::string& b) {
    // d[i][j] is the cost of turning the first i characters of a into the first j of b. "anme"
    // against "name" costs 1 through the swap case below, where two replacements would cost 2.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      for (std::size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
    return d[a.size()][b.size()];
  };
  // The table grows with the length of the input, so a long argument is cut to 64 characters.
  const std::string wanted = name.substr(0, 64);
  // Longer names may differ more: 12 characters allow a distance of 4, while 6 or fewer allow 2.
  const std::size_t most = std::max<std::size_t>(2, wanted.size() / 3);
  std::vector<std::pair<std::size_t, std::string>> near;
  for (const darv::model::Key& k : darv::model::Keys()) {
    std::size_t dist = distance(wanted, k.name);
    // A key's last part alone ("name" for serial.name) counts as close too.
    std::size_t dot = k.name.rfind('.');
    // The extra 1 ranks a match of the last part behind an exact match of the whole name: "name"
    // is at distance 1 from serial.name.
    if (dot != std::string::npos) dist = std::min(dist, distance(wanted, k.name.substr(dot + 1)) + 1);
    if (dist <= most) near.emplace_back(dist, k.name);
  }
  // Pairs sort by distance, then by name, so the three keys shown come in a stable order.
  std::sort(near.begin(), near.end());
  if (near.empty()) return {};
  std::string out = " (did you mean ";
  for (std::size_t i = 0; i < near.size() && i < 3; ++i) out += (i ? ", " : "") + near[i].second;
  return out + "?)";
}

// Asks only when the write may reach more than one device or goes through a group, even a group of
// one. A dry run passes without a question. Returning means go ahead; a refusal is thrown as a
// UsageError.
void ConfirmFleetWrite(const Globals& g, const std::string& action) {
  const std::size_t n = NamedDevices(g);
  if (!(g.all || g.groupSelected || n > 1) || g.yes || g.dryRun) return;
  std::string many = g.all ? "every device the search finds" : fmt::format("{} device{}", n, n == 1 ? "" : "s");
  if (g.groupSelected && !g.all) many += " of an inventory group";
  if (!StdinIsTerminal()) {
    throw UsageError(
        fmt::format("{} on {}: give --yes to confirm (or --dry-run to see what it would do)", action, many));
  }
  // The question goes to stderr, which keeps it out of redirected output.
  std::fprintf(stderr, "%s on %s? [y/N] ", action.c_str(), many.c_str());
  std::fflush(stderr);
  std::string answer;
  // End of input counts as no, and so does every answer but y, Y and yes.
  if (!std::getline(std::cin, answer) || (answer != "y" && answer != "Y" && answer != "yes")) {
    throw UsageError("not confirmed; nothing was sent");
  }
}

// Returns -1 when this is no dry run, so a caller goes on with the real work on a negative value
// and otherwise returns the result as its exit code, as CmdBankRestore does.
int DryRun(Globals& g, const std::string& action) {
  if (!g.dryRun) return -1;
  return RunOnDevices(g, [&](Session&, Outcome& out) {
    out.text = fmt::format("would {} (dry run: nothing sent)\n", action);
    out.json = Json{{"dry_run", true}, {"action", action}};
    out.detail = "dry run";
  });
}

namespace {

// Accepts only keys the model marks as secret, and lists those in the error. The reference is to
// the model's own key, not a copy.
const darv::model::Key& SecretKey(const std::string& name) {
  const darv::model::Key* k = darv::model::FindKey(name);
  if (!k || !k->secret()) {
    std::string keys;
    for (const darv::model::Key& key : darv::model::Keys()) {
      if (key.secret()) keys += (keys.empty() ? "" : ", ") + key.name;
    }
    throw UsageError(fmt::format("{} holds no secret ({})", darv::model::Escape(name), keys));
  }
  return *k;
}

// Turns the model's complaint into a usage error, so that a bad value stops the command before any
// device is contacted. The option is hinted at only for DARV_MODEL_ESECRET.
void CheckNewSecret(const darv::model::Key& k, const std::string& value, bool allowEmpty) {
  try {
    darv::model::CheckSecret(k, value, allowEmpty);
  } catch (const darv::model::Error& e) {
    throw UsageError(std::string(e.what()) + (e.code == DARV_MODEL_ESECRET ? " (--allow-empty)" : ""));
  }
}

}  // namespace

// Gets the text only; its length and content are judged by CheckNewSecret. An empty line on stdin
// is therefore returned as an empty secret.
std::string NewSecret(const std::string& what, bool fromStdin, const char* option) {
  std::string first, second;
  if (fromStdin) {
    if (!std::getline(std::cin, first)) throw UsageError(fmt::format("{}: no line on stdin", option));
    // getline leaves the carriage return of a CRLF line, which would otherwise become part of the
    // secret.
    if (!first.empty() && first.back() == '\r') first.pop_back();
  } else {
    if (!ReadSecret(fmt::format("new {}: ", what).c_str(), &first)) {
      throw UsageError(fmt::format("the new {} is asked on a terminal, or read with {}", what, option));
    }
    // Typed input is not seen, so it is asked twice; a second prompt that fails is treated like a
    // mismatch.
    if (!ReadSecret(fmt::format("new {} again: ", what).c_str(), &second) || second != first) {
      throw UsageError(fmt::format("the two new {}s differ; nothing was sent", what));
    }
  }
  return first;
}

// Checks the password as soon as it is read. CmdSecret checks again, because it also takes values
// from other callers.
std::string NewPassword(bool fromStdin, bool allowEmpty) {
  std::string fresh = NewSecret("device password", fromStdin, "--new-password-stdin");
  CheckNewSecret(SecretKey("password"), fresh, allowEmpty);
  return fresh;
}

int CmdPassword(Globals& g, const std::string& newPassword, bool allowEmpty) {
  return CmdSecret(g, "password", 0, newPassword, allowEmpty);
}

// Changes one secret on each chosen device. The value and port are checked before the login
// password is fetched, so a usage mistake costs neither a prompt nor a login. Port 0 means no
// port: a per-port key needs 1 to DSC_MAX_PORTS, and other keys accept only 0.
int CmdSecret(Globals& g, const std::string& keyName, int port, const std::string& value, bool allowEmpty) {
  const darv::model::Key& k = SecretKey(keyName);
  CheckNewSecret(k, value, allowEmpty);
  if (k.perPort && (port < 1 || port > DSC_MAX_PORTS)) {
    throw UsageError(fmt::format("{} is a port setting: give --port N (1 to {})", k.name, DSC_MAX_PORTS));
  }
  if (!k.perPort && port != 0) throw UsageError(fmt::format("{} takes no --port", k.name));
  const std::string& password = g.password.Get();
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    s.Login(password);
    // The field's name is added only when it differs from the key's, to avoid naming the same
    // thing twice.
    const std::string what = fmt::format("changing the {}", darv::model::SecretField(k).name == k.name
                                                                ? k.name
                                                                : k.name + " " + darv::model::SecretField(k).name);
    s.Command(what.c_str(), [&](int h) {
      try {
        return darv::model::SetSecret(k, h, port, value, allowEmpty);
      } catch (const darv::model::Error& e) {
        // The model's error carries no device result code, so it is passed on with code 0, which
        // Outcome uses for darvctl's own failures.
        throw DeviceError(0, e.what());
      }
    });
    // Never the secret itself.
    out.text = fmt::format("{} changed\n", k.name);
    out.json = Json{{"key", k.name}, {"changed", true}};
    if (k.perPort) out.json["port"] = port;
    out.detail = fmt::format("{} changed", k.name);
  });
}

int CmdFactoryReset(Globals& g) {
  // Fetched here rather than in the job, so the password is obtained once for all devices and not
  // from inside concurrent jobs.
  const std::string& password = g.password.Get();
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    s.Login(password);
    s.Command("returning to factory defaults", [](int h) { return dsc_SetToFactoryDefault(h); });
    out.text = "factory defaults restored\n";
    out.json = Json{{"factory_defaults", true}};
    out.detail = "factory defaults";
  });
}

// Trailing line ends are dropped, so a file holding "abc" and a CRLF gives the key "abc". A line
// break left inside the text means a second line and is refused, as is a zero byte.
int CmdPrivateKey(Globals& g, const std::string& file) {
  std::vector<char> data = ReadWhole(file, 4096);
  std::string key(data.begin(), data.end());
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  if (key.empty() || key.size() > 14 || key.find_first_of("\r\n", 0) != std::string::npos ||
      key.find('\0') != std::string::npos) {
    throw UsageError(fmt::format("{}: the private key is one line of 1 to 14 characters", file));
  }
  return CmdSecret(g, "private-key", 0, key, false);
}

// Takes exactly one device because there is one output file, which a second device would
// overwrite. The length 32768 is 0x8000, so lengthWord becomes 0x00800000: its little-endian bytes
// 00 00 80 00, read big-endian, are 0x8000 again.
int CmdBankSave(Globals& g, int bank, const std::string& file) {
  if (NamedDevices(g) != 1) throw UsageError("bank save reads one device");
  const std::string& password = g.password.Get();
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    s.Login(password);
    APConfigBankRecord record;
    // The request's words: bank, offset, and the length, which the device
    // reads big-endian while this export sends it little-endian.
    const std::uint32_t lengthWord = (std::uint32_t{kBankBytes} & 0xFF00u) << 8 | (std::uint32_t{kBankBytes} & 0xFFu)
                                                                                      << 24;
    std::string system;
    int code = CallKeepingSystemError(
        [&] {
          return dsc_RecvAPConfig_Bank(s.handle(), static_cast<std::uint32_t>(bank & 0xFF), 0, lengthWord, &record);
        },
        &system);
    // The bank transfers return exchange statuses: 0 is a refusal.
    s.Check(code == 0 ? DSC_EFAIL : code, "reading the bank", CallKind::kTransfer, system);
    // The count comes from the device, so it is capped at the bank's size before it sets how much
    // of the record is written to the file.
    const std::uint32_t n = std::min<std::uint32_t>(record.count, kBankBytes);
    WriteFileWhole(file, std::string_view(reinterpret_cast<const char*>(record.data), n));
    out.text = fmt::format("bank {}: {} bytes saved to {}\n", bank, n, file);
    out.json = Json{{"bank", bank}, {"bytes", n}, {"file", file}};
    out.detail = fmt::format("{} bytes", n);
  });
}

// Sends one file to every chosen device; the jobs share the buffer and only read it.
int CmdBankRestore(Globals& g, int bank, const std::string& file) {
  std::vector<char> data = ReadWhole(file, kBankBytes);
  if (data.empty()) throw UsageError(fmt::format("{} is empty: a bank holds 1 to {} bytes", file, kBankBytes));
  // Placed after the file checks and before the password: a dry run still reports an unreadable,
  // empty or oversized file but needs no login.
  if (int rc = DryRun(g, fmt::format("restore bank {} from {} ({} bytes)", bank, file, data.size())); rc >= 0) {
    return rc;
  }
  const std::string& password = g.password.Get();
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    s.Login(password);
    std::string system;
    int code = CallKeepingSystemError(
        [&] { return dsc_UpgradeAPConfigBank(s.handle(), bank, data.data(), static_cast<int>(data.size())); }, &system);
    // An exchange status here too, so 0 must become DSC_EFAIL before the check.
    s.Check(code == 0 ? DSC_EFAIL : code, "writing the bank", CallKind::kTransfer, system);
    out.text = fmt::format("bank {}: {} bytes restored from {}\n", bank, data.size(), file);
    out.json = Json{{"bank", bank}, {"bytes", data.size()}, {"file", file}};
    out.detail = fmt::format("{} bytes", data.size());
  });
}

// The action is checked before the password is fetched, so within the job anything but "remove" is
// "run" (1) or "stop" (0).
int CmdApp(Globals& g, const std::string& action) {
  if (action != "run" && action != "stop" && action != "remove") {
    throw UsageError(fmt::format("app {}: run, stop or remove", darv::model::Escape(action)));
  }
  const std::string& password = g.password.Get();
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    s.Login(password);
    if (action == "remove") {
      s.Command("removing the user application", [](int h) { return dsc_ClearUserAP(h); });
    } else {
      const int value = action == "run" ? 1 : 0;
      s.Command("starting or stopping the user application", [&](int h) { return dsc_RunOrStopUserAp(h, value); });
    }
    out.text = fmt::format("user application: {}\n", action);
    out.json = Json{{"application", action}};
    out.detail = action;
  });
}

// Both addresses and the mode are checked before any login. The JSON repeats the addresses as they
// were typed, not as parsed.
int CmdFirmwareSelect(Globals& g, const std::string& first, std::uint32_t firstValue, const std::string& second,
                      std::uint32_t secondValue, int mode) {
  std::optional<std::uint32_t> a = ParseAddress(first), b = ParseAddress(second);
  if (!a || !b) throw UsageError("--first and --second take IPv4 addresses");
  if (mode != 1 && mode != 2) throw UsageError("--mode takes 1 or 2");
  const std::string& password = g.password.Get();
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    s.Login(password);
    s.Command("selecting the firmware",
              [&](int h) { return dsc_SetChangeFirmware(h, *a, firstValue, secondValue, *b, mode); });
    out.text = fmt::format("firmware selection sent (mode {})\n", mode);
    out.json = Json{{"first", first}, {"second", second}, {"mode", mode}};
    out.detail = "selected";
  });
}

// Needs no login, unlike the commands that change a device.
int CmdNetstat(Globals& g) {
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    // DSC_NETSTAT_MAX is both the room in this vector and the limit given to the call, so the two
    // must change together.
    std::vector<NetstatEntry> entries(DSC_NETSTAT_MAX);
    int count = 0;
    s.Query("reading the network status",
            [&](int h) { return dsc_GetNetstat_ex(h, DSC_NETSTAT_MAX, &count, entries.data()); });
    Json rows = Json::array();
    std::string text = fmt::format("{} entries\n", count);
    for (int i = 0; i < count; ++i) {
      std::string hex = Hex(entries[static_cast<std::size_t>(i)]);
      text += fmt::format("{:3}  {}\n", i + 1, hex);
      rows.push_back(hex);
    }
    out.text = text;
    out.json = Json{{"count", count}, {"entries", rows}};
    out.detail = fmt::format("{} entries", count);
  });
}

// Logs in first, as the other changing commands do; the result texts are set only once the command
// has returned without an exception.
int CmdClearLog(Globals& g) {
  const std::string& password = g.password.Get();
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    s.Login(password);
    s.Command("clearing the log", [](int h) { return dsc_ClearLog(h); });
    out.text = "log cleared\n";
    out.json = Json{{"log", "cleared"}};
    out.detail = "log cleared";
  });
}

// Polls with a name query until the device answers, or throws a time-out. The time is checked only
// after a failed attempt, so there is always at least one attempt, and the last one may run past
// the limit.
void WaitForDevice(Session& s, int seconds) {
  using Clock = std::chrono::steady_clock;
  // Taken before the half-second pause, which therefore counts towards the limit.
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  // A device answers for a moment after the command before it goes down.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (;;) {
    // Checked in each round, so that an interrupt is noticed between attempts.
    Session::CheckAbort();
    char name[40] = {};
    int code;
    // The handle's own time-out paces the attempts; a query slot as every
    // query of the process.
    QuerySlots().Acquire();
    code = dsc_GetName(s.handle(), name);
    // Given back after each attempt, so a device that is slow to restart does not keep a slot from
    // other queries.
    QuerySlots().Release();
    if (code == DSC_OK) return;
    if (Clock::now() >= end)
      throw DeviceError(DSC_ETIMEOUT, fmt::format("no answer within {} s of the restart", seconds));
  }
}

// Collects one settings document per device and prints them as a single JSON document. Devices
// that failed are listed in it rather than stopping the export, and the exit code of the run is
// returned after the output is written.
int CmdFleetExport(Globals& g) {
  std::mutex mutex;
  std::map<std::string, Json> sections;
  std::map<std::string, std::string> addressOf;
  bool json = g.json;
  g.json = false;  // the fleet file is the output; the summary still goes to stderr
  std::vector<std::pair<Target, Outcome>> results;
  int rc = RunOnDevices(
      g,
      [&](Session& s, Outcome& out) {
        Json doc;
        const DSINFO record = s.record();
        // The query runs outside the lock, so devices are read in parallel and only the storing is
        // serialised.
        s.Query("reading the settings", [&](int h) { return darv::model::Export(h, &record, &doc); });
        const std::string mac = darv::model::MacText(record.macAddress);
        std::lock_guard<std::mutex> lock(mutex);
        // Keyed by Ethernet address, so the output order does not depend on which device finished
        // first. If two targets turn out to be the same device, the later result replaces the
        // earlier.
        sections[mac] = std::move(doc);
        addressOf[mac] = s.label();
        out.detail = mac;
      },
      &results);
  g.json = json;
  // The devices that gave no section, so that the file says whom it lacks.
  Json failed = Json::array();
  for (const auto& [target, outcome] : results) {
    if (outcome.ok) continue;
    // Code 0 has no library name, since the failure is darvctl's own, and is shown as
    // DARVCTL_ERROR.
    Json f{{"device", darv::model::TextJson(target.label)},
           {"error", Json{{"code", outcome.code},
                          {"name", outcome.code == 0 ? "DARVCTL_ERROR" : ResultName(outcome.code)},
                          {"message", darv::model::TextJson(outcome.detail)}}}};
    // The bytes are ORed to see whether any is set: a target given by IP address alone can have an
    // all-zero Ethernet address, which would identify nothing and is left out.
    if (target.error.empty() &&
        (target.record.macAddress[0] | target.record.macAddress[1] | target.record.macAddress[2] |
         target.record.macAddress[3] | target.record.macAddress[4] | target.record.macAddress[5])) {
      f["mac"] = darv::model::MacText(target.record.macAddress);
    }
    failed.push_back(std::move(f));
  }
  // Builds the union of the setting names over all devices, each listed once in the order first
  // met. In a port's entry "port" is the number of the port, not a setting, and is skipped.
  Json keys = Json::array();
  std::set<std::string> seen;
  Json devices = Json::object();
  for (auto& [mac, doc] : sections) {
    if (doc.contains("settings") && doc["settings"].is_object()) {
      for (const auto& [k, v] : doc["settings"].items()) {
        if (seen.insert(k).second) keys.push_back(k);
      }
    }
    if (doc.contains("ports") && doc["ports"].is_array()) {
      for (const auto& p : doc["ports"]) {
        for (const auto& [k, v] : p.items()) {
          if (k != "port" && seen.insert(k).second) keys.push_back(k);
        }
      }
    }
    // Moved only after its keys are collected, because the move leaves doc without its content.
    devices[mac] = std::move(doc);
  }
  Json fleet{{"format", "darv-fleet"},
             {"version", 1},
             {"keys", keys},
             {"ports", "all"},
             {"selector", g.selector < 0 ? Json("default") : Json(g.selector)},
             {"devices", devices},
             {"failed", failed}};
  Out(darv::model::Dump(fleet, 2) + "\n");
  return rc;
}

// Splits a document into one section per device, keyed by Ethernet address. It accepts a fleet
// file or a list of two or more export results. Anything else, including a list of one, gives
// nullopt, which tells the caller that this is no fleet document; a damaged fleet document throws
// instead.
std::optional<std::map<std::string, Json>> FleetSections(const Json& document, const std::string& path) {
  std::map<std::string, Json> out;
  auto add = [&](const std::string& macText, const Json& doc) {
    // Addresses are normalised before they are compared, so two spellings of the same address are
    // caught as a duplicate rather than kept as two devices.
    const std::string mac = NormalEthernet(macText);
    if (mac.empty()) throw UsageError(fmt::format("{}: {} is no Ethernet address", path, darv::model::Escape(macText)));
    if (!out.emplace(mac, doc).second) throw UsageError(fmt::format("{}: {} appears twice", path, mac));
  };
  if (document.is_object() && document.value("format", "") == "darv-fleet") {
    if (!document.contains("version") || document["version"] != 1) {
      throw UsageError(fmt::format("{}: a fleet file of another version", path));
    }
    if (!document.contains("devices") || !document["devices"].is_object()) {
      throw UsageError(fmt::format("{}: a fleet file needs its \"devices\" object", path));
    }
    for (const auto& [mac, doc] : document["devices"].items()) add(mac, doc);
    return out;
  }
  if (document.is_array() && document.size() > 1) {
    for (const Json& entry : document) {
      // A single failed entry rejects the whole list, so a partial export is not taken for a
      // complete one.
      if (!entry.is_object() || !entry.contains("data") || !entry["data"].is_object()) {
        throw UsageError(fmt::format("{}: a list of export results with a device that failed", path));
      }
      const Json& data = entry["data"];
      if (!data.contains("device") || !data["device"].is_object() || !data["device"].contains("mac") ||
          !data["device"]["mac"].is_string()) {
        throw UsageError(fmt::format("{}: an export result without its device's Ethernet address", path));
      }
      add(data["device"]["mac"].get<std::string>(), data);
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace darvctl
