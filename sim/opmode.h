// Simulated device state and commands: port operating modes.
#pragma once

#include "sim/area.h"

namespace darvsim {

struct OpModeState {};

}  // namespace darvsim
