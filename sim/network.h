// Simulated device state and commands: network settings.
#pragma once

#include "sim/area.h"

namespace darvsim {

struct NetworkState {};

}  // namespace darvsim
