// Simulated device state and commands: uploaded firmware and files, configuration banks, the log.
#pragma once

#include "sim/area.h"

namespace darvsim {

struct TransferState {};

}  // namespace darvsim
