// Simulated device state and commands: digital I/O lines.
#pragma once

#include "sim/area.h"

namespace darvsim {

struct DioState {};

}  // namespace darvsim
