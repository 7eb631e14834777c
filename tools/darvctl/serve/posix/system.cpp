/*
 * Reads random bytes from the kernel and writes private temporary files, reporting failure as
 * false or an empty path.
 */
#include "../system.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace darvctl::serve {

bool RandomBytes(unsigned char* out, std::size_t n) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t at = 0;
  while (at < n) {
    ssize_t r = read(fd, out + at, n - at);
    if (r <= 0) break;
    at += static_cast<std::size_t>(r);
  }
  close(fd);
  // On false, the start of the buffer may already be overwritten.
  return at == n;
}

std::string WritePrivateTemp(const std::string& bytes) {
  std::error_code ec;
  std::string path = (std::filesystem::temp_directory_path(ec) / "darvctl-upgrade-XXXXXX").string();
  if (ec) return "";
  // Replaces the X's in place, so path then names the created file.
  int fd = mkstemp(path.data());  // mode 0600
  if (fd < 0) return "";
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) {
      close(fd);
      unlink(path.c_str());
      return "";
    }
    at += static_cast<std::size_t>(n);
  }
  // Some write errors surface only at close, so the path is returned only once that succeeds.
  if (close(fd) != 0) {
    unlink(path.c_str());
    return "";
  }
  return path;
}

}  // namespace darvctl::serve
