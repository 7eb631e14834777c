#include "command_table.h"

#include <fmt/format.h>

#include <iterator>
#include <string_view>

#include "commands.h"
#include "fleet_ops.h"
#include "model.h"

namespace darvctl {
namespace {

namespace m = darv::model;

void AddDevices(CLI::App& sub, Invocation& inv) { sub.add_flag("--all", inv.g.all, "every device the search finds"); }

void AddJson(CLI::App& sub, Invocation& inv) { sub.add_flag("--json", inv.g.json, "print JSON for scripts"); }

// A command on DEVICE...: the devices, --all and --json.
void AddDeviceArguments(CLI::App& sub, Invocation& inv) {
  sub.add_option("DEVICE", inv.g.devices, "devices")->expected(-1);
  AddDevices(sub, inv);
  AddJson(sub, inv);
}

// DEVICE... and trailing arguments in one list, split by the row.
void AddArgs(CLI::App& sub, Invocation& inv, const char* what) {
  sub.add_option("ARGS", inv.args, what)->expected(-1)->required();
}

std::string Last(const std::vector<std::string>& args) {
  return args.empty() ? std::string("-") : m::Escape(args.back());
}

// DEVICE... followed by `fixed` more positional arguments, moved into `tail`.
void TakeTrailing(Invocation& inv, std::size_t fixed, const char* what) {
  std::vector<std::string>& all = inv.args;
  if (all.size() < fixed) throw UsageError(fmt::format("missing {}", what));
  inv.tail.assign(all.end() - static_cast<std::ptrdiff_t>(fixed), all.end());
  all.resize(all.size() - fixed);
}

// DEVICE... KEY...: the keys are the trailing arguments that name keys.
void GetArguments(Invocation& inv) {
  std::vector<std::string>& args = inv.args;
  std::size_t first = args.size();
  while (first > 0 && !m::MatchKeys(args[first - 1]).empty()) --first;
  if (first == args.size()) {
    throw UsageError(fmt::format("missing KEY (or no such key: {}{})", Last(args),
                                 args.empty() ? std::string() : NearestKeys(args.back())));
  }
  inv.keys.assign(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
  args.resize(first);
}

// DEVICE... KEY=VALUE... (trailing arguments that assign a key), or
// DEVICE... KEY VALUE.
void SetArguments(Invocation& inv) {
  std::vector<std::string>& args = inv.args;
  std::size_t first = args.size();
  while (first > 0) {
    const std::string& a = args[first - 1];
    std::size_t eq = a.find('=');
    if (eq == std::string::npos || !m::FindKey(a.substr(0, eq))) break;
    --first;
  }
  if (first < args.size()) {
    for (std::size_t i = first; i < args.size(); ++i) {
      std::size_t eq = args[i].find('=');
      inv.assignments.push_back({args[i].substr(0, eq), args[i].substr(eq + 1)});
    }
    args.resize(first);
  } else {
    TakeTrailing(inv, 2, "KEY=VALUE (or KEY VALUE)");
    inv.assignments.push_back({inv.tail[0], inv.tail[1]});
  }
}

void BankArguments(Invocation& inv) {
  TakeTrailing(inv, 2, "BANK FILE");
  const std::string& bank = inv.tail[0];
  if (bank.empty() || bank.size() > 3 || bank.find_first_not_of("0123456789") != std::string::npos ||
      (inv.bank = std::stoi(bank)) > 255) {
    throw UsageError(fmt::format("bank {}: a number 0 to 255", m::Escape(bank)));
  }
}

constexpr Command kCommands[] = {
    {.name = "search",
     .help = "find devices: broadcast, or directed with --to",
     .options = AddJson,
     .searches = true,
     .run = [](Invocation& inv) { return CmdSearch(inv.g); }},
    {.name = "info",
     .help = "identity, status, time, network and ports of devices",
     .options = AddDeviceArguments,
     .searches = true,
     .onDevices = true,
     .run = [](Invocation& inv) { return CmdInfo(inv.g); }},
    {.name = "keys",
     .help = "list the settings keys with their fields; keys KEY... describes some",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           sub.add_option("KEY", inv.keys, "keys or AREA.* patterns")->expected(-1);
           AddJson(sub, inv);
         },
     .run = [](Invocation& inv) { return CmdKeys(inv.g, inv.keys); }},
    {.name = "get",
     .help = "read settings: get DEVICE... KEY... [--port N] (KEY may be AREA.* or PREFIX.*)",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           AddArgs(sub, inv, "DEVICE... KEY...");
           sub.add_option("--port", inv.port,
                          fmt::format("serial port 1 to {} (port keys; every port when left out or 0)", DSC_MAX_PORTS))
               ->check(CLI::Range(0, DSC_MAX_PORTS));
           AddDevices(sub, inv);
           AddJson(sub, inv);
         },
     .searches = true,
     .onDevices = true,
     .arguments = GetArguments,
     .run = [](Invocation& inv) { return CmdGet(inv.g, inv.keys, inv.port); }},
    {.name = "set",
     .help = "write settings in one login: set DEVICE... KEY=VALUE... [--port N] (or set DEVICE... KEY VALUE)",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           AddArgs(sub, inv, "DEVICE... KEY=VALUE...");
           sub.add_option("--port", inv.port,
                          fmt::format("serial port 1 to {}, or 0 for every port (port keys)", DSC_MAX_PORTS))
               ->check(CLI::Range(0, DSC_MAX_PORTS));
           AddDevices(sub, inv);
           AddJson(sub, inv);
         },
     .searches = true,
     .onDevices = true,
     .logsIn = true,
     // Confirmed once the model has checked every value.
     .writes = true,
     .dryRun = true,
     .arguments = SetArguments,
     .run =
         [](Invocation& inv) {
           // The keys alone: a value may be a secret, refused later but
           // never to be echoed.
           std::string what = "set";
           for (const auto& [k, v] : inv.assignments) what += (what == "set" ? " " : ", ") + m::Escape(k);
           return CmdSet(inv.g, inv.assignments, inv.port, what);
         }},
    {.name = "export",
     .help = "every exported setting as JSON: export DEVICE > settings.json",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           AddDeviceArguments(sub, inv);
           sub.add_flag("--fleet", inv.fleetExport,
                        "a fleet file (also for one device; the default for several without --json): one section per "
                        "Ethernet address");
         },
     .searches = true,
     .onDevices = true,
     .run =
         [](Invocation& inv) {
           return inv.fleetExport || (NamedDevices(inv.g) > 1 && !inv.g.json) ? CmdFleetExport(inv.g)
                                                                              : CmdExport(inv.g);
         }},
    {.name = "import",
     .help = "write the settings of a file, showing the differences first",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           AddArgs(sub, inv, "DEVICE... FILE");
           // Its dry run shows the differences: its own wording.
           sub.add_flag("--dry-run", inv.g.dryRun, "show the differences, write nothing");
           sub.add_option("--from", inv.importFrom,
                          "restore the section of this Ethernet address of a fleet file onto the DEVICE named");
           sub.add_flag("--with-address", inv.withAddress,
                        "also write the device address (ip) from a file of another device (one DEVICE only)");
           AddDevices(sub, inv);
           AddJson(sub, inv);
         },
     .searches = true,
     .onDevices = true,
     .logsIn = true,
     .writes = true,
     .arguments = [](Invocation& inv) { TakeTrailing(inv, 1, "FILE"); },
     .run =
         [](Invocation& inv) { return CmdImport(inv.g, inv.tail[0], inv.g.dryRun, inv.withAddress, inv.importFrom); }},
    {.name = "watch",
     .help = "print the IP location reports devices send, one line each",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           sub.add_option("--port", inv.listenPort, "UDP port to listen on")->required()->check(CLI::Range(1, 65535));
           sub.add_option("--address", inv.listenAddress, "host address to listen on (default every address)");
           sub.add_option("--count", inv.count, "stop after this many reports")->check(CLI::Range(1, 1000000));
           sub.add_option("--seconds", inv.seconds, "stop after this many seconds")->check(CLI::Range(1, 1000000));
           AddJson(sub, inv);
         },
     .run = [](Invocation& inv) { return CmdWatch(inv.g, inv.listenAddress, inv.listenPort, inv.count, inv.seconds); }},
    {.name = "upgrade",
     .help = "send firmware, an image, an application or a file: upgrade DEVICE... FILE",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           AddArgs(sub, inv, "DEVICE... FILE");
           sub.add_option("--kind", inv.kind,
                          "firmware, image (two sections, *FRM), application or file (default: image for *FRM files, "
                          "else firmware)");
           AddDevices(sub, inv);
           AddJson(sub, inv);
         },
     .searches = true,
     .onDevices = true,
     .upgradeTimeout = true,
     .logsIn = true,
     .writes = true,
     .confirm = [](const Invocation& inv) { return "upgrade with " + inv.tail[0]; },
     // Answered once the file is checked.
     .dryRun = true,
     .arguments = [](Invocation& inv) { TakeTrailing(inv, 1, "FILE"); },
     .run = [](Invocation& inv) { return CmdUpgrade(inv.g, inv.tail[0], inv.kind); }},
    {.name = "log",
     .help = "read the device's log",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           AddDeviceArguments(sub, inv);
           sub.add_option("--output", inv.output,
                          "write it to this file (FILE.ADDRESS for several devices) instead of stdout");
           sub.add_flag("--clear", inv.clear, "clear the log after reading it");
           // A dry run only of --clear: its own wording.
           sub.add_flag("--dry-run", inv.g.dryRun, "with --clear: say what would be done, read and clear nothing");
         },
     .searches = true,
     .onDevices = true,
     .logsIn = true,
     .dryRunAction = [](const Invocation& inv) { return std::string(inv.clear ? "read the log and clear it" : ""); },
     .run = [](Invocation& inv) { return CmdLog(inv.g, inv.output, inv.clear); }},
    {.name = "restart",
     .help = "restart devices",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           AddDeviceArguments(sub, inv);
           sub.add_flag("--save", inv.save, "save the configuration first");
           sub.add_flag("--wait", inv.wait, "wait until each device answers queries again");
           sub.add_option("--wait-seconds", inv.waitSeconds, "longest wait of --wait, seconds (default 60)")
               ->check(CLI::Range(1, 3600));
         },
     .searches = true,
     .onDevices = true,
     .logsIn = true,
     .writes = true,
     .confirm = [](const Invocation&) { return std::string("restart"); },
     .dryRun = true,
     .dryRunAction =
         [](const Invocation& inv) { return std::string(inv.save ? "save the configuration and restart" : "restart"); },
     .run = [](Invocation& inv) { return CmdRestart(inv.g, inv.save, inv.wait ? inv.waitSeconds : 0); }},
    {.name = "password",
     .help = "change the device password (asked twice, never on the command line)",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           AddDeviceArguments(sub, inv);
           sub.add_flag("--new-password-stdin", inv.newFromStdin, "read the new password from a line of stdin instead");
           sub.add_flag("--allow-empty", inv.allowEmpty, "an empty new password is meant");
         },
     .searches = true,
     .onDevices = true,
     .logsIn = true,
     .writes = true,
     .confirm = [](const Invocation&) { return std::string("change the password"); },
     .dryRun = true,
     .dryRunAction = [](const Invocation&) { return std::string("change the password"); },
     .run =
         [](Invocation& inv) {
           std::string fresh = NewPassword(inv.newFromStdin, inv.allowEmpty);
           return CmdPassword(inv.g, fresh, inv.allowEmpty);
         }},
    {.name = "secret",
     .help = "change a secret: secret DEVICE... KEY (mail.account's password, ppp.config's secret with --port)",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           AddArgs(sub, inv, "DEVICE... KEY");
           sub.add_option("--port", inv.port, "serial port 1 to 16 (ppp.config)")->check(CLI::Range(1, DSC_MAX_PORTS));
           sub.add_flag("--new-stdin", inv.newFromStdin,
                        "read the new secret from a line of stdin instead of the terminal");
           sub.add_flag("--allow-empty", inv.allowEmpty, "an empty new secret is meant");
           AddDevices(sub, inv);
           AddJson(sub, inv);
         },
     .searches = true,
     .onDevices = true,
     .logsIn = true,
     .writes = true,
     .confirm = [](const Invocation& inv) { return "change " + inv.tail[0]; },
     .dryRun = true,
     .dryRunAction = [](const Invocation& inv) { return "change " + inv.tail[0]; },
     .arguments = [](Invocation& inv) { TakeTrailing(inv, 1, "KEY"); },
     .run =
         [](Invocation& inv) {
           std::string fresh = NewSecret(m::Escape(inv.tail[0]), inv.newFromStdin, "--new-stdin");
           return CmdSecret(inv.g, inv.tail[0], inv.port.value_or(0), fresh, inv.allowEmpty);
         }},
    {.name = "factory-reset",
     .help = "return devices to their factory defaults",
     .options = AddDeviceArguments,
     .searches = true,
     .onDevices = true,
     .logsIn = true,
     .writes = true,
     .confirm = [](const Invocation&) { return std::string("return to factory defaults"); },
     .dryRun = true,
     .dryRunAction = [](const Invocation&) { return std::string("return to factory defaults"); },
     .run = [](Invocation& inv) { return CmdFactoryReset(inv.g); }},
    {.name = "private-key",
     .help = "set the private key from a file: private-key DEVICE... --file F",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           AddDeviceArguments(sub, inv);
           sub.add_option("--file", inv.keyFile, "file of one line, the key (1 to 14 characters)")->required();
         },
     .searches = true,
     .onDevices = true,
     .logsIn = true,
     .writes = true,
     .confirm = [](const Invocation&) { return std::string("set the private key"); },
     .dryRun = true,
     .dryRunAction = [](const Invocation& inv) { return "set the private key from " + inv.keyFile; },
     .run = [](Invocation& inv) { return CmdPrivateKey(inv.g, inv.keyFile); }},
    {.name = "bank",
     .help = "configuration banks: bank save DEVICE BANK FILE, bank restore DEVICE... BANK FILE",
     .options = [](CLI::App& sub, Invocation&) { sub.require_subcommand(1); },
     .searches = true,
     .onDevices = true,
     .logsIn = true},
    {.name = "save",
     .parent = "bank",
     .help = "save a bank (at most 32768 bytes) to a file: save DEVICE BANK FILE",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           AddArgs(sub, inv, "DEVICE BANK FILE");
           AddJson(sub, inv);
         },
     .searches = true,
     .onDevices = true,
     .logsIn = true,
     .arguments = BankArguments,
     .run = [](Invocation& inv) { return CmdBankSave(inv.g, inv.bank, inv.tail[1]); }},
    {.name = "restore",
     .parent = "bank",
     .help = "write a file (1 to 32768 bytes) to a bank: restore DEVICE... BANK FILE",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           AddArgs(sub, inv, "DEVICE... BANK FILE");
           AddDevices(sub, inv);
           AddJson(sub, inv);
         },
     .searches = true,
     .onDevices = true,
     .logsIn = true,
     .writes = true,
     .confirm = [](const Invocation& inv) { return "restore bank " + inv.tail[0]; },
     // Answered once the file is read: its size is part of the answer.
     .dryRun = true,
     .arguments = BankArguments,
     .run = [](Invocation& inv) { return CmdBankRestore(inv.g, inv.bank, inv.tail[1]); }},
    {.name = "app",
     .help = "user application: app DEVICE... run|stop|remove",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           AddArgs(sub, inv, "DEVICE... ACTION");
           AddDevices(sub, inv);
           AddJson(sub, inv);
         },
     .searches = true,
     .onDevices = true,
     .logsIn = true,
     .writes = true,
     .confirm = [](const Invocation& inv) { return "app " + inv.tail[0]; },
     .dryRun = true,
     .dryRunAction = [](const Invocation& inv) { return "app " + inv.tail[0]; },
     .arguments = [](Invocation& inv) { TakeTrailing(inv, 1, "ACTION (run, stop or remove)"); },
     .run = [](Invocation& inv) { return CmdApp(inv.g, inv.tail[0]); }},
    {.name = "firmware-select",
     .help = "select the firmware the device starts (two address/value pairs, mode)",
     .options =
         [](CLI::App& sub, Invocation& inv) {
           AddDeviceArguments(sub, inv);
           sub.add_option("--first", inv.fwFirst, "first address")->required();
           sub.add_option("--first-value", inv.fwFirstValue, "first value (default 0)");
           sub.add_option("--second", inv.fwSecond, "second address")->required();
           sub.add_option("--second-value", inv.fwSecondValue, "second value (default 0)");
           sub.add_option("--mode", inv.fwMode, "1 or 2")->required();
         },
     .searches = true,
     .onDevices = true,
     .logsIn = true,
     .writes = true,
     .confirm = [](const Invocation&) { return std::string("select the firmware"); },
     .dryRun = true,
     .dryRunAction = [](const Invocation&) { return std::string("select the firmware"); },
     .run =
         [](Invocation& inv) {
           return CmdFirmwareSelect(inv.g, inv.fwFirst, inv.fwFirstValue, inv.fwSecond, inv.fwSecondValue, inv.fwMode);
         }},
    {.name = "netstat",
     .help = "the network status table, read page by page",
     .options = AddDeviceArguments,
     .searches = true,
     .onDevices = true,
     .run = [](Invocation& inv) { return CmdNetstat(inv.g); }},
    {.name = "clear-log",
     .help = "clear the device's log",
     .options = AddDeviceArguments,
     .searches = true,
     .onDevices = true,
     .logsIn = true,
     .writes = true,
     .confirm = [](const Invocation&) { return std::string("clear the log"); },
     .dryRun = true,
     .dryRunAction = [](const Invocation&) { return std::string("clear the log"); },
     .run = [](Invocation& inv) { return CmdClearLog(inv.g); }},
    {.name = "serve",
     .adds = [](CLI::App& app, Invocation& inv) { return AddServeCommand(app, inv.g, inv.serve); },
     .searches = true,
     .onDevices = true,
     .logsIn = true,
     .server = true},
    {.name = "exporter",
     .adds = [](CLI::App& app, Invocation& inv) { return AddExporterCommand(app, inv.exporter); },
     .searches = true,
     .onDevices = true,
     .server = true},
};

// The global options that apply to `row`, with their defaults.
std::string GlobalOptionsHelp(const Command& row) {
  std::string text = "Global options (before or after the command):\n";
  if (row.searches) {
    text +=
        fmt::format("  --timeout MS (default {}), --retries N (default {}): each reply's wait and a query's attempts\n",
                    DSC_DEFAULT_TIMEOUT_MS, DSC_DEFAULT_RETRIES);
  }
  if (row.onDevices) {
    text += "  --workers N (default 16): devices at once; -i FILE: an inventory (@group, names, defaults)\n";
  }
  if (row.searches) {
    text +=
        "  --to ADDR, --quiet-ms MS (default 1000), --passes N (default 5): the search, broadcast unless --to;\n"
        "    a broadcast search ends after 5 quiet passes of 1000 ms, 5 s with the defaults\n";
  }
  if (row.logsIn)
    text += "  --password-file FILE, --password-stdin, or DARV_PASSWORD, else a prompt naming the device\n";
  if (row.upgradeTimeout) {
    text += fmt::format("  --upgrade-timeout MS (default {}): the device's processing time\n",
                        DSC_DEFAULT_UPGRADE_TIMEOUT_MS);
  }
  return text + "  -v: each exchange's outcome and time; -q: no progress and no summary\n\n";
}

}  // namespace

std::span<const Command> Commands() { return kCommands; }

std::vector<CLI::App*> AddCommands(CLI::App& app, Invocation& inv) {
  std::vector<CLI::App*> subs;
  for (const Command& row : kCommands) {
    CLI::App* parent = &app;
    if (row.parent) {
      for (std::size_t i = 0; i < subs.size(); ++i) {
        if (kCommands[i].parent == nullptr && std::string_view(kCommands[i].name) == row.parent) parent = subs[i];
      }
    }
    CLI::App* sub = row.adds ? row.adds(*parent, inv) : parent->add_subcommand(row.name, row.help);
    if (row.options) row.options(*sub, inv);
    if (row.writes)
      sub->add_flag("--yes", inv.g.yes, "write to several devices (--all, @group, a list) without asking");
    if (row.dryRun) sub->add_flag("--dry-run", inv.g.dryRun, "say what would be written on each device, send nothing");
    subs.push_back(sub);
  }
  // After every subcommand is made: a subcommand takes its parent's footer
  // when it is made, and those of bank keep the app's.
  for (std::size_t i = 0; i < subs.size(); ++i) {
    if (kCommands[i].parent == nullptr) subs[i]->footer(GlobalOptionsHelp(kCommands[i]) + app.get_footer());
  }
  return subs;
}

const Command* ParsedCommand(const std::vector<CLI::App*>& subs) {
  const Command* parsed = nullptr;
  for (std::size_t i = 0; i < subs.size() && i < std::size(kCommands); ++i) {
    if (subs[i]->parsed()) parsed = &kCommands[i];
  }
  return parsed;
}

void SelectDevices(Invocation& inv, std::vector<std::string> list) {
  Globals& g = inv.g;
  for (const std::string& a : list) g.groupSelected = g.groupSelected || Inventory::IsGroupSelector(a);
  if (inv.inventory) {
    list = inv.inventory->Select(list);
  } else if (g.groupSelected) {
    throw UsageError("@group needs an inventory (-i FILE)");
  }
  g.devices = std::move(list);
  if (NamedDevices(g) == 1 && !g.all) g.password.device = g.devices[0];
}

int ApplyRails(const Command& row, Invocation& inv) {
  if (row.arguments) {
    row.arguments(inv);
    SelectDevices(inv, inv.args);
  } else {
    SelectDevices(inv, inv.g.devices);
  }
  if (row.confirm) ConfirmFleetWrite(inv.g, row.confirm(inv));
  if (row.dryRunAction) {
    const std::string action = row.dryRunAction(inv);
    if (!action.empty()) return DryRun(inv.g, action);
  }
  return -1;
}

}  // namespace darvctl
