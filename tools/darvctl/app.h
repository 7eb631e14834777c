// What every darvctl command shares: the options common to all of them and
// the way results reach the user.
#pragma once

#include <string>
#include <vector>

#include "devices.h"
#include "fleet.h"
#include "session.h"

namespace darvctl {

constexpr int kExitOk = 0;
constexpr int kExitDeviceFailed = 1;
constexpr int kExitUsage = 2;

struct Globals {
  Timing timing;
  int workers = 16;
  SearchSettings search;
  PasswordSource password;
  bool json = false;
  bool all = false;
  std::vector<std::string> devices;
  std::size_t resolved = 0;  // devices the arguments named, once RunOnDevices has resolved them
};

// Resolves the DEVICE arguments and runs `job` on every device. Prints each
// device's text (or the JSON of all of them), errors in words on stderr,
// and the summary table when there are several devices. Returns the exit
// code.
int RunOnDevices(Globals& g, const DeviceJob& job);

// Prints an error of darvctl itself ("darvctl: ...") to stderr.
void PrintError(const std::string& message);

}  // namespace darvctl
