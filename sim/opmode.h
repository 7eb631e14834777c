// Simulated device state and commands: port operating modes.
#pragma once

#include <array>
#include <cstdint>

#include "sim/area.h"
#include "sim/serial.h"

namespace darvsim {

// Entries are kept as the query reports them (little-endian values). The
// bytes a command never carries (data packing byte 3, the last bytes of the
// TCP server, TCP client and UDP entries) are the device's own.
struct OpModePort {
  std::uint8_t mode = 1;
  std::array<std::uint8_t, 8> packing = {0x0D, 0x0A, 0x00, 0x5A, 0x10, 0x00, 0x00, 0x00};
  std::uint32_t inactivity = 0;  // the command carries a 32-bit field
  std::uint32_t alive = 7;
  std::uint8_t driver = 0;
  std::array<std::uint8_t, 8> tcpServer = {0xA1, 0x0F, 0x00, 0x00, 0x04, 0x5B, 0x5C, 0x5D};
  std::array<std::uint8_t, 172> tcpClient = {};  // the record's layout, not the command's
  std::array<std::uint8_t, 52> udp = {};
};

struct OpModeState {
  std::array<OpModePort, kMaxSerialPorts> ports;
  OpModeState();
};

}  // namespace darvsim
