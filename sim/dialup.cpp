// PLACEHOLDER: modem, PPP, routing and command state not simulated yet; such commands get the header alone.
#include "sim/dialup.h"

#include "sim/state.h"

namespace darvsim {

void RegisterDialup(Registry&) {}

}  // namespace darvsim
