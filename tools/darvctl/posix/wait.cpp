/*
 * Waits for socket input with poll, and stops broken pipes ending the process.
 */
#include "wait.h"

#include <poll.h>
#include <signal.h>

namespace darvctl {

bool WaitReadable(int socket, int ms) {
  pollfd p{socket, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

void IgnoreClosedPipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace darvctl
