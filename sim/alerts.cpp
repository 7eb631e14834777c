// PLACEHOLDER: alerts, IP filter, mail account and log not simulated yet; such commands get the header alone.
#include "sim/alerts.h"

#include "sim/state.h"

namespace darvsim {

void RegisterAlerts(Registry&) {}

}  // namespace darvsim
