// PLACEHOLDER: identity and system status not simulated yet; such commands get the header alone.
#include "sim/identity.h"

#include "sim/state.h"

namespace darvsim {

void RegisterIdentity(Registry&) {}

}  // namespace darvsim
