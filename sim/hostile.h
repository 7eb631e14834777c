// A hostile device: every text and record the simulator serves filled with
// bytes a client must survive (control characters and escape sequences,
// bytes that are no UTF-8, random bytes), for the clients' robustness runs.
#pragma once

#include <cstdint>

#include "sim/state.h"

namespace darvsim {

// Replaces every text, record, table and the log in `state`; the same seed
// gives the same bytes. Hold Device::LockState() while calling it.
void MakeHostile(State& state, std::uint32_t seed);

}  // namespace darvsim
