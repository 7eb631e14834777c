// darv-sim: simulated device servers for trying the library and darvctl by
// hand, for the quick start and for the benchmarks. Runs until interrupted
// (or for --seconds), then saves the state file when one was given.
#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "darv_version.h"
#include "platform/platform.h"
#include "sim/hostile.h"
#include "sim/network.h"
#include "sim/persist.h"
#include "sim/sim.h"
#include "sim/state.h"

namespace {

// Set by the signal handler and read by the main loop. volatile std::sig_atomic_t is the type a
// handler may portably write, so the handler does nothing but set it and the saving happens in
// main.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnSignal(int) { g_stop = 1; }

// Checks the digits before converting, because std::strtoul alone would also take a sign, leading
// blanks or "0x" and would read empty text as 0. Eight digits at most keep the value within 32
// bits. With `max` 0xFFFF, "0102" gives 0x0102, while "10000" is refused; `*out` is then left as
// it was.
bool ParseHex(const std::string& text, std::uint32_t max, std::uint32_t* out) {
  if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  unsigned long value = std::strtoul(text.c_str(), nullptr, 16);
  if (value > max) return false;
  *out = static_cast<std::uint32_t>(value);
  return true;
}

// Takes exactly six two-digit groups with colons: group i starts at character 3 * i, so its colon
// is at 3 * i - 1 (2, 5, 8, 11 and 14). `mac` may be partly written when the result is false.
bool ParseMac(const std::string& text, std::uint8_t mac[6]) {
  if (text.size() != 17) return false;
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && text[3 * i - 1] != ':') return false;
    std::uint32_t byte = 0;
    if (!ParseHex(text.substr(3 * i, 2), 0xFF, &byte)) return false;
    mac[i] = static_cast<std::uint8_t>(byte);
  }
  // The low two bits of the first byte must be binary 10: 02 passes, 03 is a group address and 00
  // a globally administered one.
  return (mac[0] & 0x03) == 0x02;  // locally administered, not a group address
}

// Keeps empty fields, so "a,,b" gives three fields and empty text gives one empty field. Callers
// can therefore read the first field without checking the size.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    // For the last field `at` is npos; substr cuts the oversized length down to the rest of the
    // text.
    fields.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return fields;
    start = at + 1;
  }
}

// ADDR[,PRODUCT[,MODEL[,MAC]]]
bool ParseDevice(const std::string& text, int position, darvsim::Identity* id) {
  // Fields are positional and an empty one fails in ParseHex, so a MAC can only be given together
  // with a product and a model. Fields left out keep what the caller put in `id`, the --product
  // and --model defaults.
  std::vector<std::string> fields = Split(text, ',');
  if (fields.size() > 4) return false;
  id->address = darvsim::Ip(fields[0].c_str());
  if (id->address == 0) return false;
  if (fields.size() > 1 && !ParseHex(fields[1], 0xFFFFFFFFu, &id->productCode)) return false;
  if (fields.size() > 2) {
    std::uint32_t model = 0;
    if (!ParseHex(fields[2], 0xFFFF, &model)) return false;
    id->modelCode = static_cast<std::uint16_t>(model);
  }
  if (fields.size() > 3) return ParseMac(fields[3], id->mac);
  // Without a MAC the device's place among the --device arguments, counted from 1, goes into the
  // last two bytes, high byte first, so such devices differ: position 0 gives 00 01, position 299
  // gives 01 2c. The first four bytes stay at their defaults.
  const unsigned n = static_cast<unsigned>(position) + 1;
  id->mac[4] = static_cast<std::uint8_t>(n >> 8);
  id->mac[5] = static_cast<std::uint8_t>(n);
  return true;
}

// The address `n` places after `base` (network order in, network order out).
std::uint32_t AddressAfter(std::uint32_t base, std::uint32_t n) {
  std::uint8_t b[4];
  std::memcpy(b, &base, 4);
  std::uint32_t host = (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3]) + n;
  std::uint8_t o[4] = {static_cast<std::uint8_t>(host >> 24), static_cast<std::uint8_t>(host >> 16),
                       static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host)};
  std::uint32_t out;
  std::memcpy(&out, o, 4);
  return out;
}

// CODE[=STATUS]: a configuration command answered with a refusing status.
bool ParseRefusal(const std::string& text, int* code, int* status) {
  // "16" gives code 16 with status 2, "16=3" gives status 3. A trailing "=" leaves an empty second
  // field, which is refused.
  std::vector<std::string> f = Split(text, '=');
  if (f.size() > 2 || f[0].empty() || f[0].find_first_not_of("0123456789") != std::string::npos) return false;
  *code = std::atoi(f[0].c_str());
  *status = 2;
  if (f.size() == 2) {
    if (f[1].empty() || f[1].find_first_not_of("0123456789") != std::string::npos) return false;
    *status = std::atoi(f[1].c_str());
  }
  // Both values must fit in one byte. Status 1 is excluded because it would not be a refusal.
  return *code <= 255 && *status <= 255 && *status != 1;
}

// ADDR:PORT of an IP location listener.
bool ParseEndpoint(const std::string& text, std::uint32_t* address, std::uint16_t* port) {
  std::vector<std::string> f = Split(text, ':');
  // Five digits at most keep the number small enough for std::atoi; the range check below then
  // turns away 0 and values such as 70000.
  if (f.size() != 2 || f[1].empty() || f[1].size() > 5 || f[1].find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  int p = std::atoi(f[1].c_str());
  *address = darvsim::Ip(f[0].c_str());
  // Port 0 must not get through: main takes a zero port to mean that no reports were asked for.
  if (*address == 0 || p < 1 || p > 65535) return false;
  *port = static_cast<std::uint16_t>(p);
  return true;
}

// Reply loss: every query command has a drop-or-answer decision armed; once
// a request has used it, the watcher draws the next one for that command.
class LossWatcher {
 public:
  // `devices` are the ones that answer at all (not --silent).
  LossWatcher(std::vector<darvsim::Device*> devices, double rate, std::uint32_t seed)
      : devices_(std::move(devices)), rate_(rate), random_(seed) {
    // Decisions are armed before the thread starts, so `random_` needs no lock: the constructor
    // uses it first, then only the thread. The logs are cleared because requests logged up to here
    // should not trigger a new draw.
    for (auto* d : devices_) {
      for (int code = 0; code < 128; ++code) Arm(*d, code);
      d->ClearLogs();
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~LossWatcher() {
    // The flag must be set before the join, or Run() would never return.
    stop_ = true;
    thread_.join();
  }

 private:
  // With probability `rate_` the next behaviour is silence, otherwise a default Behaviour, which
  // replaces an earlier silent one. Rate 0.25 silences about one draw in four, rate 1 each of
  // them.
  void Arm(darvsim::Device& d, int code) {
    darvsim::Behaviour b;
    if (std::bernoulli_distribution(rate_)(random_)) b.action = darvsim::Action::kSilent;
    d.SetQuery(code, b);
  }
  void Run() {
    while (!stop_) {
      for (auto* d : devices_) {
        // Works on a copy of the log and then empties it, so a request is not seen again on the
        // next round and does not cause a second draw.
        std::vector<darvsim::Received> seen = d->QueryLog();
        if (seen.empty()) continue;
        d->ClearLogs();
        for (const darvsim::Received& r : seen) {
          // Only codes 0 to 127 were armed, so a datagram that is empty or starts with a higher
          // byte draws nothing.
          if (!r.bytes.empty() && r.bytes[0] < 128) Arm(*d, r.bytes[0]);
        }
      }
      darv::plat::SleepMs(1);
    }
  }
  std::vector<darvsim::Device*> devices_;
  double rate_;
  std::mt19937 random_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

// Arguments and the state file are checked before the first device is made, so a mistyped option
// ends the run with nothing listening. Exit code 2 stands for bad arguments or unusable saved
// state, 1 for a device that does not start or a state file that cannot be written, 0 for a normal
// end.
int main(int argc, char** argv) {
  CLI::App app{"darv-sim: simulated device servers on consecutive loopback addresses", "darv-sim"};
  app.footer(
      "Devices answer queries on UDP 4800 and configuration on TCP 4900 of their own address, until\n"
      "interrupted or --seconds pass; then the state file, when given, is written. Prints a table of\n"
      "the devices and a line \"ready\" when every device listens.\n"
      "  darv-sim --count 3 --base 127.0.0.2 --password secret\n"
      "  darv-sim --device 127.0.0.9,00011234,0102,02:00:00:00:00:09");
  app.set_version_flag("--version", std::string("darv-sim, darv ") + DARV_VERSION_STRING);
  // A `count` of 0 means --count was not given; the range check applies to given values only. That
  // difference decides below whether --device stands alone.
  std::uint32_t count = 0, seconds = 0, turnaroundUs = 0, delayMs = 0, seed = 1, processingMs = 0;
  int ports = 4;
  std::string base = "127.0.0.2", password, model, product, statePath;
  std::vector<std::string> deviceArgs, refusals;
  std::vector<int> silent;
  double loss = 0;
  app.add_option("--count", count, "number of devices on consecutive addresses from --base")
      ->check(CLI::Range(1, 1024));
  app.add_option("--base", base, "address of the first device (default 127.0.0.2)");
  app.add_option("--device", deviceArgs,
                 "ADDR[,PRODUCT[,MODEL[,MAC]]] one device (repeatable; hex codes; a locally administered MAC, 02:...)");
  std::string passwordFile;
  app.add_option("--password", password, "login password of every device (at most 15 characters)");
  app.add_option("--password-file", passwordFile, "... or the first line of this file");
  app.add_option("--ports", ports, "serial ports per device, 1 to 16 (default 4)")->check(CLI::Range(1, 16));
  app.add_option("--model", model, "model code, hex (default 0102)");
  app.add_option("--product", product, "product code, hex (default 00011234)");
  app.add_option("--state", statePath, "JSON file: state loaded at start (when it exists) and saved at exit");
  app.add_option("--loss", loss, "fraction of query requests left unanswered, 0 to 1")->check(CLI::Range(0.0, 1.0));
  app.add_option("--seed", seed, "seed of the loss decisions and of --hostile (default 1)");
  bool hostile = false;
  app.add_flag("--hostile", hostile,
               "serve control characters, escape sequences, bytes that are no UTF-8 and random bytes in every text "
               "and record (the state file's settings are replaced)");
  app.add_option("--delay", delayMs, "milliseconds added before every reply")->check(CLI::Range(0, 60000));
  app.add_option("--refuse", refusals, "CODE[=STATUS]: configuration command CODE refused with STATUS (default 2)");
  app.add_option("--silent", silent, "device number N (from 1) answers nothing (repeatable)");
  app.add_option("--turnaround-us", turnaroundUs, "microseconds added before every reply");
  app.add_option("--processing-ms", processingMs,
                 "milliseconds a device takes to process an upgrade before its verdict")
      ->check(CLI::Range(0, 600000));
  app.add_option("--seconds", seconds, "stop after this many seconds (default: run until interrupted)");
  bool events = false;
  app.add_flag("--events", events,
               "print a line per login connection opened, logged in and closed: \"ADDRESS opened N\", "
               "\"ADDRESS login N\", \"ADDRESS closed N\" (N counts the device's connections)");
  bool shortPortTables = false;
  app.add_flag("--short-port-tables", shortPortTables,
               "answer every per-port query for all ports (port 0) one byte short of the entries its count "
               "announces");
  bool tally = false;
  app.add_flag("--tally", tally, "at the end print a line per device: \"ADDRESS queries N commands M\"");
  std::string reportTo;
  std::uint32_t reportMs = 1000;
  app.add_option("--report", reportTo,
                 "ADDR:PORT every answering device sends its IP location report (its own address and settings)"
                 " there, every --report-ms");
  app.add_option("--report-ms", reportMs, "milliseconds between IP location reports (default 1000)")
      ->check(CLI::Range(10, 3600000));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ExtrasError&) {
    // Never echo what was not understood: a mistyped option may be
    // followed by a password.
    std::fprintf(stderr, "darv-sim: unknown option or extra argument (see --help)\n");
    return 2;
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help and --version through exceptions; app.exit prints their text and
    // returns 0. Its other codes are folded into 2.
    return app.exit(e) == 0 ? 0 : 2;
  }

  auto bad = [](const std::string& what) {
    std::fprintf(stderr, "darv-sim: %s\n", what.c_str());
    return 2;
  };
  // The file's password replaces one given with --password.
  if (!passwordFile.empty()) {
    std::FILE* f = std::fopen(passwordFile.c_str(), "rb");
    if (f == nullptr) return bad("--password-file: cannot read " + passwordFile);
    // fgets takes at most 63 characters. A longer line is cut, but what remains is still over 15
    // characters and is refused below, so a shortened password is not used unnoticed.
    char line[64] = {};
    // An empty file gives an empty password.
    if (std::fgets(line, sizeof line, f) == nullptr) line[0] = '\0';
    std::fclose(f);
    password = line;
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  }
  if (password.size() > 15) return bad("--password: at most 15 characters");
  darvsim::Identity defaults;
  if (!product.empty() && !ParseHex(product, 0xFFFFFFFFu, &defaults.productCode)) return bad("--product: hex code");
  if (!model.empty()) {
    std::uint32_t m = 0;
    if (!ParseHex(model, 0xFFFF, &m)) return bad("--model: hex code up to ffff");
    defaults.modelCode = static_cast<std::uint16_t>(m);
  }
  defaults.ports = ports;

  std::vector<darvsim::Identity> identities;
  for (const std::string& arg : deviceArgs) {
    darvsim::Identity id = defaults;
    if (!ParseDevice(arg, static_cast<int>(identities.size()), &id)) return bad("--device " + arg);
    identities.push_back(id);
  }
  // With --device alone only those devices run; with neither option one device runs at --base.
  // With both, the --device ones come first, and the numbers of --silent and of the printed table
  // follow that order.
  if (count > 0 || identities.empty()) {
    std::uint32_t first = darvsim::Ip(base.c_str());
    if (first == 0) return bad("--base: an IPv4 address");
    for (std::uint32_t i = 0; i < std::max<std::uint32_t>(count, 1); ++i) {
      darvsim::Identity id = defaults;
      id.address = AddressAfter(first, i);
      // Every device its own Ethernet address, locally administered: 02:00
      // and the four octets of its IPv4 address.
      id.mac[0] = 0x02;
      id.mac[1] = 0x00;
      std::memcpy(id.mac + 2, &id.address, 4);
      identities.push_back(id);
    }
  }
  struct Refusal {
    int code, status;
  };
  std::vector<Refusal> refused;
  for (const std::string& r : refusals) {
    Refusal f{};
    if (!ParseRefusal(r, &f.code, &f.status)) return bad("--refuse " + r + ": CODE[=STATUS], STATUS not 1");
    refused.push_back(f);
  }
  // Checked only here because the number of devices is not known earlier.
  for (int n : silent) {
    if (n < 1 || n > static_cast<int>(identities.size())) return bad("--silent: a device number from 1");
  }
  std::uint32_t reportAddress = 0;
  std::uint16_t reportPort = 0;
  if (!reportTo.empty() && !ParseEndpoint(reportTo, &reportAddress, &reportPort)) {
    return bad("--report " + reportTo + ": ADDR:PORT, an IPv4 address and a port 1 to 65535");
  }

  std::vector<darvsim::SavedDevice> saved;
  std::string error;
  if (!statePath.empty() && !darvsim::ReadStateFile(statePath, &saved, &error)) return bad(error);

  // Installed before the devices start, so an interrupt during startup still reaches the main
  // loop's exit and the saving after it.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  darvsim::Options options;
  options.password = password;
  // Both delays add up, in microseconds: --delay 5 with --turnaround-us 200 gives 5200. The
  // largest --delay, 60000, comes to 60000000 and fits 32 bits.
  options.turnaroundUs = turnaroundUs + delayMs * 1000;
  options.shortPortTables = shortPortTables;
  options.recordConnections = events;
  std::vector<std::unique_ptr<darvsim::Device>> devices;
  std::vector<darvsim::Device*> answering;
  std::printf("%-3s %-15s %-17s %-10s %-6s %-5s %s\n", "#", "ADDRESS", "ETHERNET", "PRODUCT", "MODEL", "PORTS", "NOTE");
  for (std::size_t i = 0; i < identities.size(); ++i) {
    const darvsim::Identity& id = identities[i];
    // A copy for each device, so that a saved password set below does not carry over to the next
    // one.
    darvsim::Options o = options;
    const darvsim::SavedDevice* from = nullptr;
    // There is no break, so when the file lists an address twice, the later entry counts.
    for (const darvsim::SavedDevice& s : saved) {
      if (s.address == id.address) from = &s;
    }
    // The saved password wins over the one on the command line, since the device may have been
    // given a new one in an earlier run.
    if (from && from->hasPassword) o.password = from->password;
    auto device = std::make_unique<darvsim::Device>(id, o);
    if (from && !from->stateJson.empty() && !darvsim::LoadState(*device, from->stateJson, &error)) {
      return bad(darvsim::IpText(id.address) + ": " + error);
    }
    std::string note;
    if (processingMs > 0) {
      // State is changed under the device's lock, and the block ends the lock before the next step
      // takes it again.
      auto lock = device->LockState();
      for (int command : {5, 6, 8}) device->state().transfer.script[command].processingMs = processingMs;
    }
    if (hostile) {
      auto lock = device->LockState();
      // Comes after the saved state was loaded, so its values replace the loaded ones. Adding the
      // index gives each device a seed of its own, while the same --seed repeats the run.
      darvsim::MakeHostile(device->state(), seed + static_cast<std::uint32_t>(i));
      note = "hostile";
    }
    for (const Refusal& r : refused) {
      darvsim::Behaviour b;
      b.status = r.status;
      device->SetConfig(r.code, b);
    }
    // The numbers count from 1, the index from 0.
    if (std::find(silent.begin(), silent.end(), static_cast<int>(i + 1)) != silent.end()) {
      darvsim::Behaviour quiet;
      quiet.action = darvsim::Action::kSilent;
      // Covers each value a one-byte command code can have, on both protocols.
      for (int code = 0; code < 256; ++code) {
        device->SetQuery(code, quiet);
        device->SetConfig(code, quiet);
      }
      note += note.empty() ? "silent" : ", silent";
    } else {
      // The pointer stays valid when the unique_ptr moves into `devices`, as the device itself
      // does not move. Silent devices are left out, so they send no location reports and the loss
      // watcher does not arm them, which would make them answer again.
      answering.push_back(device.get());
    }
    if (from) note += note.empty() ? "state loaded" : ", state loaded";
    // Started only after its state and scripts are set, so the first request already meets them.
    if (!device->Start()) {
      std::fprintf(stderr, "darv-sim: %s\n", device->Error().c_str());
      return 1;
    }
    const std::uint8_t* m = id.mac;
    std::printf("%-3zu %-15s %02x:%02x:%02x:%02x:%02x:%02x 0x%08x 0x%04x %-5d %s\n", i + 1,
                darvsim::IpText(id.address).c_str(), m[0], m[1], m[2], m[3], m[4], m[5],
                static_cast<unsigned>(id.productCode), static_cast<unsigned>(id.modelCode), id.ports, note.c_str());
    devices.push_back(std::move(device));
  }
  std::unique_ptr<LossWatcher> watcher;
  if (loss > 0) watcher = std::make_unique<LossWatcher>(answering, loss, seed);
  std::printf("ready\n");
  // Output to a pipe or file is buffered; without the flush a script waiting for "ready" would not
  // see it.
  std::fflush(stdout);

  // --events: each device's connections opened, logged in and closed, in
  // the order they happened.
  auto printEvents = [&] {
    // Indexed by the event's kind, so the order must match the enumerators of
    // ConnectionEvent::Kind.
    static const char* const kNames[] = {"opened", "login", "closed"};
    for (std::size_t i = 0; i < devices.size(); ++i) {
      const std::string address = darvsim::IpText(identities[i].address);
      for (const darvsim::ConnectionEvent& e : devices[i]->TakeConnectionEvents())
        std::printf("%s %s %d\n", address.c_str(), kNames[e.kind], e.n);
    }
    std::fflush(stdout);
  };
  std::uint32_t start = darv::plat::TickMs();
  // Unsigned arithmetic may wrap here without harm: with start 500 and an interval of 1000 the
  // difference taken in the loop is still exactly 1000, so the first report is due.
  std::uint32_t lastReport = start - reportMs;  // the first reports at once
  // The elapsed time is an unsigned difference as well, so it stays right when the tick counter
  // wraps during the run.
  while (!g_stop && (seconds == 0 || darv::plat::TickMs() - start < seconds * 1000u)) {
    if (events) printEvents();
    if (reportPort != 0 && darv::plat::TickMs() - lastReport >= reportMs) {
      lastReport = darv::plat::TickMs();
      // A listener not yet up loses the report, as with a real device.
      for (darvsim::Device* d : answering) darvsim::SendLocationReport(*d, reportAddress, reportPort);
    }
    // Events are polled more often so that their lines appear soon after they happen. A report
    // interval shorter than the nap shortens it: --report-ms 10 sleeps 10 ms, not 20.
    const std::uint32_t nap = events ? 5 : 20;
    darv::plat::SleepMs(reportPort != 0 && reportMs < nap ? reportMs : nap);
  }
  // The watcher's thread uses plain pointers to the devices, so it is joined before they are
  // stopped and destroyed.
  watcher.reset();
  for (auto& d : devices) d->Stop();
  if (events) printEvents();  // the connections Stop() closed
  if (tally) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
      std::printf("%s queries %zu commands %zu\n", darvsim::IpText(identities[i].address).c_str(),
                  devices[i]->QueryLog().size(), devices[i]->ConfigLog().size());
    }
    std::fflush(stdout);
  }

  int rc = 0;
  if (!statePath.empty()) {
    std::vector<darvsim::SavedDevice> out;
    // Saved after Stop(), once the devices no longer serve. The list holds this run's devices
    // only, not entries read for other addresses.
    for (std::size_t i = 0; i < devices.size(); ++i) {
      darvsim::SavedDevice s;
      s.address = identities[i].address;
      // What the device holds now, so a password change outlives the run.
      s.password = devices[i]->Password();
      s.hasPassword = true;
      s.stateJson = darvsim::SaveState(*devices[i]);
      out.push_back(std::move(s));
    }
    // A failed save does not return at once: the devices are still released below, and the exit
    // code tells of it.
    if (!darvsim::WriteStateFile(statePath, out, &error)) {
      std::fprintf(stderr, "darv-sim: %s\n", error.c_str());
      rc = 1;
    }
  }
  devices.clear();
  return rc;
}
