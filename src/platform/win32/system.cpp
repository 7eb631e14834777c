// Windows kernel services, the host address table, files and MD5.
// Winsock before the other Windows headers.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <new>

#include "platform/platform.h"

namespace darv::plat {

// The count wraps to zero after about 49.7 days. Subtract two readings as unsigned values, as
// QueryWait does: from 0xfffffff0 to 0x10 gives 0x20, so 32 ms.
std::uint32_t TickMs() { return GetTickCount(); }

void SleepMs(std::uint32_t ms) { Sleep(ms); }

// The lock keeps its critical section in its own bytes through a cast, so a larger structure has
// to stop the build instead of overwriting what lies behind it.
static_assert(sizeof(CRITICAL_SECTION) <= 64, "Lock storage too small");

// Has to run before the first Enter, and Destroy after the last Leave. The owning thread may enter
// again, with one Leave for each Enter.
void Lock::Init() { InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
void Lock::Destroy() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
void Lock::Enter() { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
void Lock::Leave() { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

int LocalAddresses(std::uint32_t* out, int max) {
  // The addresses the host's own name resolves to, in that order.
  char name[256];
  if (gethostname(name, sizeof name) != 0) return 0;
  name[sizeof name - 1] = 0;
  hostent* host = gethostbyname(name);
  // The copy below takes exactly four bytes per entry, so anything but IPv4 gives no addresses.
  if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4) return 0;
  int count = 0;
  for (char** p = host->h_addr_list; *p != nullptr && count < max; ++p) {
    std::uint32_t a;
    // The bytes stay in network order, and the copy asks no alignment of the list's char pointers.
    memcpy(&a, *p, 4);
    out[count++] = a;
  }
  return count;
}

File FileOpen(const char* path) {
  if (path == nullptr) return kNoFile;
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kNoFile;
  // Only a file on disk has a length to announce (not a pipe or a device).
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return kNoFile;
  }
  return reinterpret_cast<File>(h);
}

int FileRead(File f, void* buffer, std::size_t length) {
  DWORD n = 0;
  // At the end of the file ReadFile succeeds with a count of 0, so 0 means the end and -1 a
  // failure.
  if (f == kNoFile || !ReadFile(reinterpret_cast<HANDLE>(f), buffer, static_cast<DWORD>(length), &n, nullptr)) {
    return -1;
  }
  return static_cast<int>(n);
}

bool FileSeek(File f, std::uint32_t offset) {
  return f != kNoFile && SetFilePointer(reinterpret_cast<HANDLE>(f), static_cast<LONG>(offset), nullptr, FILE_BEGIN) !=
                             INVALID_SET_FILE_POINTER;
}

std::int64_t FileLength(File f) {
  LARGE_INTEGER size;
  if (f == kNoFile || !GetFileSizeEx(reinterpret_cast<HANDLE>(f), &size)) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

void FileClose(File f) {
  if (f != kNoFile) CloseHandle(reinterpret_cast<HANDLE>(f));
}

bool Md5(const void* data, std::size_t length, std::uint8_t digest[16]) {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  bool ok = false;
  // A verify context needs no stored key container, which is enough for hashing.
  if (CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
      DWORD size = 16;
      // The digest counts only when all three steps hold; size goes in as the room and comes back
      // as the length written.
      ok = CryptHashData(hash, static_cast<const BYTE*>(data), static_cast<DWORD>(length), 0) &&
           CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == 16;
      CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
  }
  return ok;
}

// RtlGenRandom, exported by ADVAPI32 as SystemFunction036.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

bool Random32(std::uint32_t* value) { return SystemFunction036(value, sizeof *value) != FALSE; }

}  // namespace darv::plat
