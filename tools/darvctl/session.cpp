#include "session.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "progress.h"
#include "terminal.h"

namespace darvctl {

void Slots::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested again after each wake-up, so free_ cannot drop below zero. With 13
  // slots taken, the fourteenth caller waits here.
  cv_.wait(lock, [this] { return free_ > 0; });
  --free_;
}

void Slots::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++free_;
  }
  cv_.notify_one();
}

Slots& QuerySlots() {
  static Slots slots(kQueriesAtOnce);
  return slots;
}

namespace {
// The handle table has no lock: attaching and detaching run one at a time.
std::mutex g_tableMutex;
}  // namespace

Session::Session(const DSINFO& record, const Timing& timing, int row, std::string label)
    : record_(record), timing_(timing), row_(row), label_(std::move(label)) {
  int code;
  {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    code = dsc_Attach(&record_, &handle_);
  }
  if (code != DSC_OK) {
    // Check throws here, and the destructor does not run for a constructor that threw, so nothing
    // is detached.
    handle_ = -1;
    Check(code, "attaching", CallKind::kNone);
  }
  dsc_LibSetTimeout(handle_, timing_.timeoutMs, timing_.retries);
  dsc_LibSetUpgTimeout(handle_, timing_.upgradeTimeoutMs);
  dsc_LibSetProc(handle_, &Progress::Proc, row_);
}

Session::~Session() {
  if (handle_ < 0) return;
  if (loggedIn_) dsc_Logout(handle_);
  // The options stay with the handle number: leave it as found.
  dsc_LibSetProc(handle_, nullptr, 0);
  std::lock_guard<std::mutex> lock(g_tableMutex);
  dsc_Detach(handle_);
}

void Session::Refresh() {
  Query("reading the device record", [this](int h) { return dsc_GetDSINFO(h, &record_); });
}

namespace {
std::function<std::string(const DSINFO&, const std::string&)> g_passwordFor;
}  // namespace

void SetLoginPasswordFor(std::function<std::string(const DSINFO&, const std::string& label)> source) {
  g_passwordFor = std::move(source);
}

void Session::Login(const std::string& password) {
  if (loggedIn_) return;
  CheckAbort();
  std::string own = g_passwordFor ? g_passwordFor(record_, label_) : std::string();
  const std::string& used = own.empty() ? password : own;
  const auto start = std::chrono::steady_clock::now();
  std::string system;
  const int code = CallKeepingSystemError([&] { return dsc_Login(handle_, used.c_str()); }, &system);
  Trace("logging in", code, start);
  Check(code, "logging in", CallKind::kLogin, system);
  loggedIn_ = true;
}

namespace {
std::atomic<int> g_verbosity{1};
}  // namespace

void SetVerbosity(int level) { g_verbosity = level; }
int Verbosity() { return g_verbosity.load(); }

void Session::Trace(const char* what, int code, std::chrono::steady_clock::time_point start) const {
  if (g_verbosity.load() < 2) return;
  const auto ms =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() / 1000.0;
  const std::string line =
      fmt::format("{}: {}: {} ({:.1f} ms)\n", label_.empty() ? "device" : label_, what,
                  code == DSC_OK ? std::string("ok") : Describe(code, CallKind::kNone, timing_), ms);
  std::fputs(line.c_str(), stderr);
}

void Session::Check(int code, const char* what, CallKind kind, const std::string& system) const {
  if (code == DSC_OK) return;
  if (code == DSC_EABORT || AbortRequested().load()) throw DeviceError(DSC_EABORT, fmt::format("{}: aborted", what));
  throw DeviceError(code, fmt::format("{}: {}", what, Describe(code, kind, timing_, system)), system);
}

void Session::CheckAbort() {
  if (AbortRequested().load()) throw DeviceError(DSC_EABORT, "aborted");
}

const std::string& PasswordSource::Get() {
  if (have) return value;
  const std::string prompt = device.empty() ? "password: " : fmt::format("password for {}: ", device);
  if (fromStdin) {
    if (!std::getline(std::cin, value)) throw UsageError("--password-stdin: no line on stdin");
    if (!value.empty() && value.back() == '\r') value.pop_back();
  } else if (!file.empty()) {
    value = ReadPasswordFile(file);
  } else if (const char* env = std::getenv("DARV_PASSWORD"); env && *env) {
    value = env;  // an empty one is not set
  } else if (!ReadSecret(prompt.c_str(), &value)) {
    throw UsageError(
        "a login is needed: give --password-file FILE, set DARV_PASSWORD, or run on a terminal to be asked");
  }
  if (value.size() > 15) throw UsageError("the password is longer than 15 characters");
  have = true;
  return value;
}

std::string ReadPasswordFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(fmt::format("cannot read the password file {}", path));
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > 15) throw UsageError(fmt::format("the password in {} is longer than 15 characters", path));
  return line;
}

}  // namespace darvctl
