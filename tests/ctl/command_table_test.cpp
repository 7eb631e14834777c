// darvctl's command table in the process: what each command's help says
// applies to it, and how the shared rails split a command line, without a
// device.
#include "command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "errors.h"

namespace {

using darvctl::Command;
using darvctl::Invocation;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The filter that accepts everything matters: without one, CLI11 returns the subcommands found by
// a parse, and some callers have parsed nothing. Direct children alone are searched; an unknown
// name gives nullptr.
const CLI::App* Sub(const CLI::App& app, const std::string& name) {
  for (const CLI::App* s : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (s->get_name() == name) return s;
  }
  return nullptr;
}

TEST(CommandTable, HelpNamesTheGlobalOptionsThatApply) {
  // What users are told, stated apart from the table.
  const std::set<std::string> logIn = {
      "set",  "import", "upgrade", "log",           "restart",   "password",    "secret",
      "bank", "app",    "serve",   "factory-reset", "clear-log", "private-key", "firmware-select"};
  // Top-level commands whose help must leave out --timeout and --quiet-ms. The next set does the
  // same for --workers and adds search.
  const std::set<std::string> noSearch = {"keys", "watch"};
  const std::set<std::string> noWorkers = {"keys", "watch", "search"};
  Invocation inv;
  CLI::App app{"darvctl", "darvctl"};
  const std::vector<CLI::App*> subs = darvctl::AddCommands(app, inv);
  // An ASSERT because the loop pairs subs[i] with row i of the table: the two must have the same
  // length and order.
  ASSERT_EQ(subs.size(), darvctl::Commands().size());
  std::size_t topLevel = 0;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    const Command& row = darvctl::Commands()[i];
    const std::string name = row.name;
    SCOPED_TRACE(name);
    const std::string help = subs[i]->help();
    EXPECT_EQ(subs[i]->get_name(), name);
    // A row that confirms or answers a dry run offers its option.
    EXPECT_TRUE(!row.writes || Has(help, "--yes")) << help;
    EXPECT_TRUE(!(row.dryRun || row.dryRunAction) || Has(help, "--dry-run")) << help;
    // Nested rows, such as save and restore under bank, are checked for their parent and the two
    // options above. The name sets hold top-level names, so the checks below do not apply to them.
    if (row.parent) {
      EXPECT_EQ(subs[i]->get_parent(), Sub(app, row.parent));
      continue;
    }
    ++topLevel;
    EXPECT_EQ(subs[i]->get_parent(), &app);
    EXPECT_EQ(row.logsIn, logIn.count(name) == 1);
    EXPECT_EQ(Has(help, "--password-file FILE, --password-stdin, or DARV_PASSWORD"), row.logsIn) << help;
    EXPECT_EQ(Has(help, "--timeout MS"), noSearch.count(name) == 0) << help;
    EXPECT_EQ(Has(help, "--quiet-ms MS"), noSearch.count(name) == 0) << help;
    EXPECT_EQ(Has(help, "--workers N"), noWorkers.count(name) == 0) << help;
    EXPECT_EQ(Has(help, "--upgrade-timeout MS"), name == "upgrade") << help;
  }
  // Catches a top-level command added to the app without a row in the table.
  EXPECT_EQ(topLevel, app.get_subcommands([](const CLI::App*) { return true; }).size());
}

// Parses `words` as darvctl's command line and applies the rails of the
// command found; the row's name, or the usage error.
std::string Rails(Invocation& inv, std::vector<std::string> words) {
  CLI::App app{"darvctl", "darvctl"};
  app.require_subcommand(1);
  // Lets an option that a subcommand does not know be handled by the app above it, so global
  // options may follow the command.
  app.fallthrough();
  const std::vector<CLI::App*> subs = darvctl::AddCommands(app, inv);
  std::vector<const char*> argv = {"darvctl"};
  // The pointers refer into words, which is taken by value and lives until the function returns.
  for (const std::string& w : words) argv.push_back(w.c_str());
  // Parse errors of CLI11 are thrown from here, outside the try below, so they leave the function
  // as exceptions rather than as an "error: " text.
  app.parse(static_cast<int>(argv.size()), const_cast<char**>(argv.data()));
  const Command* row = darvctl::ParsedCommand(subs);
  if (!row) return "no command";
  try {
    // The accepted rows must get -1 from the rails; another value fails the test even when the
    // row's name is right.
    EXPECT_EQ(darvctl::ApplyRails(*row, inv), -1);
  } catch (const darvctl::UsageError& e) {
    // The prefix lets one string in the table hold either outcome, a row name or a usage error.
    return std::string("error: ") + e.what();
  }
  // For a nested command this is the inner name: "bank save" gives "save".
  return row->name;
}

// The leading words that are addresses become devices and the rest goes to the command: "get" with
// two addresses, name and ap.* yields two devices and two keys. An assignment splits at its first
// equals sign, so name=a=b gives the value a=b. The form KEY VALUE ends up both in tail and as an
// assignment.
TEST(CommandTable, RailsSplitTheTrailingArguments) {
  using Strings = std::vector<std::string>;
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Strings words;
    std::string row;  // or "error: ..."
    Strings devices, tail, keys;
    Pairs assignments;
    // Stays 0 for commands without a bank. Numbers run to 255: 256 is refused, and so is 1x, which
    // is not read as 1.
    int bank;
  } cases[] = {
      {{"info", "192.0.2.1", "192.0.2.2"}, "info", {"192.0.2.1", "192.0.2.2"}, {}, {}, {}, 0},
      {{"get", "192.0.2.1", "192.0.2.2", "name", "ap.*"},
       "get",
       {"192.0.2.1", "192.0.2.2"},
       {},
       {"name", "ap.*"},
       {},
       0},
      {{"set", "192.0.2.1", "name=a=b", "watchdog=on"},
       "set",
       {"192.0.2.1"},
       {},
       {},
       {{"name", "a=b"}, {"watchdog", "on"}},
       0},
      {{"set", "192.0.2.1", "name", "two words"},
       "set",
       {"192.0.2.1"},
       {"name", "two words"},
       {},
       {{"name", "two words"}},
       0},
      {{"secret", "192.0.2.1", "mail.account"}, "secret", {"192.0.2.1"}, {"mail.account"}, {}, {}, 0},
      {{"app", "192.0.2.1", "run"}, "app", {"192.0.2.1"}, {"run"}, {}, {}, 0},
      {{"bank", "save", "192.0.2.1", "7", "f.bin"}, "save", {"192.0.2.1"}, {"7", "f.bin"}, {}, {}, 7},
      {{"bank", "restore", "192.0.2.1", "255", "f.bin"}, "restore", {"192.0.2.1"}, {"255", "f.bin"}, {}, {}, 255},
      {{"upgrade", "192.0.2.1", "fw.bin"}, "upgrade", {"192.0.2.1"}, {"fw.bin"}, {}, {}, 0},
      {{"get", "192.0.2.1"}, "error: missing KEY (or no such key: 192.0.2.1)", {}, {}, {}, {}, 0},
      {{"set", "192.0.2.1"}, "error: missing KEY=VALUE (or KEY VALUE)", {}, {}, {}, {}, 0},
      {{"bank", "save", "192.0.2.1", "256", "f"}, "error: bank 256: a number 0 to 255", {}, {}, {}, {}, 0},
      {{"bank", "save", "192.0.2.1", "1x", "f"}, "error: bank 1x: a number 0 to 255", {}, {}, {}, {}, 0},
      {{"app", "@lab", "run"}, "error: @group needs an inventory (-i FILE)", {}, {}, {}, {}, 0},
      {{"restart", "@lab"}, "error: @group needs an inventory (-i FILE)", {}, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words.back());
    Invocation inv;
    ASSERT_EQ(Rails(inv, c.words), c.row);
    // An error row lists no devices or keys to compare, so the check ends with the message.
    if (c.row.rfind("error", 0) == 0) continue;
    EXPECT_EQ(inv.g.devices, c.devices);
    EXPECT_EQ(inv.tail, c.tail);
    EXPECT_EQ(inv.keys, c.keys);
    EXPECT_EQ(inv.assignments, c.assignments);
    EXPECT_EQ(inv.bank, c.bank);
  }
}

}  // namespace
