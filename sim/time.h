// Simulated device state and commands: time settings.
#pragma once

#include "sim/area.h"

namespace darvsim {

struct TimeState {};

}  // namespace darvsim
