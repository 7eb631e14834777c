// winsock2.h (which brings windows.h) must come before any other windows.h.
#include "wait.h"

#include <winsock2.h>

namespace darvctl {

bool WaitReadable(int socket, int ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(static_cast<SOCKET>(socket), &readable);
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  return select(0, &readable, nullptr, nullptr, &limit) > 0;
}

void IgnoreClosedPipes() {}

}  // namespace darvctl
