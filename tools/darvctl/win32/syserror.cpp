// The Windows half of syserror.h: the socket layer's last error, in the
// system's words. winsock2.h (which brings windows.h) must come before the
// windows.h of darv.h.
#include "syserror.h"

#include <fmt/format.h>
#include <winsock2.h>

#include <cerrno>

namespace darvctl {

void ClearSystemError() {
  WSASetLastError(0);
  SetLastError(0);
  errno = 0;
}

std::string SystemErrorText() {
  const DWORD code = static_cast<DWORD>(WSAGetLastError());
  if (code == 0) return {};
  wchar_t wide[512];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, wide,
                                 static_cast<DWORD>(sizeof wide / sizeof wide[0]), nullptr);
  std::string text;
  if (n > 0) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      text.resize(static_cast<std::size_t>(bytes));
      WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), text.data(), bytes, nullptr, nullptr);
    }
  }
  text = OneLine(text);
  return text.empty() ? fmt::format("error {}", code) : fmt::format("{} (error {})", text, code);
}

}  // namespace darvctl
