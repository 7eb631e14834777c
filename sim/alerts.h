// Simulated device state and commands: alerts, IP filter, mail account and log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/area.h"

namespace darvsim {

struct AlertsState {
  // The mail alert record, as it travels: a 40-byte text, a 32-bit value,
  // five 64-byte texts.
  std::array<std::uint8_t, 364> mailAlert = {};
  std::array<std::uint16_t, 3> alert = {1, 30, 0};
  // Per port, as read; commands write bytes 0 to 2 only.
  std::array<std::array<std::uint8_t, 4>, 16> portAlerts = {};
  std::array<std::array<std::uint8_t, 12>, 16> ipFilter = {};
  std::uint8_t ipFilterFlag = 0;
  // Scripting: the command writing this entry number with mode byte 1 is
  // refused with `refuseStatus` (-1: none).
  int refuseFilterEntry = -1;
  std::uint8_t refuseStatus = 0;
  std::string mailUser = "alerts";
  std::string mailPassword = "mailpass";
  // The nonce of the next mail account reply; random when empty.
  std::optional<std::uint32_t> mailNonce;
  int logClears = 0;

  AlertsState();
};

}  // namespace darvsim
