// What every darvctl command shares: the options common to all of them and
// the way results reach the user.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devices.h"
#include "fleet.h"
#include "session.h"

namespace darvctl {

constexpr int kExitOk = 0;
constexpr int kExitDeviceFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

struct Globals {
  Timing timing;
  int workers = 16;
  SearchSettings search;
  PasswordSource password;
  bool json = false;
  bool all = false;
  std::vector<std::string> devices;
  std::size_t resolved = 0;    // devices the arguments named, once RunOnDevices has resolved them
  int selector = -1;           // settings set of the network keys; -1 each key's own
  bool yes = false;            // --yes: no confirmation asked for fleet writes
  bool dryRun = false;         // --dry-run: say what would be written, send nothing
  bool groupSelected = false;  // an @group of the inventory was named
};

// Resolves the DEVICE arguments and runs `job` on every device. Prints each
// device's text, or with --json one list of per-device results
// ({"device", "ok", "data"} or {"device", "ok": false, "error": {"code",
// "name", "message"}}), on stdout; errors in words and the summary table of
// several devices on stderr. Returns the exit code (130 when interrupted).
// `results`, when given, receives each target with its outcome.
int RunOnDevices(Globals& g, const DeviceJob& job, std::vector<std::pair<Target, Outcome>>* results = nullptr);

// Data to stdout, every write checked: after the first failure nothing more
// is written and OutputFailure() says why.
void Out(std::string_view text);
// Flushes stdout; empty when everything written reached it, else the
// system's reason ("No space left on device").
std::string OutputFailure();
// Whether the output failed because its reader went away (a closed pipe).
bool OutputClosed();
// Set by a command whose reader may go away at any time (watch): a closed
// pipe then ends it without an error.
void SetQuietOnClosedOutput();
bool QuietOnClosedOutput();
// Writes a file whole or not at all: into a temporary name beside it, then
// renamed over it. Throws DeviceError (code 0) with the system's reason.
void WriteFileWhole(const std::string& path, std::string_view data);

// Prints an error of darvctl itself ("darvctl: ...") to stderr, escaped.
void PrintError(const std::string& message);
// How many devices the DEVICE arguments name (--all: many).
std::size_t NamedDevices(const Globals& g);

}  // namespace darvctl
