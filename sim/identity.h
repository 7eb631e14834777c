// Simulated device state and commands: identity and system status.
#pragma once

#include "sim/area.h"

namespace darvsim {

struct IdentityState {};

}  // namespace darvsim
