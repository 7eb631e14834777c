// Simulated device state and commands: alerts, IP filter, mail account and log.
#pragma once

#include "sim/area.h"

namespace darvsim {

struct AlertsState {};

}  // namespace darvsim
