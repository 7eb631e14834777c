// Every readable setting of a device as JSON, and the way back: a settings
// file checked whole before anything is sent, its differences from the
// device, and writing them.
#pragma once

#include <string>
#include <vector>

#include "keys.h"

namespace darvctl {

// {"device": {...}, "settings": {key: value}, "ports": [{"port": 1, key: value}]}
Json ExportSettings(Session& session);

struct Wanted {
  const Key* key;
  int port;  // kNoPort for a device key
  Json value;
};

struct SettingsFile {
  std::string mac;             // the device the file was exported from, if it says
  std::vector<Wanted> values;  // in the order of the key table, then by port
};

// Throws UsageError for a file that cannot be read, is not JSON, names an
// unknown or read-only key, or holds a value the key refuses.
SettingsFile ReadSettingsFile(const std::string& path);
SettingsFile ParseSettings(const Json& document);

struct Change {
  Wanted wanted;
  Json current;
};

// Reads each wanted key from the device and keeps those that differ. A
// device's own address is left out unless the file came from this device
// or `withAddress`; `notes` says so.
std::vector<Change> Differences(Session& session, const SettingsFile& file, bool withAddress,
                                std::vector<std::string>* notes);
std::string DescribeChange(const Change& change);
// Writes the changes; the address keys last, so that the device is not
// moved away before the other settings are written.
void Apply(Session& session, const std::vector<Change>& changes);

}  // namespace darvctl
