// winsock2.h (which brings windows.h) must come before the windows.h of
// darv.h.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#include <system_error>
#endif

#include <fmt/format.h>

#include "syserror.h"

namespace darvctl {

namespace {

// Messages end in ".\r\n" on Windows; one line without the end reads alike
// on both systems.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

#ifdef _WIN32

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
  text = Trimmed(text);
  return text.empty() ? fmt::format("error {}", code) : fmt::format("{} (error {})", text, code);
}

#else

void ClearSystemError() { errno = 0; }

std::string SystemErrorText() {
  const int code = errno;
  if (code == 0) return {};
  std::string text = Trimmed(std::system_category().message(code));
  return text.empty() ? fmt::format("error {}", code) : text;
}

#endif

}  // namespace darvctl
