/*
 * Walks a command line against the CLI11 parser's own definitions, either to offer candidates for
 * its last word or to find the first option the parser does not know. Both walks use the same
 * lookups for subcommands, options and whether an option takes a value, so an option's value is
 * not mistaken for a subcommand or another option. The completion walk first settles the context
 * from the earlier words, then gathers candidates from the parser, the settings model or the
 * inventory, and finally filters them by prefix.
 */
#include "completion.h"

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "darv_model.h"
#include "inventory.h"

namespace darvctl {
namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix compares unequal rather than throwing, and an empty prefix
  // matches everything.
  return text.compare(0, prefix.size(), prefix) == 0;
}

const CLI::App* Subcommand(const CLI::App& app, const std::string& name) {
  // The always-true filter matters: without one, CLI11 returns only the subcommands already
  // parsed. An empty group marks a hidden subcommand, which is treated as not found.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_name() == name && !sub->get_group().empty()) return sub;
  }
  return nullptr;
}

const CLI::Option* OptionNamed(const CLI::App& app, const std::string& word) {
  for (const CLI::Option* o : app.get_options()) {
    // Pure positionals have no dashed name to match. CLI11 keeps long and short names without
    // their dashes, so these are put back for the comparison.
    if (o->get_positional() && o->get_lnames().empty() && o->get_snames().empty()) continue;
    for (const std::string& l : o->get_lnames()) {
      if (word == "--" + l) return o;
    }
    for (const std::string& s : o->get_snames()) {
      if (word == "-" + s) return o;
    }
  }
  return nullptr;
}

// Accepts null, so the result of a failed lookup can be passed straight in. A plain flag has a
// maximum type size of 0.
bool TakesValue(const CLI::Option* o) { return o != nullptr && o->get_type_size_max() > 0; }

// Options whose value is a file name.
bool TakesFile(const CLI::Option* o) {
  for (const std::string& l : o->get_lnames()) {
    if (l == "inventory" || l == "password-file" || l == "output" || l == "key-file" || l == "file") return true;
  }
  return false;
}

void AddOptions(const CLI::App& app, std::vector<std::string>& out) {
  for (const CLI::Option* o : app.get_options()) {
    if (o->get_group().empty()) continue;  // hidden
    for (const std::string& l : o->get_lnames()) out.push_back("--" + l);
    for (const std::string& s : o->get_snames()) out.push_back("-" + s);
  }
}

std::vector<std::string> ModelKeys() {
  std::vector<std::string> keys;
  std::string buffer(1 << 16, '\0');
  std::size_t needed = 0;
  int rc = darv_model_describe(nullptr, buffer.data(), buffer.size(), &needed);
  // A description larger than the first 64 KiB is fetched again with the size the first call
  // reported.
  if (rc != DSC_OK && needed > buffer.size()) {
    buffer.assign(needed, '\0');
    rc = darv_model_describe(nullptr, buffer.data(), buffer.size(), &needed);
  }
  if (rc != DSC_OK) return keys;
  // c_str() ends the text at the first NUL, leaving out the buffer's padding. With exceptions off,
  // bad JSON gives a discarded value, which fails the array test and yields no keys.
  nlohmann::json all = nlohmann::json::parse(buffer.c_str(), nullptr, false);
  if (!all.is_array()) return keys;
  for (const auto& k : all) {
    if (k.is_object() && k.contains("key") && k["key"].is_string()) keys.push_back(k["key"].get<std::string>());
  }
  return keys;
}

}  // namespace

std::vector<std::string> Complete(const CLI::App& app, const std::vector<std::string>& words) {
  const std::string current = words.empty() ? std::string() : words.back();
  const CLI::App* sub = nullptr;
  std::string inventoryPath;
  const CLI::Option* pending = nullptr;  // the option the current word is the value of
  // Stops before the last word, which is the one being completed.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& w = words[i];
    if (pending != nullptr) {
      for (const std::string& l : pending->get_lnames()) {
        if (l == "inventory") inventoryPath = w;
      }
      pending = nullptr;
      continue;
    }
    if (StartsWith(w, "-")) {
      // The subcommand's own options win over the global ones of the same name.
      const CLI::Option* o = sub != nullptr ? OptionNamed(*sub, w) : nullptr;
      if (o == nullptr) o = OptionNamed(app, w);
      if (TakesValue(o) && w.find('=') == std::string::npos) pending = o;
      continue;
    }
    if (sub == nullptr) sub = Subcommand(app, w);
  }
  std::vector<std::string> out;
  if (pending != nullptr) {
    // Returned before the prefix filter below, which would drop this marker as soon as part of a
    // file name was typed.
    if (TakesFile(pending)) out.push_back("__files__");
    return out;
  }
  if (StartsWith(current, "-")) {
    if (sub != nullptr) AddOptions(*sub, out);
    AddOptions(app, out);
  } else if (sub == nullptr) {
    for (const CLI::App* s : app.get_subcommands([](const CLI::App* a) { return !a->get_group().empty(); })) {
      out.push_back(s->get_name());
    }
  } else {
    Inventory inventory;
    if (!inventoryPath.empty()) {
      try {
        inventory = Inventory::Load(inventoryPath);
      } catch (const std::exception&) {
        // No candidates from a file that does not load; the command itself
        // will say why.
      }
    }
    if (StartsWith(current, "@")) {
      out.push_back("@all");
      for (const InventoryGroup& g : inventory.groups()) out.push_back("@" + g.name);
    } else {
      const std::string& name = sub->get_name();
      if (name == "get" || name == "set") out = ModelKeys();
      for (const InventoryDevice& d : inventory.devices()) {
        if (!d.name.empty()) out.push_back(d.name);
      }
    }
  }
  std::vector<std::string> matching;
  // Keeps the first of equal candidates, such as an option both the subcommand and the main
  // command define.
  std::set<std::string> seen;
  for (const std::string& c : out) {
    if (StartsWith(c, current) && seen.insert(c).second) matching.push_back(c);
  }
  return matching;
}

std::string UnknownOption(const CLI::App& app, int argc, char** argv) {
  // The commands entered so far, outermost first. Options are looked up from the innermost
  // outwards, so global ones are still recognised after a subcommand.
  std::vector<const CLI::App*> chain{&app};
  bool value = false;
  for (int i = 1; i < argc; ++i) {
    const std::string w = argv[i];
    if (value) {
      value = false;
      continue;
    }
    if (w == "--") break;
    // A lone "-" and words such as "-5" count as plain words, not options.
    if (w.size() > 1 && w[0] == '-' && !(w.size() > 1 && std::isdigit(static_cast<unsigned char>(w[1])))) {
      const std::string name = w.substr(0, w.find('='));
      const CLI::Option* o = nullptr;
      for (auto it = chain.rbegin(); it != chain.rend() && o == nullptr; ++it) o = OptionNamed(**it, name);
      if (o == nullptr) return name;
      // The next word is skipped only if the value is not attached: "--x=5" gives the name "--x",
      // 3 characters against 5, so nothing is skipped.
      value = TakesValue(o) && name.size() == w.size();
      continue;
    }
    if (const CLI::App* sub = Subcommand(*chain.back(), w)) chain.push_back(sub);
  }
  return {};
}

bool RunCompletion(const CLI::App& app, int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) != kCompleteCommand) return false;
  std::vector<std::string> words(argv + 2, argv + argc);
  if (words.empty()) words.emplace_back();
  try {
    // The whole list is built before the first line is printed, so an exception from Complete
    // leaves no partial output.
    for (const std::string& c : Complete(app, words)) std::printf("%s\n", c.c_str());
  } catch (const std::exception&) {
    // A completion prints nothing rather than an error into the shell.
  }
  return true;
}

}  // namespace darvctl
