// PLACEHOLDER: network settings not simulated yet; such commands get the header alone.
#include "sim/network.h"

#include "sim/state.h"

namespace darvsim {

void RegisterNetwork(Registry&) {}

}  // namespace darvsim
