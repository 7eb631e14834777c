// The simulator's reading of the wire: header sizes and byte helpers, one
// copy for every file of the simulator. Its own reading of the layouts,
// sharing nothing with the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sim/sim.h"

namespace darvsim {

constexpr std::size_t kQueryHeaderBytes = 20;  // query datagrams
constexpr std::size_t kSearchHeaderBytes = 8;  // the search's datagrams
constexpr std::size_t kFrameHeaderBytes = 4;   // configuration frames
constexpr std::size_t kIpHeader = 20;          // the raw path's packets
constexpr std::size_t kUdpHeader = 8;

inline void PutLe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint16_t GetLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t GetLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void PutBe16(Bytes& bytes, std::size_t at, std::size_t value) {
  bytes[at] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}
inline std::size_t GetBe16(const std::uint8_t* p) { return static_cast<std::size_t>(p[0]) << 8 | p[1]; }
inline std::uint32_t GetBe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// A text's characters at the start of a field the caller has zeroed.
inline void PutText(std::uint8_t* field, const char* text) { std::memcpy(field, text, std::strlen(text)); }

}  // namespace darvsim
