// Byte-order and field helpers for every payload of both transports. One
// copy for the whole library: handlers never spell out shifts or bounds of
// their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace darv {

inline void PutBigEndian16(std::uint8_t* p, std::size_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 8);
  p[1] = static_cast<std::uint8_t>(value);
}
inline std::uint16_t GetBigEndian16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

inline void PutBigEndian32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}
inline std::uint32_t GetBigEndian32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

inline void PutLittleEndian16(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}
inline std::uint16_t GetLittleEndian16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline void PutLittleEndian32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}
inline std::uint32_t GetLittleEndian32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Length of a caller's text, looking at no more than `limit` + 1 bytes:
// the result is `limit` + 1 when the text is longer than `limit`.
inline std::size_t BoundedLength(const char* text, std::size_t limit) {
  std::size_t n = 0;
  while (n <= limit && text[n] != 0) ++n;
  return n;
}

// Whether a caller's text has at most `limit` characters.
inline bool TextFits(const char* text, std::size_t limit) { return BoundedLength(text, limit) <= limit; }

// Lays a caller's text into a wire field of `field` bytes: its characters,
// then zeros. The caller has checked that it fits.
inline void PutText(std::uint8_t* out, std::size_t field, const char* text) {
  std::memset(out, 0, field);
  // At most `field` bytes are looked at: a text cut to the field (a 16-byte
  // secret) may fill the caller's array with no terminator after it.
  std::size_t n = 0;
  while (n < field && text[n] != 0) ++n;
  std::memcpy(out, text, n);
}

// Copies a device's text of at most `available` bytes into a caller field
// of `field` bytes: up to its terminator, cut to `field` - 1 characters,
// always terminated, the rest of the field zeroed. Never reads past
// `available`.
inline void CopyDeviceText(char* out, std::size_t field, const std::uint8_t* text, std::size_t available) {
  if (field == 0) return;
  std::size_t n = 0;
  while (n < available && n + 1 < field && text[n] != 0) ++n;
  std::memcpy(out, text, n);
  std::memset(out + n, 0, field - n);
}

// The short-reply rule of every settings handler: a reply that ends before
// the last byte the handler reads is refused as a whole (exchange status
// 0, result -1) and nothing is written to the caller. Lists whose count
// says more entries than arrived are cut to the entries wholly received.
inline bool ReplyHolds(std::size_t received, std::size_t needed) { return received >= needed; }

// Entries of `entrySize` bytes from `offset` that arrived whole, capped at
// `count` (the reply's own count) and `room`.
inline std::size_t EntriesReceived(std::size_t received, std::size_t offset, std::size_t entrySize, std::size_t count,
                                   std::size_t room) {
  std::size_t whole = received > offset ? (received - offset) / entrySize : 0;
  if (count < whole) whole = count;
  if (room < whole) whole = room;
  return whole;
}

}  // namespace darv
