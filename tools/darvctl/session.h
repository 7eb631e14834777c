// One attached device: its handle, options and login, and the bound on
// the queries that run at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "darv.h"
#include "errors.h"
#include "syserror.h"

namespace darvctl {

// A counting semaphore: queued callers wait, they never fail.
class Slots {
 public:
  explicit Slots(int count) : free_(count) {}
  void Acquire();
  void Release();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int free_;
};

// Queries at once in the process, for throughput only: the library takes a
// port the system chooses once its 13 candidates are taken, so no query
// fails for want of one. As many as --workers allows at most.
constexpr int kQueriesAtOnce = 256;
Slots& QuerySlots();

// -q 0 (no progress, no summary), 1 the default, -v 2: every exchange's
// outcome and time on stderr.
void SetVerbosity(int level);
int Verbosity();

// Whether a login to the device sends the password itself, in the clear
// (product codes 0x800040xx) rather than a digest.
bool SendsPasswordInClear(const DSINFO& record);

class Session {
 public:
  // Attaches the record and sets the handle's options; `row` is the
  // progress row (the ProgressProc's user value).
  Session(const DSINFO& record, const Timing& timing, int row, std::string label = "");
  ~Session();  // logs out when logged in, then detaches
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  int handle() const { return handle_; }
  int row() const { return row_; }
  const std::string& label() const { return label_; }
  const DSINFO& record() const { return record_; }
  const Timing& timing() const { return timing_; }
  bool loggedIn() const { return loggedIn_; }

  // Completes the record from the device itself (a query).
  void Refresh();
  // Set to true when a login to a device that takes the password in the
  // clear is made (after a warning on stderr).
  void NotePlainLogin(bool* note) { plainLoginNote_ = note; }
  void Login(const std::string& password);

  // Runs a query export under a query slot; throws DeviceError unless it
  // returns 1.
  template <class F>
  void Query(const char* what, F&& call) {
    CheckAbort();
    int code;
    std::string system;
    {
      Permit permit;
      const auto start = std::chrono::steady_clock::now();
      code = CallKeepingSystemError([&] { return call(handle_); }, &system);
      Trace(what, code, start);
    }
    Check(code, what, CallKind::kQuery, system);
  }
  // Runs a configuration export (login first); throws unless it returns 1.
  template <class F>
  void Command(const char* what, F&& call) {
    CheckAbort();
    const auto start = std::chrono::steady_clock::now();
    std::string system;
    int code = CallKeepingSystemError([&] { return call(handle_); }, &system);
    Trace(what, code, start);
    Check(code, what, CallKind::kCommand, system);
  }
  template <class F>
  void Transfer(const char* what, F&& call) {
    CheckAbort();
    const auto start = std::chrono::steady_clock::now();
    std::string system;
    int code = CallKeepingSystemError([&] { return call(handle_); }, &system);
    Trace(what, code, start);
    Check(code, what, CallKind::kTransfer, system);
  }

  // Throws DeviceError unless `code` is DSC_OK; `system` is the OS text of
  // a network failure (CallKeepingSystemError).
  void Check(int code, const char* what, CallKind kind, const std::string& system = {}) const;
  // With -v: "LABEL: WHAT: RESULT (N ms)" on stderr.
  void Trace(const char* what, int code, std::chrono::steady_clock::time_point start) const;
  static void CheckAbort();

 private:
  bool* plainLoginNote_ = nullptr;
  struct Permit {
    Permit() { QuerySlots().Acquire(); }
    ~Permit() { QuerySlots().Release(); }
  };
  DSINFO record_;
  Timing timing_;
  int row_;
  std::string label_;
  int handle_ = -1;
  bool loggedIn_ = false;
};

// The login password: from --password-file, else $DARV_PASSWORD, else a
// prompt without echo on the terminal. Never from the command line.
struct PasswordSource {
  std::string file;
  bool fromStdin = false;  // --password-stdin: the first line of stdin
  std::string device;      // named by the prompt when one device is meant
  bool have = false;
  std::string value;
  // Fetches it once; throws UsageError when there is no source.
  const std::string& Get();
};

// Reads the first line of a password file (no line end); throws UsageError.
std::string ReadPasswordFile(const std::string& path);

// When set, the password of a device's login comes from here instead of the
// command's (an inventory's per-device or per-group file); empty: the
// command's.
void SetLoginPasswordFor(std::function<std::string(const DSINFO&, const std::string& label)> source);

}  // namespace darvctl
