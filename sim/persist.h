// Loading and saving simulated devices' state as JSON (darv-sim --state).
// Tolerant of missing keys: whatever a file does not name keeps its
// default, so files written by older versions still load.
#pragma once

#include <string>
#include <vector>

#include "sim/sim.h"

namespace darvsim {

struct SavedDevice {
  std::uint32_t address = 0;
  std::string password;
  bool hasPassword = false;
  std::string stateJson;  // the device's State as JSON text
};

// Reads a state file; false with `error` set when it cannot be read or is
// not a state file. A file that does not exist is an empty list.
bool ReadStateFile(const std::string& path, std::vector<SavedDevice>* devices, std::string* error);
// Writes it through a temporary file, so a failed write keeps the old one.
bool WriteStateFile(const std::string& path, const std::vector<SavedDevice>& devices, std::string* error);

// The device's State to and from JSON text. Load applies what it finds and
// keeps the rest; false (with `error`) for malformed JSON.
std::string SaveState(Device& device);
bool LoadState(Device& device, const std::string& json, std::string* error);

}  // namespace darvsim
