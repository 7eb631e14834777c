#include "../system.h"

#include <windows.h>
// After windows.h.
#include <bcrypt.h>

#include <string>

namespace darvctl::serve {

bool RandomBytes(unsigned char* out, std::size_t n) {
  return BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

std::string WritePrivateTemp(const std::string& bytes) {
  char dir[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof dir, dir);
  if (n == 0 || n > MAX_PATH) return "";
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char r[8];
    if (!RandomBytes(r, sizeof r)) return "";
    std::string path = dir;
    path += "darvctl-upgrade-";
    for (unsigned char b : r) {
      const char* hex = "0123456789abcdef";
      path += hex[b >> 4];
      path += hex[b & 15];
    }
    // A new file (never one that exists), shared with no one while open.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return "";
    }
    std::size_t at = 0;
    bool ok = true;
    while (ok && at < bytes.size()) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1u << 20)), written = 0;
      ok = WriteFile(h, bytes.data() + at, chunk, &written, nullptr) && written > 0;
      at += written;
    }
    ok = CloseHandle(h) && ok;
    if (!ok) {
      DeleteFileA(path.c_str());
      return "";
    }
    return path;
  }
  return "";
}

}  // namespace darvctl::serve
