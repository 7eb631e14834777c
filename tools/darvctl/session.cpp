/*
 * Ties a device's handle and login to the lifetime of one object and turns failing library codes
 * into exceptions. Attaching and detaching are serialised by one mutex, while queries of all
 * sessions draw on one pool of slots. Login needs a password, which PasswordSource fetches once
 * and then keeps.
 */
#include "session.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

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

void Session::Login(const std::string& password) {
  if (loggedIn_) return;
  CheckAbort();
  Check(dsc_Login(handle_, password.c_str()), "logging in", CallKind::kLogin);
  // Set after Check has passed, so a failed login can be tried again and is not followed by a
  // logout.
  loggedIn_ = true;
}

void Session::Check(int code, const char* what, CallKind kind) const {
  if (code == DSC_OK) return;
  // Success wins over a raised abort flag, but a failure while it is up counts as an abort,
  // whatever its code.
  if (code == DSC_EABORT || AbortRequested().load()) throw DeviceError(DSC_EABORT, fmt::format("{}: aborted", what));
  throw DeviceError(code, fmt::format("{}: {}", what, Describe(code, kind, timing_)));
}

void Session::CheckAbort() {
  if (AbortRequested().load()) throw DeviceError(DSC_EABORT, "aborted");
}

const std::string& PasswordSource::Get() {
  if (have) return value;
  if (!file.empty()) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw UsageError(fmt::format("cannot read the password file {}", file));
    std::getline(in, value);
    // Binary mode keeps the \r of a CRLF file, and getline removes just the \n.
    if (!value.empty() && value.back() == '\r') value.pop_back();
  } else if (const char* env = std::getenv("DARV_PASSWORD")) {
    value = env;
  } else if (!ReadSecret("password: ", &value)) {
    throw UsageError(
        "a login is needed: give --password-file FILE, set DARV_PASSWORD, or run on a terminal to be asked");
  }
  if (value.size() > 15) throw UsageError("the password is longer than 15 characters");
  have = true;
  return value;
}

}  // namespace darvctl
