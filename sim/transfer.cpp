// PLACEHOLDER: uploaded firmware and files, configuration banks, the log not simulated yet; such commands get the
// header alone.
#include "sim/transfer.h"

#include "sim/state.h"

namespace darvsim {

void RegisterTransfer(Registry&) {}

}  // namespace darvsim
