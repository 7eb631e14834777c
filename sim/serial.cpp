// PLACEHOLDER: serial port settings not simulated yet; such commands get the header alone.
#include "sim/serial.h"

#include "sim/state.h"

namespace darvsim {

void RegisterSerial(Registry&) {}

}  // namespace darvsim
