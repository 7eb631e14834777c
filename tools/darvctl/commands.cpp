/*
 * Carries out the darvctl commands: searching, reading and writing keys, export and import of
 * settings, restart, and listening for location reports. Commands that work on devices check their
 * arguments and get the password they need first, then hand RunOnDevices a job that fills an
 * Outcome, so a bad argument ends the command before a device is contacted. Reads and writes go
 * through the key table, whose entries bring their own get, set and codec. The search, the key
 * listing and the listener bypass RunOnDevices and print for themselves.
 */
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

#include "format.h"
#include "keys.h"
#include "progress.h"
#include "settings_json.h"
#include "terminal.h"

namespace darvctl {
namespace {

Json RecordJson(const DSINFO& r) {
  Json j;
  j["mac"] = MacText(r.macAddress);
  j["device_address"] = AddressText(r.deviceAddress);
  j["target_address"] = AddressText(r.targetAddress);
  j["host_address"] = AddressText(r.localAddress);
  j["product"] = Hex(r.productCode, 8);
  j["model"] = Hex(r.modelCode, 4);
  j["direct"] = (r.flags & DSC_FLAG_DIRECT) != 0;
  return j;
}

// A read that the device refuses leaves the key out; one that gets no
// answer ends the device's work.
bool Fatal(const DeviceError& e) {
  // Other codes, such as DSC_EINVAL, count as a refusal of that one key.
  return e.code == DSC_ETIMEOUT || e.code == DSC_EABORT || e.code == DSC_ENET || e.code == DSC_ENOLOGIN;
}

const Key& RequireKey(const std::string& name) {
  const Key* k = FindKey(name);
  // The reference returned is to the entry FindKey points at. Jobs go on using it, so the entry
  // must outlive the command.
  if (k == nullptr) throw UsageError(fmt::format("no key \"{}\"; `darvctl keys` lists them", name));
  return *k;
}

// Refuses a port that does not fit the key. Reading a port key without --port passes, since CmdGet
// then reads every port; writing needs a stated port, so all ports change only on an explicit 0.
// For a port key 0 passes here when reading too, and CmdGet refuses it itself.
void CheckPortArgument(const Key& k, int port, bool writing) {
  if (k.scope == Scope::kDevice && port != kNoPort) {
    throw UsageError(fmt::format("{} is a device setting and takes no --port", k.name));
  }
  if (k.scope == Scope::kPort && writing && port == kNoPort) {
    throw UsageError(fmt::format("{} is a port setting: give --port N (1 to 16, or 0 for all ports)", k.name));
  }
  if (port != kNoPort && (port < 0 || port > 16)) throw UsageError("--port must be 0 to 16");
}

// Values of a port key on ports 1 to `count`.
std::vector<Json> ReadPorts(Session& s, const Key& k, int count) {
  std::vector<Json> values;
  // Port p lands at index p - 1. If one read throws, the values already read are dropped with it.
  for (int p = 1; p <= count; ++p) values.push_back(k.get(s, p));
  return values;
}

}  // namespace

int CmdSearch(Globals& g) {
  SearchResult result = Search(g.search);
  if (g.json) {
    Json all = Json::array();
    for (const DSINFO& r : result.found) all.push_back(RecordJson(r));
    std::puts(all.dump(2).c_str());
  } else {
    Table t({"ETHERNET", "DEVICE", "TARGET", "HOST", "PRODUCT", "MODEL", "NAME"});
    for (const DSINFO& r : result.found) {
      std::string name = "-";
      if (const Key* k = FindKey("name")) {
        // A device that fails to give its name keeps its row, with the outcome word in parentheses
        // as the name.
        try {
          Session s(r, g.timing, 0);
          name = k->codec.format(k->get(s, kNoPort));
        } catch (const DeviceError& e) {
          name = fmt::format("({})", OutcomeWordForCode(e.code));
        }
      }
      t.Add({MacText(r.macAddress), AddressText(r.deviceAddress), AddressText(r.targetAddress),
             AddressText(r.localAddress), Hex(r.productCode, 8), Hex(r.modelCode, 4), name});
    }
    std::fputs(t.Render().c_str(), stdout);
    std::printf("%zu device%s found\n", result.found.size(), result.found.size() == 1 ? "" : "s");
  }
  // The table is flushed before the errors are written, so the two streams keep their order on a
  // shared terminal.
  std::fflush(stdout);
  // A named device that stayed silent gives kExitDeviceFailed even when others were found, and so
  // does an error of the search itself.
  for (const std::string& m : result.missing) PrintError(fmt::format("{}: no device answered", m));
  if (result.code != DSC_OK) {
    PrintError("search: " + Describe(result.code, CallKind::kQuery, g.timing));
    return kExitDeviceFailed;
  }
  return result.missing.empty() ? kExitOk : kExitDeviceFailed;
}

int CmdInfo(Globals& g) {
  return RunOnDevices(g, [](Session& s, Outcome& out) {
    const DSINFO& r = s.record();
    Json j;
    j["device"] = RecordJson(r);
    std::string text;
    Pairs id;
    id.Add("Ethernet address", MacText(r.macAddress));
    id.Add("device address", AddressText(r.deviceAddress));
    id.Add("reached at", AddressText(r.targetAddress) + ((r.flags & DSC_FLAG_DIRECT) ? " (direct)" : ""));
    id.Add("host address", r.localAddress == 0 ? "-" : AddressText(r.localAddress));
    id.Add("product code", Hex(r.productCode, 8));
    id.Add("model code", Hex(r.modelCode, 4));
    text += "device\n" + id.Render();

    // Device keys by section, in the order of the table.
    std::vector<std::string> sections;
    // The map sorts by section name, so the vector above keeps the order of first appearance: keys
    // in sections b, a, b leave it as b, a, and the text is put together in that order.
    std::map<std::string, Pairs> pairs;
    for (const Key& k : Keys()) {
      // Keys that need a login are skipped, so this command works without a password.
      if (k.scope != Scope::kDevice || !k.get || k.getNeedsLogin) continue;
      // This test must come before pairs[k.section], which creates the entry and would make
      // count() 1.
      if (!pairs.count(k.section)) sections.push_back(k.section);
      Pairs& p = pairs[k.section];
      try {
        Json v = k.get(s, kNoPort);
        j[k.section][k.name] = v;
        p.Add(k.name, k.codec.format(v));
      } catch (const DeviceError& e) {
        // A refused key shows as unavailable in the text but is absent from the JSON, because j is
        // filled only after get succeeds.
        if (Fatal(e)) throw;
        p.Add(k.name, fmt::format("(unavailable: {})", e.what()));
      }
    }
    for (const std::string& sec : sections) text += "\n" + sec + "\n" + pairs[sec].Render();

    int ports = PortCount(s);
    if (ports > 0) {
      std::vector<std::string> header{"PORT"};
      std::vector<std::vector<Json>> columns;
      std::vector<const Key*> used;
      for (const Key& k : Keys()) {
        if (k.scope != Scope::kPort || !k.get || k.getNeedsLogin) continue;
        try {
          // ReadPorts must finish before anything is added. A key refused on port 3 then leaves
          // columns, used and header unchanged, and columns[c] still belongs to used[c].
          columns.push_back(ReadPorts(s, k, ports));
          // The pointer is used after this loop, so the table behind Keys() must outlive it.
          used.push_back(&k);
          if (k.summary) header.push_back(k.name);
        } catch (const DeviceError& e) {
          if (Fatal(e)) throw;
        }
      }
      Table t(header);
      Json portsJson = Json::array();
      for (int p = 0; p < ports; ++p) {
        std::vector<std::string> row{std::to_string(p + 1)};
        Json pj;
        pj["port"] = p + 1;
        for (std::size_t c = 0; c < used.size(); ++c) {
          // The same summary test filled the header, so row and header have equal numbers of
          // cells. The JSON takes the key whether or not it is in the summary.
          if (used[c]->summary) row.push_back(used[c]->codec.format(columns[c][p]));
          pj[used[c]->name] = columns[c][p];
        }
        t.Add(row);
        portsJson.push_back(pj);
      }
      j["ports"] = portsJson;
      text += "\nports\n" + t.Render("  ");
    }
    out.json = j;
    out.text = text;
  });
}

int CmdKeys(Globals& g) {
  if (g.json) {
    Json all = Json::array();
    for (const Key& k : Keys()) {
      Json j;
      j["name"] = k.name;
      j["scope"] = k.scope == Scope::kPort ? "port" : "device";
      // Access follows from the functions an entry has: get and set give read-write, set alone
      // gives write, anything else read.
      j["access"] = k.set ? (k.get ? "read-write" : "write") : "read";
      j["login_to_read"] = k.getNeedsLogin;
      // Being marked as a setting is not enough: the value must be readable to export it and
      // writable to import it.
      j["exported"] = k.setting && k.get && k.set;
      j["value"] = k.codec.form;
      j["help"] = k.help;
      all.push_back(j);
    }
    std::puts(all.dump(2).c_str());
    return kExitOk;
  }
  Table t({"KEY", "SCOPE", "ACCESS", "VALUE", "MEANING"});
  for (const Key& k : Keys()) {
    t.Add({k.name, k.scope == Scope::kPort ? "port" : "device", k.set ? (k.get ? "read-write" : "write") : "read",
           k.codec.form, k.help});
  }
  std::fputs(t.Render().c_str(), stdout);
  std::fputs("Port keys take --port N: 1 to 16 one port; 0 writes all ports; get without --port reads every port.\n",
             stdout);
  return kExitOk;
}

int CmdGet(Globals& g, const std::string& name, int port) {
  const Key& k = RequireKey(name);
  if (!k.get) throw UsageError(fmt::format("{} can only be written", k.name));
  CheckPortArgument(k, port, false);
  // Port 0 stands for all ports only when writing.
  if (port == 0) throw UsageError("get --port takes 1 to 16; leave it out to read every port");
  // Taken once, before the jobs start, and shared with them by pointer. It stays null for a key
  // readable without login, and Get() is then not called.
  const std::string* password = k.getNeedsLogin ? &g.password.Get() : nullptr;
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    if (password) s.Login(*password);
    // For a device key, port is kNoPort here, because CheckPortArgument refused anything else.
    if (k.scope == Scope::kDevice || port != kNoPort) {
      Json v = k.get(s, port);
      out.json = v;
      out.text = k.codec.format(v) + "\n";
      return;
    }
    int ports = PortCount(s);
    // Without this, a device with no ports would count as a success with an empty table.
    if (ports == 0) throw DeviceError(0, "the device reports no serial port");
    std::vector<Json> values = ReadPorts(s, k, ports);
    Table t({"PORT", k.name});
    Json j = Json::array();
    for (int p = 0; p < ports; ++p) {
      t.Add({std::to_string(p + 1), k.codec.format(values[p])});
      j.push_back(Json{{"port", p + 1}, {"value", values[p]}});
    }
    out.json = j;
    out.text = t.Render();
  });
}

int CmdSet(Globals& g, const std::string& name, const std::string& text, int port) {
  const Key& k = RequireKey(name);
  if (!k.set) throw UsageError(fmt::format("{} is read-only", k.name));
  CheckPortArgument(k, port, true);
  Json value = k.codec.parse(text);  // checked before anything is sent
  // A key may bring a further check of its own; it runs before the password is fetched.
  if (k.checkSet) k.checkSet();
  const std::string& password = g.password.Get();
  // The job holds references to locals of this function and is shared by all devices, so it must
  // only read them, and RunOnDevices must finish the jobs before it returns.
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    s.Login(password);
    k.set(s, port, value);
    std::string where =
        k.scope == Scope::kPort ? (port == 0 ? " on every port" : fmt::format(" on port {}", port)) : "";
    // The parsed value is shown, not the typed text: for an on-or-off key, the input "yes" is
    // reported as "on".
    out.text = fmt::format("{} set to {}{}\n", k.name, k.codec.format(value), where);
    out.detail = "set";
    out.json = Json{{"key", k.name}, {"value", value}};
  });
}

int CmdExport(Globals& g) {
  // The job fills no text, so JSON output is forced. One device prints its bare settings; several
  // print an array with the settings under "value" in each entry that succeeded.
  g.json = true;
  return RunOnDevices(g, [](Session& s, Outcome& out) { out.json = ExportSettings(s); });
}

int CmdImport(Globals& g, const std::string& file, bool dryRun, bool withAddress) {
  SettingsFile wanted = ReadSettingsFile(file);  // every value checked before anything is sent
  // A dry run returns before Login, so it needs no password and the null pointer is never
  // followed.
  const std::string* password = dryRun ? nullptr : &g.password.Get();
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    std::vector<std::string> notes;
    // The device's settings are compared with the file first, and only the changes found are
    // passed to Apply. When nothing differs, the job returns before its login.
    std::vector<Change> changes = Differences(s, wanted, withAddress, &notes);
    std::string text;
    for (const std::string& n : notes) text += n + "\n";
    for (const Change& c : changes) text += DescribeChange(c) + "\n";
    if (changes.empty()) {
      out.text = text + "no differences\n";
      out.detail = "no differences";
      return;
    }
    if (dryRun) {
      out.text =
          text + fmt::format("dry run: {} change{} not written\n", changes.size(), changes.size() == 1 ? "" : "s");
      out.detail = fmt::format("{} differences (dry run)", changes.size());
      return;
    }
    s.Login(*password);
    Apply(s, changes);
    out.text = text + fmt::format("{} change{} written\n", changes.size(), changes.size() == 1 ? "" : "s");
    out.detail = fmt::format("{} written", changes.size());
  });
}

int CmdRestart(Globals& g, bool save) {
  const std::string& password = g.password.Get();
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    s.Login(password);
    if (save) {
      s.Command("saving and restarting", [](int h) { return dsc_SaveAndRestart(h); });
    } else {
      s.Command("restarting", [](int h) { return dsc_Restart(h); });
    }
    // The wording is "restarting" because the job ends after the call and does not check that the
    // device has come back.
    out.text = save ? "configuration saved, restarting\n" : "restarting\n";
    out.detail = save ? "saved and restarting" : "restarting";
  });
}

// Prints one line per report until an abort is requested, count reports have arrived or seconds
// have passed; 0 lifts either limit. Ending in one of these ways gives kExitOk, a listener error
// kExitDeviceFailed.
int CmdWatch(Globals& g, const std::string& addressText, int port, int count, int seconds) {
  std::optional<std::uint32_t> address = ParseAddress(addressText);
  if (!address) throw UsageError(fmt::format("--address {}: not an IPv4 address", addressText));
  int listener = -1;
  int code = dsc_IPLocationStart(&listener, *address, port);
  if (code != DSC_OK) {
    PrintError(fmt::format("cannot listen on {}:{}: {}", addressText, port, Describe(code, CallKind::kNone, g.timing)));
    return kExitDeviceFailed;
  }
  // This goes to stderr so that stdout carries the reports alone.
  std::fprintf(stderr, "listening on %s:%d for IP location reports\n", addressText.c_str(), port);
  std::fflush(stderr);
  using Clock = std::chrono::steady_clock;
  // steady_clock does not jump when the system time is changed. With seconds at 0 this moment is
  // already past, but the loop condition tests seconds first and ignores it.
  Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  int reports = 0, rc = kExitOk;
  while (!AbortRequested().load() && (count == 0 || reports < count) && (seconds == 0 || Clock::now() < end)) {
    // The record is not cleared by the library: an item a report lacks
    // must show as absent, not as the previous report's.
    IPLocationReport r;
    std::memset(&r, 0, sizeof r);
    code = dsc_IPLocationPoll(listener, &r);
    // DSC_EFAIL is taken as no report waiting, not as an error. The 20 ms pause keeps the loop
    // from spinning, and continue returns to the loop condition, so an abort or the time limit is
    // still noticed while no reports come in.
    if (code == DSC_EFAIL) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (code != DSC_OK) {
      PrintError("listener: " + Describe(code, CallKind::kNone, g.timing));
      rc = kExitDeviceFailed;
      break;
    }
    ++reports;
    std::uint32_t product, addressItem, mask;
    std::uint16_t model, value;
    // memcpy moves the raw bytes into integers without needing the items to be aligned, and keeps
    // their byte order. An item the report lacked is still zero from the memset, so value then
    // prints as 0.
    std::memcpy(&product, r.item9, 4);
    std::memcpy(&model, r.item2, 2);
    std::memcpy(&addressItem, r.item4, 4);
    std::memcpy(&mask, r.item5, 4);
    std::memcpy(&value, r.item6, 2);
    std::string text = FieldText(r.item1Text, sizeof r.item1Text);
    Json j{{"mac", MacText(r.item3)},
           {"address", AddressText(addressItem)},
           {"netmask", AddressText(mask)},
           {"product", Hex(product, 8)},
           {"model", Hex(model, 4)},
           {"value", value},
           {"text", text}};
    std::string line =
        g.json ? j.dump()
               : fmt::format("{} {} netmask {} product {} model {} value {} text \"{}\"", MacText(r.item3),
                             AddressText(addressItem), AddressText(mask), Hex(product, 8), Hex(model, 4), value, text);
    std::puts(line.c_str());
    // Flushing after each report lets a program reading from a pipe see it at once, not when the
    // buffer fills.
    std::fflush(stdout);
  }
  // The error case breaks out of the loop rather than returning, so the listener is ended here
  // after a failure too.
  dsc_IPLocationEnd(listener);
  return rc;
}

}  // namespace darvctl
