// Simulated device state and commands: serial port settings.
#pragma once

#include "sim/area.h"

namespace darvsim {

struct SerialState {};

}  // namespace darvsim
