#include "wait.h"

#include <poll.h>

namespace darvctl {

bool WaitReadable(int socket, int ms) {
  pollfd p{socket, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

}  // namespace darvctl
