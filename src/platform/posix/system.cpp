// POSIX clock, sleep, locks, the host address table, files and MD5.
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
// The digest functions that work on a caller's context: the EVP ones take
// a context from the heap on every call.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace darv::plat {

std::uint32_t TickMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

void SleepMs(std::uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

static_assert(sizeof(pthread_mutex_t) <= 64, "Lock storage too small");

// Recursive, like a Windows critical section: a SearchProc that starts
// another search on its own thread behaves the same on both.
void Lock::Init() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(storage_), &attr);
  pthread_mutexattr_destroy(&attr);
}
void Lock::Destroy() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void Lock::Enter() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void Lock::Leave() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

int LocalAddresses(std::uint32_t* out, int max) {
  // Every IPv4 address of every interface that is up, loopback included,
  // in interface order.
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  int count = 0;
  for (ifaddrs* it = list; it != nullptr && count < max; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if (!(it->ifa_flags & IFF_UP)) continue;
    out[count++] = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr;
  }
  freeifaddrs(list);
  return count;
}

File FileOpen(const char* path) {
  if (path == nullptr) return kNoFile;
  // Opened without waiting, so a FIFO with no writer does not hold the
  // caller in open(); only a regular file has a length to announce.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return kNoFile;
  struct stat st;
  int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return kNoFile;
  }
  return fd;
}

int FileRead(File f, void* buffer, std::size_t length) {
  if (f == kNoFile) return -1;
  ssize_t n;
  do {
    n = read(static_cast<int>(f), buffer, length);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int>(n);
}

bool FileSeek(File f, std::uint32_t offset) {
  return f != kNoFile && lseek(static_cast<int>(f), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::int64_t FileLength(File f) {
  struct stat st;
  if (f == kNoFile || fstat(static_cast<int>(f), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

void FileClose(File f) {
  if (f != kNoFile) close(static_cast<int>(f));
}

bool Md5(const void* data, std::size_t length, std::uint8_t digest[16]) {
  MD5_CTX context;
  bool ok = MD5_Init(&context) == 1 && MD5_Update(&context, data, length) == 1 && MD5_Final(digest, &context) == 1;
  OPENSSL_cleanse(&context, sizeof context);  // it held the password
  return ok;
}

bool Random32(std::uint32_t* value) {
  for (;;) {
    ssize_t n = getrandom(value, sizeof *value, 0);
    if (n == static_cast<ssize_t>(sizeof *value)) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace darv::plat
