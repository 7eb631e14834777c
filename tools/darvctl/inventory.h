// The inventory file (-i FILE): the devices of a fleet, their groups, the
// password file of a device or group, and defaults for the options. TOML:
//
//   [defaults]
//   timeout = 1000          # ms, as --timeout
//   retries = 5             # as --retries
//   workers = 16            # as --workers
//   password_file = "fleet.pw"
//
//   [groups.north]
//   password_file = "north.pw"
//
//   [[device]]
//   name = "pump-1"                 # optional; selects it by name
//   address = "192.0.2.10"          # or ethernet = "02:00:00:00:00:0a"
//   groups = ["north"]
//   password_file = "pump-1.pw"     # optional
//
// A relative password file is taken from the inventory's directory; write
// Windows paths as literal strings ('C:\fleet\north.pw'), as TOML reads
// backslashes in "..." as escapes. A group
// named by a device needs no table of its own. `@NAME` selects a group,
// `@all` every device of the file, a device's name that device; anything
// else passes through as a DEVICE argument.
#pragma once

#include <string>
#include <vector>

namespace darvctl {

struct InventoryDevice {
  std::string name;
  std::string address;   // dotted IPv4, or empty
  std::string ethernet;  // lower-case aa:bb:cc:dd:ee:ff, or empty
  std::vector<std::string> groups;
  std::string passwordFile;  // resolved against the inventory's directory
  // The DEVICE argument that reaches it: the address, else the Ethernet
  // address.
  const std::string& Argument() const { return address.empty() ? ethernet : address; }
};

struct InventoryGroup {
  std::string name;
  std::string passwordFile;
};

struct InventoryDefaults {
  int timeoutMs = -1;  // -1: not set
  int retries = -1;
  int workers = -1;
  std::string passwordFile;
};

class Inventory {
 public:
  // Throws UsageError naming the file, line and what is wrong.
  static Inventory Load(const std::string& path);
  static Inventory Parse(const std::string& text, const std::string& source, const std::string& directory);

  const InventoryDefaults& defaults() const { return defaults_; }
  const std::vector<InventoryDevice>& devices() const { return devices_; }
  // Every group a device or a [groups] table names, in order of first use.
  const std::vector<InventoryGroup>& groups() const { return groups_; }

  // Expands @group, @all and device names into DEVICE arguments (in
  // inventory order, without duplicates); other arguments are kept. Throws
  // UsageError for an unknown @group.
  std::vector<std::string> Select(const std::vector<std::string>& args) const;
  // Whether an argument selects more than one device through the file.
  static bool IsGroupSelector(const std::string& arg) { return !arg.empty() && arg[0] == '@'; }

  // The password file for a device reached at `address` or `ethernet`: its
  // own, else that of its first group that has one, else the defaults';
  // empty when none applies.
  std::string PasswordFileFor(const std::string& address, const std::string& ethernet) const;

 private:
  const InventoryGroup* Group(const std::string& name) const;
  InventoryDefaults defaults_;
  std::vector<InventoryDevice> devices_;
  std::vector<InventoryGroup> groups_;
};

// Ethernet address text in the one form darvctl compares and writes:
// lower-case, colon-separated. Empty when `text` is no Ethernet address.
std::string NormalEthernet(const std::string& text);
bool IsDottedIpv4(const std::string& text);

}  // namespace darvctl
