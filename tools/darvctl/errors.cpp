#include "errors.h"

#include <fmt/format.h>

#include "darv.h"

namespace darvctl {

const char* ResultName(int code) {
#define DARVCTL_NAME_CASE(value, name, text) \
  case name:                                 \
    return #name;
  switch (code) {
    DARV_RESULT_CODES(DARVCTL_NAME_CASE)
    default:
      return "unknown result";
  }
#undef DARVCTL_NAME_CASE
}

std::string Describe(int code, CallKind kind, const Timing& t, const std::string& system) {
  std::string words;
  switch (code) {
    case DSC_OK:
      return "success";
    case DSC_EFAIL:
      words = kind == CallKind::kQuery ? "the device's reply did not fit the request"
                                       : "refused by the device (status byte 0 or 2 to 250) or answered out of form";
      if (kind == CallKind::kLogin) words = "login refused: wrong password, or the device refused the login";
      break;
    case DSC_ETIMEOUT:
      switch (kind) {
        case CallKind::kQuery:
          words = fmt::format("time-out: no reply after {} tries of {} ms", t.retries, t.timeoutMs);
          break;
        case CallKind::kTransfer:
          words = fmt::format(
              "time-out: the device stopped taking or sending data ({} waits of {} ms), or gave no verdict within {} "
              "ms",
              t.retries + 1, t.timeoutMs, t.upgradeTimeoutMs + 2000);
          break;
        default:
          words = fmt::format("time-out: no reply within {} waits of {} ms (or device status 253)", t.retries + 1,
                              t.timeoutMs);
          break;
      }
      break;
    case DSC_ENET:
      words = kind == CallKind::kLogin ? "network failure: the connection could not be made or broke"
                                       : "network failure: a socket could not be created, bound, sent on or read";
      break;
    case DSC_EABORT:
      words = "aborted";
      break;
    case DSC_EINVAL:
      words = kind == CallKind::kQuery || kind == CallKind::kNone
                  ? "refused by the library as a bad argument"
                  : "refused by the device with status 251 (bad argument), or by the library as a bad argument";
      break;
    case DSC_EFILE:
      words = "the file cannot be opened";
      break;
    case DSC_EDEV254:
      words = "refused by the device with status 254";
      break;
    case DSC_EDEV252:
      words = kind == CallKind::kTransfer
                  ? "refused by the device with status 252 or 255, or not a firmware image of the right form"
                  : "refused by the device with status 252 or 255";
      break;
    case DSC_ESLOTS:
      words = fmt::format("all {} library handles are in use", DSC_MAX_HANDLES);
      break;
    case DSC_ENOMEM:
      words = "no memory for the device record";
      break;
    case DSC_ENOLOGIN:
      words = "not logged in";
      break;
    default:
      words = "unexpected result";
      break;
  }
  if (!system.empty()) words += fmt::format(" (system: {})", system);
  return fmt::format("{} ({} {})", words, ResultName(code), code);
}

}  // namespace darvctl
