// PLACEHOLDER: digital I/O lines not simulated yet; such commands get the header alone.
#include "sim/dio.h"

#include "sim/state.h"

namespace darvsim {

void RegisterDio(Registry&) {}

}  // namespace darvsim
