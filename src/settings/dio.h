// Rows and handlers of the digital I/O commands, in the two command tables, and the
// decoders of their replies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/transport.h"
#include "query/transport.h"
#include "settings/rows.h"

namespace darv {

// Line count of every device whose model code does not say otherwise.
constexpr int kDioLines = 8;
// Highest first line + line count a mode or state command may name, on
// every device.
constexpr int kDioCommandLimit = 4;

// Line count of a device: 4 when the high byte of its model code is 0x41.
int DioLineCount(const DSINFO& record);

// A range of lines: lines first to first + count - 1.
struct DioRange {
  std::int32_t first;
  std::int32_t count;
};

// Whether `range` is a range of existing lines whose end stays within
// `limit` lines.
bool DioRangeValid(const DioRange& range, int limit);

// The line bits of a mode or state reply of `received` bytes, unpacked into
// values[0 .. count - 1]: 0 for a clear bit, the bit's own value (1 << line)
// for a set one. Status 0, and nothing written, when the reply is too short.
int DecodeDioLines(const std::uint8_t* reply, std::size_t received, const DioRange& range, std::int32_t* values);
// The 32-bit port value of a DIO port reply; status 0 when too short.
int DecodeDioPort(const std::uint8_t* reply, std::size_t received, std::uint32_t* value);
// The line bits a configuration request carries for values[0 .. count - 1]:
// the bit of each line whose value is not 0; every other bit clear.
std::uint8_t PackDioLines(const DioRange& range, const std::int32_t* values);

// a: the DioRange, b: the caller's values.
int QueryDIOMode(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options);
int QueryDIOState(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options);

// Payload layers of the commands: the range `a` and the values `b` (mode
// and state); the value `b` points at (port).
void LayDioLines(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LayDioPort(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);

constexpr std::size_t kDioPortReply = kQueryHeaderSize + 4;

inline constexpr QueryRow<std::uint32_t> kDIOPortQuery{Request::kNone, kDioPortReply, DecodeDioPort};
inline constexpr CommandRow kDIOLinesCommand{4, LayDioLines};
inline constexpr CommandRow kDIOPortCommand{4, LayDioPort};

}  // namespace darv
