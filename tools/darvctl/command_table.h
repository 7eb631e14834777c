// darvctl's commands as rows of one table: each row names a command, adds
// its options and says which shared rails apply (login, the confirmation of
// a fleet write, --dry-run); main parses and dispatches on it.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "exporter/command.h"
#include "inventory.h"
#include "serve/serve.h"

namespace darvctl {

// What the command line gave: the shared options and each command's own.
// Only one command runs, so commands with alike options share a field.
struct Invocation {
  Globals g;
  std::optional<Inventory> inventory;
  // DEVICE... and then a command's trailing arguments (KEY..., FILE, BANK
  // FILE, ...), which the row's `arguments` splits off into `tail`.
  std::vector<std::string> args;
  std::vector<std::string> tail;
  std::vector<std::string> keys;                                 // keys KEY..., get's keys
  std::vector<std::pair<std::string, std::string>> assignments;  // set's KEY=VALUE
  std::optional<int> port;                                       // get, set, secret
  int bank = 0;
  bool fleetExport = false;
  std::string importFrom;
  bool withAddress = false;
  std::string listenAddress = "0.0.0.0";  // watch
  int listenPort = 0, count = 0, seconds = 0;
  std::string kind = "auto";  // upgrade
  std::string output;         // log
  bool clear = false;
  bool save = false, wait = false;  // restart
  int waitSeconds = 60;
  bool newFromStdin = false;  // password --new-password-stdin, secret --new-stdin
  bool allowEmpty = false;
  std::string keyFile;  // private-key
  std::string fwFirst, fwSecond;
  std::uint32_t fwFirstValue = 0, fwSecondValue = 0;
  int fwMode = 0;
  ServeOptions serve;
  ExporterOptions exporter;
};

struct Command {
  const char* name = nullptr;
  const char* parent = nullptr;  // the command this one is a subcommand of, or null
  // Null for a command whose own file names and describes it (`adds`).
  const char* help = nullptr;
  // Its options and positionals, after the subcommand is made.
  void (*options)(CLI::App& sub, Invocation& inv) = nullptr;
  // Instead of name and help: makes the subcommand itself (serve, exporter).
  CLI::App* (*adds)(CLI::App& app, Invocation& inv) = nullptr;
  // The global options its help lists: --timeout, --retries and the search
  // options; --workers and -i; --upgrade-timeout.
  bool searches = false, onDevices = false, upgradeTimeout = false;
  // Logs in: its help names the password options.
  bool logsIn = false;
  // Writes: offers --yes; with `confirm` the rails ask before a write to
  // several devices, without it the command asks once its input is checked.
  bool writes = false;
  std::string (*confirm)(const Invocation& inv) = nullptr;
  // Offers --dry-run; with `dryRunAction` the rails answer it ("would
  // ACTION", nothing sent; an empty action: no dry run to answer), without
  // it the command answers it once its input is checked.
  bool dryRun = false;
  std::string (*dryRunAction)(const Invocation& inv) = nullptr;
  // Splits the trailing arguments off `args`, which then holds the DEVICE
  // arguments; null: the DEVICE arguments are `g.devices`.
  void (*arguments)(Invocation& inv) = nullptr;
  int (*run)(Invocation& inv) = nullptr;
  // Runs in the server program darvctl-serve (its function is there).
  bool server = false;
};

std::span<const Command> Commands();

// Adds every row's subcommand to `app` (in the order of the rows, parents
// before their subcommands) with the help footer of its global options
// ahead of the app's footer. Returns them in the order of Commands().
std::vector<CLI::App*> AddCommands(CLI::App& app, Invocation& inv);

// The row of the command parsed (the innermost one), or null.
const Command* ParsedCommand(const std::vector<CLI::App*>& subs);

// The DEVICE arguments through the inventory (@group, @all, names) into
// g.devices; throws UsageError for an @group without an inventory.
void SelectDevices(Invocation& inv, std::vector<std::string> list);

// The shared rails of `row`, after parsing: splits its arguments, selects
// its devices, asks for a fleet write and answers --dry-run. Returns the
// dry run's exit code, or -1 when the command is to run.
int ApplyRails(const Command& row, Invocation& inv);

}  // namespace darvctl
