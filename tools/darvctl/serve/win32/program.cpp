// Starting darvctl-serve.exe on Windows: a child on the same console, waited
// for; its exit code is darvctl's. Ctrl-C reaches both, and the server
// handles it.
#include <windows.h>

#include <string>

#include "../../app.h"
#include "../serve.h"

namespace darvctl {
namespace {

// One argument quoted as the C runtime splits a command line.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"')
      out.append(slashes * 2 + 1, L'\\');
    else
      out.append(slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

int RunServeProgram(int, char**) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    PrintError("cannot find the darvctl program's folder");
    return kExitUsage;
  }
  std::wstring path(self, n);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"darvctl-serve.exe";
  // The arguments as given, from the wide command line.
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring line = Quote(path);
  for (int i = 1; args != nullptr && i < count; ++i) line += L" " + Quote(args[i]);
  if (args != nullptr) LocalFree(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    PrintError("cannot start darvctl-serve.exe beside darvctl.exe (error " + std::to_string(GetLastError()) + ")");
    return kExitUsage;
  }
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = kExitUsage;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

}  // namespace darvctl
