// Simulated device state and commands: digital I/O lines.
#pragma once

#include <cstdint>

#include "sim/area.h"

namespace darvsim {

// One bit per line, bit i for line i; a device has 4 lines when the high
// byte of its model code is 0x41, else 8.
struct DioState {
  std::uint8_t mode = 0x0C;
  std::uint8_t state = 0x05;
  std::uint32_t port = 0x00C0FFEE;
};

int DioLines(const Identity& identity);

}  // namespace darvsim
