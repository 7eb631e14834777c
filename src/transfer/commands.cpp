// The transfer area's commands in the configuration table: user
// application control, firmware selection and bank erasing, one framed
// command each.
#include "transfer/commands.h"

#include <cstring>

#include "config/commands.h"
#include "core/codes.h"

namespace darv {
namespace {

// One command with up to 17 payload bytes and a reply without payload.
int Command(int command, plat::Socket socket, const std::uint8_t* payload, std::size_t length,
            const LibOptions& options) {
  std::uint8_t request[kConfigHeaderSize + 17];
  ConfigFrameHeader(request, command, length);
  if (length > 0) std::memcpy(request + kConfigHeaderSize, payload, length);
  std::uint8_t reply[kConfigHeaderSize];
  return ConfigExchange(command, socket, request, kConfigHeaderSize + length, reply, sizeof reply, options);
}

}  // namespace

int ConfigRunOrStopUserAp(plat::Socket socket, std::uintptr_t a, std::uintptr_t, const LibOptions& options) {
  const std::uint8_t value = static_cast<std::uint8_t>(a);
  return Command(kConfigRunOrStopUserAp, socket, &value, 1, options);
}

int ConfigClearUserAP(plat::Socket socket, std::uintptr_t, std::uintptr_t, const LibOptions& options) {
  return Command(kConfigClearUserAP, socket, nullptr, 0, options);
}

// `a` points at the five values of dsc_SetChangeFirmware: first address,
// first value, second value, second address, mode.
int ConfigChangeFirmware(plat::Socket socket, std::uintptr_t a, std::uintptr_t, const LibOptions& options) {
  const std::uint32_t* values = reinterpret_cast<const std::uint32_t*>(a);
  std::uint8_t payload[17];
  // The four words go as the caller holds them (addresses in network order).
  std::memcpy(payload, values, 16);
  payload[16] = static_cast<std::uint8_t>(values[4]);
  return Command(kConfigChangeFirmware, socket, payload, sizeof payload, options);
}

int ConfigEraseAPConfigBank(plat::Socket socket, std::uintptr_t a, std::uintptr_t, const LibOptions& options) {
  const std::uint8_t bank = static_cast<std::uint8_t>(a);
  return Command(kConfigEraseAPConfigBank, socket, &bank, 1, options);
}

}  // namespace darv
