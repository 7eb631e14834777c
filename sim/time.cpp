// PLACEHOLDER: time settings not simulated yet; such commands get the header alone.
#include "sim/time.h"

#include "sim/state.h"

namespace darvsim {

void RegisterTime(Registry&) {}

}  // namespace darvsim
