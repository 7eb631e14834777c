// Simulated device state and commands: time settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/area.h"

namespace darvsim {

struct TimeState {
  // The clock in the device's form (year from 1900, month from 0, day of
  // week, day, hour, minute, second, milliseconds) as command 26 set it at
  // `setAtMs` (platform tick). Query 26 reports it advanced by the time
  // since, while `running` and the fields form a valid date and time;
  // otherwise exactly as set.
  std::array<std::uint16_t, 8> clock = {124, 0, 1, 1, 0, 0, 0, 0};  // Monday 1 January 2024
  std::uint32_t setAtMs;
  bool running = true;
  std::string server = "time.example.net";  // command 27's text, query 27 sends its first 40 bytes
  std::int32_t zoneOffset = 0;              // seconds east of UTC
  std::int32_t zoneIndex = 0;

  TimeState();
};

// The clock as query 26 reports it now.
std::array<std::uint16_t, 8> ClockNow(const TimeState& state);

// What a return to factory defaults restores: server and zone.
void ResetTimeSettings(TimeState& state);

}  // namespace darvsim
