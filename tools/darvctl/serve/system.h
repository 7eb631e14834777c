// What the dashboard's server needs of the operating system, one file per
// system (posix/, win32/).
#pragma once

#include <cstddef>
#include <string>

namespace darvctl::serve {

// Bytes from the system's random generator; false when it fails.
bool RandomBytes(unsigned char* out, std::size_t n);
// Writes `bytes` into a new file only this user may read, in the temporary
// folder; its path, or "" when it cannot.
std::string WritePrivateTemp(const std::string& bytes);

}  // namespace darvctl::serve
