// The transfer area's commands in the configuration table: user
// application control, firmware selection and bank erasing, one framed
// command each, answered by the header alone.
#pragma once

#include <cstdint>

#include "settings/rows.h"

namespace darv {

// `b` points at the five values of dsc_SetChangeFirmware: first address,
// first value, second value, second address, mode.
void LayChangeFirmware(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);

// Run or stop (`b`), clear, and erase bank `a`.
inline constexpr CommandRow kRunOrStopUserApCommand = kValueByteCommand;
inline constexpr CommandRow kClearUserAPCommand = kNoPayloadCommand;
inline constexpr CommandRow kChangeFirmwareCommand{17, LayChangeFirmware};
inline constexpr CommandRow kEraseAPConfigBankCommand = kNumberByteCommand;

}  // namespace darv
