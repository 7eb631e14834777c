#include "transfer/commands.h"

#include <cstring>

namespace darv {

void LayChangeFirmware(std::uint8_t* payload, std::uintptr_t, std::uintptr_t b) {
  const std::uint32_t* values = reinterpret_cast<const std::uint32_t*>(b);
  // The four words go as the caller holds them (addresses in network order).
  std::memcpy(payload, values, 16);
  payload[16] = static_cast<std::uint8_t>(values[4]);
}

}  // namespace darv
