// PLACEHOLDER: port operating modes not simulated yet; such commands get the header alone.
#include "sim/opmode.h"

#include "sim/state.h"

namespace darvsim {

void RegisterOpMode(Registry&) {}

}  // namespace darvsim
