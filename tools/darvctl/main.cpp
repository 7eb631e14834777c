// darvctl: finds and configures device servers through the darv library's
// public interface. Run `darvctl --help` for the commands.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string_view>

#include "command_table.h"
#include "completion.h"
#include "progress.h"
#include "terminal.h"
#include "wait.h"

#if __has_include("darv_version.h")
#include "darv_version.h"
#endif
#ifndef DARV_VERSION_STRING
// Used when the header is absent or does not define the macro, so the build still succeeds and
// --version ends in "unknown".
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

// The options of every command, before or after it.
struct GlobalOptions {
  int verbose = 0, quiet = 0;
  std::string inventoryPath;
};

void AddGlobalOptions(CLI::App& app, Globals& g, GlobalOptions& o) {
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
  app.add_flag("-v,--verbose", o.verbose, "show each exchange with the device: its outcome and time");
  app.add_flag("-q,--quiet", o.quiet, "no progress lines and no summary table; errors and data only");
  app.add_flag("--password-stdin", g.password.fromStdin, "read the login password from the first line of stdin");
  app.add_option("-i,--inventory", o.inventoryPath,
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
  app.add_option("--selector", g.selector, "settings set of the network keys, 0 to 64 or 255 (default 0; dns 1)")
      ->take_last();
}

// The inventory's defaults where the command line gave none, and its
// password files.
void UseInventory(const CLI::App& app, const std::string& path, Invocation& inv) {
  Globals& g = inv.g;
  inv.inventory = Inventory::Load(path);
  const InventoryDefaults& d = inv.inventory->defaults();
  if (d.timeoutMs > 0 && app.count("--timeout") == 0) g.timing.timeoutMs = d.timeoutMs;
  if (d.retries > 0 && app.count("--retries") == 0) g.timing.retries = d.retries;
  if (d.workers > 0 && app.count("--workers") == 0) g.workers = d.workers;
  if (!d.passwordFile.empty() && g.password.file.empty() && !g.password.fromStdin) {
    g.password.file = d.passwordFile;
  }
  // A device's or group's own file wins over the command's password,
  // unless the command line named one.
  if (app.count("--password-file") == 0 && !g.password.fromStdin) {
    // The inventory lives as long as the command runs (in Run's `inv`).
    SetLoginPasswordFor([inventory = &*inv.inventory](const DSINFO& r, const std::string& label) {
      const std::string mac = fmt::format("{:02x}:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}", r.macAddress[0], r.macAddress[1],
                                          r.macAddress[2], r.macAddress[3], r.macAddress[4], r.macAddress[5]);
      std::string file = inventory->PasswordFileFor(label, mac);
      return file.empty() || file == inventory->defaults().passwordFile ? std::string() : ReadPasswordFile(file);
    });
  }
}

}  // namespace

int Run(int argc, char** argv) {
  Invocation inv;
  Globals& g = inv.g;
  CLI::App app{"darvctl: find and configure networked serial device servers", "darvctl"};
  app.footer(kFooter);
  app.set_version_flag("-V,--version", std::string("darvctl, darv library ") + DARV_VERSION_STRING);
  app.require_subcommand(1);
  app.fallthrough();

  GlobalOptions global;
  AddGlobalOptions(app, g, global);
  const std::vector<CLI::App*> commands = AddCommands(app, inv);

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
  const Command* row = ParsedCommand(commands);
  if (!row) return kExitUsage;
#ifndef DARVCTL_SERVE_PROGRAM
  // The dashboard is a program of its own (darvctl-serve): the HTTP stack
  // stays out of every other command.
  if (row->server) return RunServeProgram(argc, argv);
#endif

  if (g.selector != -1 && !((g.selector >= 0 && g.selector <= 64) || g.selector == 255)) {
    PrintError("--selector takes 0 to 64 or 255");
    return kExitUsage;
  }
  try {
    if (!global.inventoryPath.empty()) UseInventory(app, global.inventoryPath, inv);
  } catch (const UsageError& e) {
    PrintError(e.what());
    return kExitUsage;
  }
  g.search.workers = g.workers;  // a directed search asks its addresses on the workers
  IgnoreClosedPipes();
  OnInterrupt(&AbortRequested());
  EnableTerminalSequences();
  SetVerbosity(global.quiet > 0 ? 0 : global.verbose > 0 ? 2 : 1);
  Progress::Configure(global.quiet > 0 ? nullptr : stderr, IsTerminal(stderr));
  try {
#ifdef DARVCTL_SERVE_PROGRAM
    const bool serve = row->name == std::string_view("serve");
    if (serve && inv.inventory && g.devices.empty()) g.devices = {"@all"};
    inv.serve.ownPasswords = inv.inventory.has_value();
    if (inv.inventory) {
      for (const InventoryDevice& d : inv.inventory->devices()) {
        inv.serve.inventory[d.Argument()] = {d.name, d.groups};
      }
    }
#endif
    if (int rc = ApplyRails(*row, inv); rc >= 0) return rc;
#ifdef DARVCTL_SERVE_PROGRAM
    if (row->server) {
      return serve ? CmdServe(g, inv.serve) : CmdExporter(g, inv.inventory ? &*inv.inventory : nullptr, inv.exporter);
    }
#endif
    if (row->run) return row->run(inv);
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
