// The POSIX half of syserror.h: errno in the system's words.
#include "syserror.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

namespace darvctl {

void ClearSystemError() { errno = 0; }

std::string SystemErrorText() {
  const int code = errno;
  if (code == 0) return {};
  std::string text = OneLine(std::system_category().message(code));
  return text.empty() ? fmt::format("error {}", code) : text;
}

}  // namespace darvctl
