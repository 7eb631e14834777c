// What a failed call means, in words, and the exceptions darvctl uses
// between its own layers (never across the library's C boundary).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "darv.h"

namespace darvctl {

// Bad usage: unknown key, malformed value, missing password source. The
// process exits with 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One device's operation failed; the message says what happened. `code` is
// the library's result code (0 when the failure is darvctl's own), `system`
// the OS text of a network failure's socket error (empty when none).
struct DeviceError : std::runtime_error {
  DeviceError(int code, const std::string& message, std::string system = {})
      : std::runtime_error(message), code(code), system(std::move(system)) {}
  int code;
  std::string system;
};

// How a call reached the device, which decides what a time-out means.
enum class CallKind {
  kNone,      // no traffic (attach, options)
  kQuery,     // UDP query: `retries` attempts of `timeoutMs`
  kCommand,   // configuration command: at most retries + 1 waits of `timeoutMs`
  kLogin,     // connect, challenge and credential
  kTransfer,  // upgrade or log transfer
};

struct Timing {
  int timeoutMs = DSC_DEFAULT_TIMEOUT_MS;
  int retries = DSC_DEFAULT_RETRIES;
  int upgradeTimeoutMs = DSC_DEFAULT_UPGRADE_TIMEOUT_MS;
};

// "DSC_ETIMEOUT" and so on.
const char* ResultName(int code);
// The outcome of a call in words: "time-out: no reply after 5 tries of
// 1000 ms", "refused by the device with status 254", "not logged in";
// `system`, when given, is the OS text of the socket error behind it.
std::string Describe(int code, CallKind kind, const Timing& timing, const std::string& system = {});

}  // namespace darvctl
