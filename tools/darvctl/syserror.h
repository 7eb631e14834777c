// The operating system's own words for the socket failure behind a
// DSC_ENET: the library keeps no error number, but the thread's last
// system error is still the one its failed socket call left.
#pragma once

#include <string>

#include "darv.h"

namespace darvctl {

// errno = 0; on Windows also the socket and thread last errors.
void ClearSystemError();
// The OS text of the thread's last system error ("Connection refused");
// empty when none was recorded. Each system has its own file
// (posix/, win32/ beside this header).
std::string SystemErrorText();

// A message made one line, without the end Windows puts on its messages
// (".\r\n"), so both systems' texts read alike.
std::string OneLine(std::string text);

// Runs one library call with the last error cleared first; on DSC_ENET,
// `system` gets the OS text the call left (else it is cleared).
template <class F>
int CallKeepingSystemError(F&& call, std::string* system) {
  ClearSystemError();
  const int code = call();
  *system = code == DSC_ENET ? SystemErrorText() : std::string();
  return code;
}

}  // namespace darvctl
