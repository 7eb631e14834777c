// Simulated device state and commands: modem, PPP, routing and command state.
#pragma once

#include "sim/area.h"

namespace darvsim {

struct DialupState {};

}  // namespace darvsim
