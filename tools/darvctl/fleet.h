// Runs one operation on many devices in parallel: bounded worker threads,
// one handle (and at most one login) per device, and a summary of each
// device's outcome.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "devices.h"
#include "errors.h"
#include "session.h"

namespace darvctl {

using Json = nlohmann::ordered_json;

struct Outcome {
  bool ok = false;
  int code = 0;                  // the failing call's result code, 0 for darvctl's own failures
  std::string detail;            // what went wrong, or a short note on success
  std::string system;            // the OS text of a network failure's socket error, when there was one
  bool passwordInClear = false;  // a login sent the password itself (the device's form)
  std::string text;              // the device's output for people
  Json json;                     // ... and for scripts
};

struct FleetSettings {
  int workers = 16;
  Timing timing;
};

using DeviceJob = std::function<void(Session&, Outcome&)>;

// Outcomes in the order of the targets.
std::vector<Outcome> RunFleet(const std::vector<Target>& targets, const FleetSettings& settings, const DeviceJob& job);

// "ok", "time-out", "refused", ...
const char* OutcomeWord(const Outcome& o);
const char* OutcomeWordForCode(int code);
std::string SummaryTable(const std::vector<Target>& targets, const std::vector<Outcome>& outcomes);

}  // namespace darvctl
