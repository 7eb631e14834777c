/*
 * Reads a TOML inventory of devices, groups and defaults, then answers which devices a command's
 * arguments select and which password file goes with a device. Load reads the file and hands its
 * text and directory to Parse, which fills the defaults, then the groups, then the devices. The
 * first problem found throws UsageError with the source and line, so a caller gets a checked
 * inventory or none. Select and PasswordFileFor only read that result and rely on what Parse
 * enforced, such as unique names and normalized Ethernet addresses.
 */
#include "inventory.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "errors.h"
#include "model.h"

namespace darvctl {
namespace {

// The cast matters: the <cctype> functions are undefined for negative values, which a plain char
// can hold.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Resolves a path against the inventory's directory: "conf" and "pw.txt" give "conf/pw.txt". An
// empty file stays empty, since PasswordFileFor reads that as no file set. A leading slash or
// backslash, or a colon in second place as in "C:\pw", marks a path to keep as it is.
std::string Joined(const std::string& directory, const std::string& file) {
  if (file.empty() || directory.empty()) return file;
  const bool absolute = file[0] == '/' || file[0] == '\\' || (file.size() > 1 && file[1] == ':');
  if (absolute) return file;
  return directory + "/" + file;
}

std::string Where(const std::string& source, const toml::source_region& at) {
  return fmt::format("{}:{}", source, at.begin.line);
}

// Being [[noreturn]], it lets callers test a pointer for null, call this, and use the pointer on
// the next line without an else.
[[noreturn]] void Bad(const std::string& source, const toml::node& node, const std::string& what) {
  throw UsageError(fmt::format("{}: {}", Where(source, node.source()), what));
}

std::string Text(const std::string& source, const toml::node& node, const char* key) {
  const auto* s = node.as_string();
  if (s == nullptr) Bad(source, node, fmt::format("{} must be a string", key));
  return s->get();
}

// Both ends of the range are allowed. The comparison is made on TOML's 64-bit value, before the
// cast, so a huge number is refused rather than truncated into range. A float such as 5.0 is not
// an integer node and is refused too.
int Whole(const std::string& source, const toml::node& node, const char* key, int low, int high) {
  const auto* i = node.as_integer();
  if (i == nullptr || i->get() < low || i->get() > high) {
    Bad(source, node, fmt::format("{} must be a whole number from {} to {}", key, low, high));
  }
  return static_cast<int>(i->get());
}

// Leaves out the comma and blanks, which Select splits and trims at, so a valid name survives as
// one item.
bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
  });
}

}  // namespace

bool IsDottedIpv4(const std::string& text) {
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    std::size_t start = i;
    unsigned value = 0;
    // Stopping after three digits keeps value at 999 or less. A fourth digit is left in place and
    // fails the next check: "1234.1.1.1" has '4' where the dot must be.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    if (i == start || value > 255) return false;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  // Refuses trailing text: "1.2.3.4.5" has its four parts after 7 characters, but is 9 long.
  return i == text.size();
}

// Returns the lower-case, colon-separated form, or an empty string if the text is malformed:
// "02-00-00-00-00-0A" becomes "02:00:00:00:00:0a". One spelling lets addresses be compared as
// plain strings.
std::string NormalEthernet(const std::string& text) {
  if (text.size() != 17) return {};
  std::string out;
  for (std::size_t i = 0; i < 17; ++i) {
    char c = text[i];
    // Six pairs and five separators make 17 characters, with the separators at 2, 5, 8, 11 and 14.
    if (i % 3 == 2) {
      if (c != ':' && c != '-') return {};
      out += ':';
    } else {
      if (!IsHex(c)) return {};
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

Inventory Inventory::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(fmt::format("cannot read the inventory {}", path));
  std::ostringstream text;
  text << in.rdbuf();
  std::string directory;
  std::size_t slash = path.find_last_of("/\\");
  // For "/inv.toml" the slash is at 0 and "/" is kept; an empty directory would make Joined leave
  // password paths relative to the working directory.
  if (slash != std::string::npos) directory = path.substr(0, slash == 0 ? 1 : slash);
  return Parse(text.str(), path, directory);
}

Inventory Inventory::Parse(const std::string& text, const std::string& source, const std::string& directory) {
  toml::table root;
  try {
    root = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    throw UsageError(fmt::format("{}: {}", Where(source, e.source()), e.description()));
  }
  Inventory inv;
  // Unknown keys are errors here and in the tables below, so a misspelled setting is reported
  // instead of silently ignored.
  for (const auto& [key, node] : root) {
    const std::string k(key.str());
    if (k != "defaults" && k != "groups" && k != "device") {
      Bad(source, node, fmt::format("unknown table '{}' (expected defaults, groups or device)", k));
    }
  }
  if (const toml::node* d = root.get("defaults")) {
    const toml::table* t = d->as_table();
    if (t == nullptr) Bad(source, *d, "defaults must be a table");
    for (const auto& [key, node] : *t) {
      const std::string k(key.str());
      if (k == "timeout") {
        inv.defaults_.timeoutMs = Whole(source, node, "timeout", 1, 600000);
      } else if (k == "retries") {
        inv.defaults_.retries = Whole(source, node, "retries", 1, 100);
      } else if (k == "workers") {
        inv.defaults_.workers = Whole(source, node, "workers", 1, 256);
      } else if (k == "password_file") {
        inv.defaults_.passwordFile = Joined(directory, Text(source, node, "password_file"));
      } else {
        Bad(source, node, fmt::format("unknown default '{}' (timeout, retries, workers, password_file)", k));
      }
    }
  }
  // Finds or creates a group, keeping one entry per name. Use the reference before the next call,
  // because push_back may move the elements.
  auto addGroup = [&inv](const std::string& name) -> InventoryGroup& {
    for (InventoryGroup& g : inv.groups_) {
      if (g.name == name) return g;
    }
    inv.groups_.push_back(InventoryGroup{name, {}});
    return inv.groups_.back();
  };
  if (const toml::node* g = root.get("groups")) {
    const toml::table* t = g->as_table();
    if (t == nullptr) Bad(source, *g, "groups must be a table of tables");
    for (const auto& [key, node] : *t) {
      const std::string name(key.str());
      // "all" is reserved: Select takes it to mean the whole inventory.
      if (!ValidName(name) || name == "all") Bad(source, node, fmt::format("'{}' cannot name a group", name));
      const toml::table* gt = node.as_table();
      if (gt == nullptr) Bad(source, node, fmt::format("groups.{} must be a table", name));
      InventoryGroup& group = addGroup(name);
      for (const auto& [gk, gn] : *gt) {
        if (gk.str() != "password_file") Bad(source, gn, fmt::format("unknown key '{}' of a group", gk.str()));
        group.passwordFile = Joined(directory, Text(source, gn, "password_file"));
      }
    }
  }
  if (const toml::node* list = root.get("device")) {
    const toml::array* a = list->as_array();
    if (a == nullptr) Bad(source, *list, "device must be an array of tables ([[device]])");
    std::set<std::string> names, reach;
    for (const toml::node& node : *a) {
      const toml::table* t = node.as_table();
      if (t == nullptr) Bad(source, node, "each device must be a table ([[device]])");
      InventoryDevice dev;
      for (const auto& [key, value] : *t) {
        const std::string k(key.str());
        if (k == "name") {
          dev.name = Text(source, value, "name");
          if (!ValidName(dev.name)) Bad(source, value, fmt::format("'{}' cannot name a device", dev.name));
          // A name that reads as an address would take the typed address over.
          if (std::optional<std::string> why = darv::model::DeviceNameProblem(dev.name)) Bad(source, value, *why);
        } else if (k == "address") {
          dev.address = Text(source, value, "address");
          if (!darv::model::ParseAddress(dev.address)) Bad(source, value, darv::model::AddressProblem(dev.address));
        } else if (k == "ethernet") {
          dev.ethernet = NormalEthernet(Text(source, value, "ethernet"));
          if (dev.ethernet.empty()) Bad(source, value, "ethernet must be an address such as 02:00:00:00:00:0a");
        } else if (k == "groups") {
          const toml::array* ga = value.as_array();
          if (ga == nullptr) Bad(source, value, "groups must be an array of names");
          for (const toml::node& gn : *ga) {
            std::string name = Text(source, gn, "a group");
            if (!ValidName(name) || name == "all") Bad(source, gn, fmt::format("'{}' cannot name a group", name));
            // A group repeated within one device is kept once, in the order first listed, which
            // PasswordFileFor depends on.
            if (std::find(dev.groups.begin(), dev.groups.end(), name) == dev.groups.end()) dev.groups.push_back(name);
          }
        } else if (k == "password_file") {
          dev.passwordFile = Joined(directory, Text(source, value, "password_file"));
        } else {
          Bad(source, value,
              fmt::format("unknown key '{}' of a device (name, address, ethernet, groups, password_file)", k));
        }
      }
      // Checked after the loop because the keys may come in any order.
      if (dev.address.empty() && dev.ethernet.empty()) Bad(source, node, "a device needs an address or ethernet");
      // Names are optional, so unnamed devices skip the duplicate check.
      if (!dev.name.empty() && !names.insert(dev.name).second) {
        Bad(source, node, fmt::format("two devices are named '{}'", dev.name));
      }
      if (!reach.insert(dev.Argument()).second) Bad(source, node, fmt::format("{} is listed twice", dev.Argument()));
      // A group mentioned only by a device is created without a password file, so Select knows it.
      // This must precede the move of dev below.
      for (const std::string& g : dev.groups) addGroup(g);
      inv.devices_.push_back(std::move(dev));
    }
  }
  return inv;
}

// The pointer refers into groups_, so it must not outlive the inventory; null means no such group.
const InventoryGroup* Inventory::Group(const std::string& name) const {
  for (const InventoryGroup& g : groups_) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

// Expands the arguments in order and drops repeats by their final string. If group lab holds
// devices with arguments A and B, then "B,@lab" gives B, A. No arguments give an empty result, not
// every device.
std::vector<std::string> Inventory::Select(const std::vector<std::string>& args) const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& a) {
    if (seen.insert(a).second) out.push_back(a);
  };
  // Comma lists take names and groups as single arguments do.
  std::vector<std::string> items;
  for (const std::string& arg : args) {
    std::size_t start = 0;
    // At start == size one last empty item is cut and skipped, so "a,,b," yields just a and b. The
    // step past the end then stops the loop.
    while (start <= arg.size()) {
      std::size_t comma = arg.find(',', start);
      if (comma == std::string::npos) comma = arg.size();
      std::string item = arg.substr(start, comma - start);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.erase(0, 1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
      if (!item.empty()) items.push_back(item);
      start = comma + 1;
    }
  }
  for (const std::string& arg : items) {
    if (IsGroupSelector(arg)) {
      const std::string name = arg.substr(1);
      // "all" passes even when the inventory has no devices, and then adds nothing.
      if (name != "all" && Group(name) == nullptr) {
        std::string known;
        for (const InventoryGroup& g : groups_) known += (known.empty() ? "" : ", ") + ("@" + g.name);
        throw UsageError(
            fmt::format("no group '{}' in the inventory (groups: {})", name, known.empty() ? "none" : known));
      }
      for (const InventoryDevice& d : devices_) {
        if (name == "all" || std::find(d.groups.begin(), d.groups.end(), name) != d.groups.end()) add(d.Argument());
      }
      continue;
    }
    const InventoryDevice* named = nullptr;
    for (const InventoryDevice& d : devices_) {
      // Parse keeps names unique, so at most one device matches.
      if (!d.name.empty() && d.name == arg) named = &d;
    }
    // An argument that names no device passes through as typed, so devices outside the inventory
    // can be selected.
    add(named != nullptr ? named->Argument() : arg);
  }
  return out;
}

// The most specific setting wins: the device's own file, then that of its first listed group that
// has one, then the default.
std::string Inventory::PasswordFileFor(const std::string& address, const std::string& ethernet) const {
  const std::string mac = NormalEthernet(ethernet);
  for (const InventoryDevice& d : devices_) {
    // The empty checks are needed: mac is empty when no valid Ethernet address was given, and
    // would otherwise match each device that lacks one.
    const bool match = (!d.address.empty() && d.address == address) || (!d.ethernet.empty() && d.ethernet == mac);
    if (!match) continue;
    if (!d.passwordFile.empty()) return d.passwordFile;
    for (const std::string& name : d.groups) {
      const InventoryGroup* g = Group(name);
      if (g != nullptr && !g->passwordFile.empty()) return g->passwordFile;
    }
    // The first matching device decides; if neither it nor its groups set a file, the default
    // applies, not a later match.
    break;
  }
  return defaults_.passwordFile;
}

}  // namespace darvctl
