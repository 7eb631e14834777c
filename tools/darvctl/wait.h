// Waiting for a socket the library hands its caller (the IP location
// listener) to become readable, so a loop that polls it reacts to a datagram
// at once instead of sleeping. Each system has its own file (posix/, win32/).
#pragma once

namespace darvctl {

// True when `socket` is readable within `ms` milliseconds; false on a
// time-out or an error (the next poll of the library then says which).
bool WaitReadable(int socket, int ms);

// Output to a closed pipe fails with a write error the caller checks,
// instead of a signal that ends the process (a no-op where there is none).
void IgnoreClosedPipes();

}  // namespace darvctl
