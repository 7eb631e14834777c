// darvctl: finds and configures device servers through the darv library's
// public interface. Run `darvctl --help` for the commands.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <set>

#include "commands.h"
#include "completion.h"
#include "exporter/command.h"
#include "fleet_ops.h"
#include "inventory.h"
#include "model.h"
#include "progress.h"
#include "serve/serve.h"
#include "terminal.h"
#include "wait.h"

#if __has_include("darv_version.h")
#include "darv_version.h"
#endif
#ifndef DARV_VERSION_STRING
#define DARV_VERSION_STRING "unknown"
#endif

namespace {

using namespace darvctl;

const char* kFooter = R"(DEVICE is an IPv4 address, an Ethernet address (found by a search: broadcast,
or directed with --to), a comma-separated list of these, or --all (every device
the search finds); with an inventory (-i FILE) also a device's name, @GROUP or
@all. Several devices are handled in parallel (--workers), each with its own
handle and login, and end with a summary table. A write to several devices
(--all, @GROUP, a list) asks on a terminal and needs --yes otherwise; --dry-run
shows what it would do.

Passwords are never taken from the command line: --password-file FILE,
--password-stdin, the environment variable DARV_PASSWORD, an inventory's
password file of the device or its group, or a prompt without echo on the
terminal.

Ctrl-C aborts the running transfers and queries cleanly; a second one ends darvctl.

Output: data on stdout; progress, summaries and errors on stderr. --json prints
one list of per-device results whatever the number of devices:
[{"device": ..., "ok": true, "data": ...}, {"device": ..., "ok": false,
"error": {"code": ..., "name": ..., "message": ...}}]. Device texts that are not
UTF-8 are {"hex": "..."} in JSON; text output escapes control characters as \xNN.

Exit codes: 0 every device succeeded, 1 some device failed (or the search found
nothing), 2 bad usage (unknown command, key, value or option; nothing was sent),
130 interrupted (Ctrl-C).)";

void AddDevices(CLI::App* sub, Globals& g) { sub->add_flag("--all", g.all, "every device the search finds"); }

void AddJson(CLI::App* sub, Globals& g) { sub->add_flag("--json", g.json, "print JSON for scripts"); }

// A command on DEVICE...: the devices, --all and --json.
CLI::App* DeviceCommand(CLI::App& app, const std::string& name, const std::string& help, Globals& g) {
  CLI::App* sub = app.add_subcommand(name, help);
  sub->add_option("DEVICE", g.devices, "devices")->expected(-1);
  AddDevices(sub, g);
  AddJson(sub, g);
  return sub;
}

// The rails of a command that writes: confirmation and a dry run.
void AddWrite(CLI::App* sub, Globals& g, bool dryRun = true) {
  sub->add_flag("--yes", g.yes, "write to several devices (--all, @group, a list) without asking");
  if (dryRun) sub->add_flag("--dry-run", g.dryRun, "say what would be written on each device, send nothing");
}

std::string Last(const std::vector<std::string>& args) {
  return args.empty() ? std::string("-") : darv::model::Escape(args.back());
}

// DEVICE... followed by `fixed` more positional arguments.
std::vector<std::string> TakeTrailing(std::vector<std::string>& all, std::size_t fixed, const char* what) {
  if (all.size() < fixed) throw UsageError(fmt::format("missing {}", what));
  std::vector<std::string> tail(all.end() - static_cast<std::ptrdiff_t>(fixed), all.end());
  all.resize(all.size() - fixed);
  return tail;
}

}  // namespace

int Run(int argc, char** argv) {
  Globals g;
  CLI::App app{"darvctl: find and configure networked serial device servers", "darvctl"};
  app.footer(kFooter);
  app.set_version_flag("-V,--version", std::string("darvctl, darv library ") + DARV_VERSION_STRING);
  app.require_subcommand(1);
  app.fallthrough();

  app.add_option("--timeout", g.timing.timeoutMs,
                 fmt::format("wait for one reply, ms (default {})", DSC_DEFAULT_TIMEOUT_MS))
      ->check(CLI::Range(1, 600000))
      ->take_last();
  app.add_option("--retries", g.timing.retries, fmt::format("attempts of a query (default {})", DSC_DEFAULT_RETRIES))
      ->check(CLI::Range(1, 100))
      ->take_last();
  app.add_option("--upgrade-timeout", g.timing.upgradeTimeoutMs,
                 fmt::format("device processing time of an upgrade, ms (default {})", DSC_DEFAULT_UPGRADE_TIMEOUT_MS))
      ->check(CLI::Range(0, 3600000))
      ->take_last();
  app.add_option("--workers", g.workers, "devices handled at once (default 16)")
      ->check(CLI::Range(1, 256))
      ->take_last();
  app.add_option("--password-file", g.password.file, "file whose first line is the login password")->take_last();
  int verbose = 0, quiet = 0;
  app.add_flag("-v,--verbose", verbose, "show each exchange with the device: its outcome and time");
  app.add_flag("-q,--quiet", quiet, "no progress lines and no summary table; errors and data only");
  app.add_flag("--password-stdin", g.password.fromStdin, "read the login password from the first line of stdin");
  std::string inventoryPath;
  app.add_option("-i,--inventory", inventoryPath,
                 "inventory file (TOML): devices, @groups, password files, defaults of --timeout, --retries, --workers")
      ->take_last();
  app.add_option("--to", g.search.to, "search: directed to this address instead of a broadcast (repeatable)");
  app.add_option("--quiet-ms", g.search.quietMs, "search: quiet time that ends a pass, ms (default 1000)")
      ->check(CLI::Range(1, 60000))
      ->take_last();
  app.add_option("--passes", g.search.passes,
                 "search: quiet passes that end a broadcast search (default 5: 5 s with the default quiet time)")
      ->check(CLI::Range(1, 100))
      ->take_last();

  int& selector = g.selector;
  app.add_option("--selector", selector, "settings set of the network keys, 0 to 64 or 255 (default 0; dns 1)")
      ->take_last();

  std::vector<std::string> args;
  std::string file, kind = "auto", output, listenAddress = "0.0.0.0";
  std::optional<int> port;
  int listenPort = 0, count = 0, seconds = 0;
  bool dryRun = false, save = false, withAddress = false;

  CLI::App* search = app.add_subcommand("search", "find devices: broadcast, or directed with --to");
  AddJson(search, g);
  std::vector<std::string> keyNames;

  CLI::App* info = DeviceCommand(app, "info", "identity, status, time, network and ports of devices", g);

  CLI::App* keys = app.add_subcommand("keys", "list the settings keys with their fields; keys KEY... describes some");
  keys->add_option("KEY", keyNames, "keys or AREA.* patterns")->expected(-1);
  AddJson(keys, g);

  CLI::App* get =
      app.add_subcommand("get", "read settings: get DEVICE... KEY... [--port N] (KEY may be AREA.* or PREFIX.*)");
  get->add_option("ARGS", args, "DEVICE... KEY...")->expected(-1)->required();
  get->add_option("--port", port,
                  fmt::format("serial port 1 to {} (port keys; every port when left out or 0)", DSC_MAX_PORTS))
      ->check(CLI::Range(0, DSC_MAX_PORTS));
  AddDevices(get, g);
  AddJson(get, g);

  CLI::App* set = app.add_subcommand(
      "set", "write settings in one login: set DEVICE... KEY=VALUE... [--port N] (or set DEVICE... KEY VALUE)");
  set->add_option("ARGS", args, "DEVICE... KEY=VALUE...")->expected(-1)->required();
  set->add_option("--port", port, fmt::format("serial port 1 to {}, or 0 for every port (port keys)", DSC_MAX_PORTS))
      ->check(CLI::Range(0, DSC_MAX_PORTS));
  AddDevices(set, g);
  AddJson(set, g);

  CLI::App* exp = DeviceCommand(app, "export", "every exported setting as JSON: export DEVICE > settings.json", g);
  bool fleetExport = false;
  exp->add_flag(
      "--fleet", fleetExport,
      "a fleet file (also for one device; the default for several without --json): one section per Ethernet address");

  CLI::App* imp = app.add_subcommand("import", "write the settings of a file, showing the differences first");
  imp->add_option("ARGS", args, "DEVICE... FILE")->expected(-1)->required();
  imp->add_flag("--dry-run", dryRun, "show the differences, write nothing");
  std::string importFrom;
  imp->add_option("--from", importFrom,
                  "restore the section of this Ethernet address of a fleet file onto the DEVICE named");
  imp->add_flag("--with-address", withAddress,
                "also write the device address (ip) from a file of another device (one DEVICE only)");
  AddDevices(imp, g);
  AddJson(imp, g);

  CLI::App* watch = app.add_subcommand("watch", "print the IP location reports devices send, one line each");
  watch->add_option("--port", listenPort, "UDP port to listen on")->required()->check(CLI::Range(1, 65535));
  watch->add_option("--address", listenAddress, "host address to listen on (default every address)");
  watch->add_option("--count", count, "stop after this many reports")->check(CLI::Range(1, 1000000));
  watch->add_option("--seconds", seconds, "stop after this many seconds")->check(CLI::Range(1, 1000000));
  AddJson(watch, g);

  CLI::App* upgrade =
      app.add_subcommand("upgrade", "send firmware, an image, an application or a file: upgrade DEVICE... FILE");
  upgrade->add_option("ARGS", args, "DEVICE... FILE")->expected(-1)->required();
  upgrade->add_option(
      "--kind", kind,
      "firmware, image (two sections, *FRM), application or file (default: image for *FRM files, else firmware)");
  AddDevices(upgrade, g);
  AddJson(upgrade, g);

  bool clear = false;
  CLI::App* log = DeviceCommand(app, "log", "read the device's log", g);
  log->add_option("--output", output, "write it to this file (FILE.ADDRESS for several devices) instead of stdout");
  log->add_flag("--clear", clear, "clear the log after reading it");
  log->add_flag("--dry-run", g.dryRun, "with --clear: say what would be done, read and clear nothing");

  CLI::App* restart = DeviceCommand(app, "restart", "restart devices", g);
  restart->add_flag("--save", save, "save the configuration first");
  bool wait = false;
  int waitSeconds = 60;
  restart->add_flag("--wait", wait, "wait until each device answers queries again");
  restart->add_option("--wait-seconds", waitSeconds, "longest wait of --wait, seconds (default 60)")
      ->check(CLI::Range(1, 3600));
  AddWrite(restart, g);
  AddWrite(set, g);
  AddWrite(imp, g, false);
  AddWrite(upgrade, g);

  bool newFromStdin = false;
  CLI::App* passwd =
      DeviceCommand(app, "password", "change the device password (asked twice, never on the command line)", g);
  passwd->add_flag("--new-password-stdin", newFromStdin, "read the new password from a line of stdin instead");
  bool allowEmpty = false;
  passwd->add_flag("--allow-empty", allowEmpty, "an empty new password is meant");
  AddWrite(passwd, g);

  CLI::App* secret = app.add_subcommand(
      "secret", "change a secret: secret DEVICE... KEY (mail.account's password, ppp.config's secret with --port)");
  secret->add_option("ARGS", args, "DEVICE... KEY")->expected(-1)->required();
  std::optional<int> secretPort;
  secret->add_option("--port", secretPort, "serial port 1 to 16 (ppp.config)")->check(CLI::Range(1, DSC_MAX_PORTS));
  bool secretFromStdin = false;
  secret->add_flag("--new-stdin", secretFromStdin, "read the new secret from a line of stdin instead of the terminal");
  secret->add_flag("--allow-empty", allowEmpty, "an empty new secret is meant");
  AddDevices(secret, g);
  AddJson(secret, g);
  AddWrite(secret, g);

  CLI::App* factory = DeviceCommand(app, "factory-reset", "return devices to their factory defaults", g);
  AddWrite(factory, g);

  std::string keyFile;
  CLI::App* pkey =
      DeviceCommand(app, "private-key", "set the private key from a file: private-key DEVICE... --file F", g);
  pkey->add_option("--file", keyFile, "file of one line, the key (1 to 14 characters)")->required();
  AddWrite(pkey, g);

  CLI::App* bank =
      app.add_subcommand("bank", "configuration banks: bank save DEVICE BANK FILE, bank restore DEVICE... BANK FILE");
  bank->require_subcommand(1);
  CLI::App* bankSave =
      bank->add_subcommand("save", "save a bank (at most 32768 bytes) to a file: save DEVICE BANK FILE");
  bankSave->add_option("ARGS", args, "DEVICE BANK FILE")->expected(-1)->required();
  AddJson(bankSave, g);
  CLI::App* bankRestore =
      bank->add_subcommand("restore", "write a file (1 to 32768 bytes) to a bank: restore DEVICE... BANK FILE");
  bankRestore->add_option("ARGS", args, "DEVICE... BANK FILE")->expected(-1)->required();
  AddDevices(bankRestore, g);
  AddJson(bankRestore, g);
  AddWrite(bankRestore, g);

  CLI::App* appCtl = app.add_subcommand("app", "user application: app DEVICE... run|stop|remove");
  appCtl->add_option("ARGS", args, "DEVICE... ACTION")->expected(-1)->required();
  AddDevices(appCtl, g);
  AddJson(appCtl, g);
  AddWrite(appCtl, g);

  std::string fwFirst, fwSecond;
  std::uint32_t fwFirstValue = 0, fwSecondValue = 0;
  int fwMode = 0;
  CLI::App* fw =
      DeviceCommand(app, "firmware-select", "select the firmware the device starts (two address/value pairs, mode)", g);
  fw->add_option("--first", fwFirst, "first address")->required();
  fw->add_option("--first-value", fwFirstValue, "first value (default 0)");
  fw->add_option("--second", fwSecond, "second address")->required();
  fw->add_option("--second-value", fwSecondValue, "second value (default 0)");
  fw->add_option("--mode", fwMode, "1 or 2")->required();
  AddWrite(fw, g);

  CLI::App* netstat = DeviceCommand(app, "netstat", "the network status table, read page by page", g);

  CLI::App* clearLog = DeviceCommand(app, "clear-log", "clear the device's log", g);
  AddWrite(clearLog, g);

  ServeOptions serveOptions;
  CLI::App* serve = AddServeCommand(app, g, serveOptions);
  ExporterOptions exporterOptions;
  CLI::App* exporterCommand = AddExporterCommand(app, exporterOptions);

  // Each command's help names the global options that apply, with their
  // defaults.
  const std::set<std::string> login = {"set",      "import",          "upgrade",       "log",         "restart",
                                       "password", "secret",          "factory-reset", "private-key", "bank",
                                       "app",      "firmware-select", "clear-log",     "serve"};
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    const std::string& name = sub->get_name();
    std::string text = "Global options (before or after the command):\n";
    if (name != "keys" && name != "watch") {
      text += fmt::format(
          "  --timeout MS (default {}), --retries N (default {}): each reply's wait and a query's attempts\n",
          DSC_DEFAULT_TIMEOUT_MS, DSC_DEFAULT_RETRIES);
    }
    if (name != "keys" && name != "watch" && name != "search") {
      text += "  --workers N (default 16): devices at once; -i FILE: an inventory (@group, names, defaults)\n";
    }
    if (name != "keys" && name != "watch") {
      text +=
          "  --to ADDR, --quiet-ms MS (default 1000), --passes N (default 5): the search, broadcast unless --to;\n"
          "    a broadcast search ends after 5 quiet passes of 1000 ms, 5 s with the defaults\n";
    }
    if (login.count(name) != 0) {
      text += "  --password-file FILE, --password-stdin, or DARV_PASSWORD, else a prompt naming the device\n";
    }
    if (name == "upgrade") {
      text += fmt::format("  --upgrade-timeout MS (default {}): the device's processing time\n",
                          DSC_DEFAULT_UPGRADE_TIMEOUT_MS);
    }
    text += "  -v: each exchange's outcome and time; -q: no progress and no summary\n\n";
    sub->footer(text + kFooter);
  }

  if (RunCompletion(app, argc, argv)) return kExitOk;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ExtrasError&) {
    // Name the unknown option, never what follows it: a mistyped option
    // may be followed by a secret.
    const std::string unknown = UnknownOption(app, argc, argv);
    if (unknown.empty()) {
      std::fprintf(stderr, "darvctl: extra argument (see --help)\n");
    } else {
      PrintError(fmt::format("unknown option {} (see --help)", unknown.substr(0, 64)));
    }
    return kExitUsage;
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? kExitOk : kExitUsage;
  }
#ifndef DARVCTL_SERVE_PROGRAM
  // The dashboard is a program of its own (darvctl-serve): the HTTP stack
  // stays out of every other command.
  if (*serve || *exporterCommand) return RunServeProgram(argc, argv);
#endif

  if (selector != -1 && !((selector >= 0 && selector <= 64) || selector == 255)) {
    PrintError("--selector takes 0 to 64 or 255");
    return kExitUsage;
  }
  std::optional<Inventory> inventory;
  try {
    if (!inventoryPath.empty()) {
      inventory = Inventory::Load(inventoryPath);
      const InventoryDefaults& d = inventory->defaults();
      if (d.timeoutMs > 0 && app.count("--timeout") == 0) g.timing.timeoutMs = d.timeoutMs;
      if (d.retries > 0 && app.count("--retries") == 0) g.timing.retries = d.retries;
      if (d.workers > 0 && app.count("--workers") == 0) g.workers = d.workers;
      if (!d.passwordFile.empty() && g.password.file.empty() && !g.password.fromStdin) {
        g.password.file = d.passwordFile;
      }
      // A device's or group's own file wins over the command's password,
      // unless the command line named one.
      if (app.count("--password-file") == 0 && !g.password.fromStdin) {
        SetLoginPasswordFor([&inventory, &d](const DSINFO& r, const std::string& label) {
          const std::string mac =
              fmt::format("{:02x}:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}", r.macAddress[0], r.macAddress[1],
                          r.macAddress[2], r.macAddress[3], r.macAddress[4], r.macAddress[5]);
          std::string file = inventory->PasswordFileFor(label, mac);
          return file.empty() || file == d.passwordFile ? std::string() : ReadPasswordFile(file);
        });
      }
    }
  } catch (const UsageError& e) {
    PrintError(e.what());
    return kExitUsage;
  }
  g.search.workers = g.workers;  // a directed search asks its addresses on the workers
  // The DEVICE arguments through the inventory (@group, @all, names).
  auto devicesAre = [&](std::vector<std::string> list) {
    for (const std::string& a : list) g.groupSelected = g.groupSelected || Inventory::IsGroupSelector(a);
    if (inventory) {
      list = inventory->Select(list);
    } else if (g.groupSelected) {
      throw UsageError("@group needs an inventory (-i FILE)");
    }
    g.devices = std::move(list);
    if (NamedDevices(g) == 1 && !g.all) g.password.device = g.devices[0];
  };
  IgnoreClosedPipes();
  OnInterrupt(&AbortRequested());
  EnableTerminalSequences();
  SetVerbosity(quiet > 0 ? 0 : verbose > 0 ? 2 : 1);
  Progress::Configure(quiet > 0 ? nullptr : stderr, IsTerminal(stderr));
  try {
#ifdef DARVCTL_SERVE_PROGRAM
    if (*serve && inventory && g.devices.empty()) g.devices = {"@all"};
    serveOptions.ownPasswords = inventory.has_value();
    if (inventory) {
      for (const InventoryDevice& d : inventory->devices()) serveOptions.inventory[d.Argument()] = {d.name, d.groups};
    }
#endif
    if (!*get && !*set && !*imp && !*upgrade && !*bank && !*appCtl && !*secret) devicesAre(g.devices);
    if (*search) return CmdSearch(g);
    if (*info) return CmdInfo(g);
    if (*keys) return CmdKeys(g, keyNames);
    if (*get) {
      // DEVICE... KEY...: the keys are the trailing arguments that name keys.
      std::size_t first = args.size();
      while (first > 0 && !darv::model::MatchKeys(args[first - 1]).empty()) --first;
      if (first == args.size()) {
        throw UsageError(fmt::format("missing KEY (or no such key: {}{})", Last(args),
                                     args.empty() ? std::string() : NearestKeys(args.back())));
      }
      std::vector<std::string> names(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
      args.resize(first);
      devicesAre(args);
      return CmdGet(g, names, port);
    }
    if (*set) {
      std::vector<std::pair<std::string, std::string>> assignments;
      std::size_t first = args.size();
      while (first > 0) {
        const std::string& a = args[first - 1];
        std::size_t eq = a.find('=');
        if (eq == std::string::npos || !darv::model::FindKey(a.substr(0, eq))) break;
        --first;
      }
      if (first < args.size()) {
        for (std::size_t i = first; i < args.size(); ++i) {
          std::size_t eq = args[i].find('=');
          assignments.push_back({args[i].substr(0, eq), args[i].substr(eq + 1)});
        }
        args.resize(first);
      } else {
        std::vector<std::string> tail = TakeTrailing(args, 2, "KEY=VALUE (or KEY VALUE)");
        assignments.push_back({tail[0], tail[1]});
      }
      devicesAre(args);
      // The keys alone: a value may be a secret, refused later but never
      // to be echoed.
      std::string what = "set";
      for (const auto& [k, v] : assignments) what += (what == "set" ? " " : ", ") + darv::model::Escape(k);
      return CmdSet(g, assignments, port, what);
    }
    if (*exp) return fleetExport || (NamedDevices(g) > 1 && !g.json) ? CmdFleetExport(g) : CmdExport(g);
    if (*imp) {
      std::vector<std::string> tail = TakeTrailing(args, 1, "FILE");
      devicesAre(args);
      return CmdImport(g, tail[0], dryRun, withAddress, importFrom);
    }
    if (*restart) {
      ConfirmFleetWrite(g, "restart");
      if (int rc = DryRun(g, save ? "save the configuration and restart" : "restart"); rc >= 0) return rc;
      return CmdRestart(g, save, wait ? waitSeconds : 0);
    }
    if (*passwd) {
      ConfirmFleetWrite(g, "change the password");
      if (int rc = DryRun(g, "change the password"); rc >= 0) return rc;
      std::string fresh = NewPassword(newFromStdin, allowEmpty);
      return CmdPassword(g, fresh, allowEmpty);
    }
    if (*secret) {
      std::vector<std::string> tail = TakeTrailing(args, 1, "KEY");
      devicesAre(args);
      ConfirmFleetWrite(g, "change " + tail[0]);
      if (int rc = DryRun(g, "change " + tail[0]); rc >= 0) return rc;
      std::string fresh = NewSecret(darv::model::Escape(tail[0]), secretFromStdin, "--new-stdin");
      return CmdSecret(g, tail[0], secretPort.value_or(0), fresh, allowEmpty);
    }
    if (*factory) {
      ConfirmFleetWrite(g, "return to factory defaults");
      if (int rc = DryRun(g, "return to factory defaults"); rc >= 0) return rc;
      return CmdFactoryReset(g);
    }
    if (*pkey) {
      ConfirmFleetWrite(g, "set the private key");
      if (int rc = DryRun(g, "set the private key from " + keyFile); rc >= 0) return rc;
      return CmdPrivateKey(g, keyFile);
    }
    if (*bank) {
      std::vector<std::string> tail = TakeTrailing(args, 2, "BANK FILE");
      int number = 0;
      if (tail[0].empty() || tail[0].size() > 3 || tail[0].find_first_not_of("0123456789") != std::string::npos ||
          (number = std::stoi(tail[0])) > 255) {
        throw UsageError(fmt::format("bank {}: a number 0 to 255", darv::model::Escape(tail[0])));
      }
      devicesAre(args);
      if (*bankSave) return CmdBankSave(g, number, tail[1]);
      ConfirmFleetWrite(g, "restore bank " + tail[0]);
      return CmdBankRestore(g, number, tail[1]);
    }
    if (*appCtl) {
      std::vector<std::string> tail = TakeTrailing(args, 1, "ACTION (run, stop or remove)");
      devicesAre(args);
      ConfirmFleetWrite(g, "app " + tail[0]);
      if (int rc = DryRun(g, "app " + tail[0]); rc >= 0) return rc;
      return CmdApp(g, tail[0]);
    }
    if (*fw) {
      ConfirmFleetWrite(g, "select the firmware");
      if (int rc = DryRun(g, "select the firmware"); rc >= 0) return rc;
      return CmdFirmwareSelect(g, fwFirst, fwFirstValue, fwSecond, fwSecondValue, fwMode);
    }
    if (*netstat) return CmdNetstat(g);
    if (*clearLog) {
      ConfirmFleetWrite(g, "clear the log");
      if (int rc = DryRun(g, "clear the log"); rc >= 0) return rc;
      return CmdClearLog(g);
    }
    if (*upgrade) {
      std::vector<std::string> tail = TakeTrailing(args, 1, "FILE");
      devicesAre(args);
      ConfirmFleetWrite(g, "upgrade with " + tail[0]);
      return CmdUpgrade(g, tail[0], kind);
    }
    if (*log) {
      if (clear) {
        if (int rc = DryRun(g, "read the log and clear it"); rc >= 0) return rc;
      }
      return CmdLog(g, output, clear);
    }
    if (*watch) return CmdWatch(g, listenAddress, listenPort, count, seconds);
#ifdef DARVCTL_SERVE_PROGRAM
    if (*serve) return CmdServe(g, serveOptions);
    if (*exporterCommand) return CmdExporter(g, inventory ? &*inventory : nullptr, exporterOptions);
#endif
  } catch (const UsageError& e) {
    PrintError(e.what());
    return kExitUsage;
  } catch (const DeviceError& e) {
    PrintError(e.what());
    return AbortRequested().load() ? kExitInterrupted : kExitDeviceFailed;
  }
  return kExitUsage;
}

int main(int argc, char** argv) {
  const int rc = Run(argc, argv);
  // Every command's data must reach stdout whole: a full disk or a closed
  // pipe is a failure, said with the system's reason (a closed pipe ends a
  // watch quietly).
  if (const std::string failure = OutputFailure(); !failure.empty()) {
    if (OutputClosed() && QuietOnClosedOutput()) return rc;
    PrintError("cannot write the output: " + failure);
    return rc == kExitOk ? kExitDeviceFailed : rc;
  }
  return rc;
}
