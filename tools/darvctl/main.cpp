// darvctl: finds and configures device servers through the darv library's
// public interface. Run `darvctl --help` for the commands.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>

#include "commands.h"
#include "model.h"
#include "progress.h"
#include "terminal.h"
#ifdef DARVCTL_SERVE
#include "serve/serve.h"
#endif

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
the search finds). Several devices are handled in parallel (--workers), each with
its own handle and login, and end with a summary table.

Passwords are never taken from the command line: --password-file FILE, the
environment variable DARV_PASSWORD, or a prompt without echo on the terminal.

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

int main(int argc, char** argv) {
  Globals g;
  CLI::App app{"darvctl: find and configure networked serial device servers", "darvctl"};
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("darvctl, darv library ") + DARV_VERSION_STRING);
  app.require_subcommand(1);
  app.fallthrough();

  app.add_option("--timeout", g.timing.timeoutMs, "wait for one reply, ms (default 1000)")
      ->check(CLI::Range(1, 600000))
      ->take_last();
  app.add_option("--retries", g.timing.retries, "attempts of a query (default 5)")
      ->check(CLI::Range(1, 100))
      ->take_last();
  app.add_option("--upgrade-timeout", g.timing.upgradeTimeoutMs,
                 "device processing time of an upgrade, ms (default 60000)")
      ->check(CLI::Range(0, 3600000))
      ->take_last();
  app.add_option("--workers", g.workers, "devices handled at once (default 16)")
      ->check(CLI::Range(1, 256))
      ->take_last();
  app.add_option("--password-file", g.password.file, "file whose first line is the login password")->take_last();
  app.add_option("--to", g.search.to, "search: directed to this address instead of a broadcast (repeatable)");
  app.add_option("--quiet-ms", g.search.quietMs, "search: quiet time that ends a pass, ms")
      ->check(CLI::Range(1, 60000))
      ->take_last();
  app.add_option("--passes", g.search.passes, "search: quiet passes before it ends")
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

  CLI::App* info = app.add_subcommand("info", "identity, status, time, network and ports of devices");
  info->add_option("DEVICE", g.devices, "devices")->expected(-1);
  AddDevices(info, g);
  AddJson(info, g);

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

  CLI::App* exp = app.add_subcommand("export", "every exported setting as JSON: export DEVICE > settings.json");
  exp->add_option("DEVICE", g.devices, "devices")->expected(-1);
  AddDevices(exp, g);
  AddJson(exp, g);

  CLI::App* imp = app.add_subcommand("import", "write the settings of a file, showing the differences first");
  imp->add_option("ARGS", args, "DEVICE... FILE")->expected(-1)->required();
  imp->add_flag("--dry-run", dryRun, "show the differences, write nothing");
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
  CLI::App* log = app.add_subcommand("log", "read the device's log");
  log->add_option("DEVICE", g.devices, "devices")->expected(-1);
  log->add_option("--output", output, "write it to this file (FILE.ADDRESS for several devices) instead of stdout");
  log->add_flag("--clear", clear, "clear the log after reading it");
  AddDevices(log, g);
  AddJson(log, g);

  CLI::App* restart = app.add_subcommand("restart", "restart devices");
  restart->add_option("DEVICE", g.devices, "devices")->expected(-1);
  restart->add_flag("--save", save, "save the configuration first");
  AddDevices(restart, g);
  AddJson(restart, g);

#ifdef DARVCTL_SERVE
  ServeOptions serveOptions;
  CLI::App* serve = AddServeCommand(app, g, serveOptions);
#endif

  try {
    app.parse(argc, argv);
  } catch (const CLI::ExtrasError&) {
    // Never echo what was not understood: a mistyped option may be
    // followed by a secret.
    std::fprintf(stderr, "darvctl: unknown option or extra argument (see --help)\n");
    return kExitUsage;
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? kExitOk : kExitUsage;
  }

  if (selector != -1 && !((selector >= 0 && selector <= 64) || selector == 255)) {
    PrintError("--selector takes 0 to 64 or 255");
    return kExitUsage;
  }
  OnInterrupt(&AbortRequested());
  EnableTerminalSequences();
  Progress::Configure(stderr, IsTerminal(stderr));
  try {
    if (*search) return CmdSearch(g);
    if (*info) return CmdInfo(g);
    if (*keys) return CmdKeys(g, keyNames);
    if (*get) {
      // DEVICE... KEY...: the keys are the trailing arguments that name keys.
      std::size_t first = args.size();
      while (first > 0 && !darv::model::MatchKeys(args[first - 1]).empty()) --first;
      if (first == args.size()) throw UsageError(fmt::format("missing KEY (or no such key: {})", Last(args)));
      std::vector<std::string> names(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
      args.resize(first);
      g.devices = args;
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
      g.devices = args;
      return CmdSet(g, assignments, port);
    }
    if (*exp) return CmdExport(g);
    if (*imp) {
      std::vector<std::string> tail = TakeTrailing(args, 1, "FILE");
      g.devices = args;
      return CmdImport(g, tail[0], dryRun, withAddress);
    }
    if (*restart) return CmdRestart(g, save);
    if (*upgrade) {
      std::vector<std::string> tail = TakeTrailing(args, 1, "FILE");
      g.devices = args;
      return CmdUpgrade(g, tail[0], kind);
    }
    if (*log) return CmdLog(g, output, clear);
    if (*watch) return CmdWatch(g, listenAddress, listenPort, count, seconds);
#ifdef DARVCTL_SERVE
    if (*serve) return CmdServe(g, serveOptions);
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
