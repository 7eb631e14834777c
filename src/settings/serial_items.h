// What the per-port items of the serial port and operating mode settings
// share: a port-table query copied into the caller's buffer, and a command
// frame whose reply is the header alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "config/transport.h"
#include "core/codes.h"
#include "settings/ports.h"

namespace darv {

// Copies `n` reply entries, the first at `entries`, into the caller's buffer.
template <typename Out>
using PortEntryCopy = void (*)(const std::uint8_t* entries, int n, Out* out);

// The port number and a query option byte in one handler argument; only
// their lowest 8 bits travel.
inline std::uintptr_t PortArgument(int port, int option = 0) {
  return static_cast<std::uintptr_t>(port & 0xFF) | static_cast<std::uintptr_t>(option & 0xFF) << 8;
}
inline int PortOf(std::uintptr_t argument) { return static_cast<int>(argument & 0xFF); }
inline int OptionOf(std::uintptr_t argument) { return static_cast<int>((argument >> 8) & 0xFF); }

// Decodes a port-table reply of `received` bytes for a request of `port`
// into `out`: the entries written, or -1 when the reply is refused whole
// (nothing written).
template <std::size_t EntrySize, typename Out>
int DecodePortItem(const std::uint8_t* reply, std::size_t received, int port, PortEntryCopy<Out> copy, Out* out) {
  int n = PortTableEntries(reply, received, port, EntrySize);
  if (n < 0) return -1;
  copy(reply + kPortTableOffset, n, out);
  return n;
}

// A port-table query handler: `a` is the caller's buffer, `b` the
// PortArgument. The buffer is written only when the exchange succeeded.
template <std::size_t EntrySize, typename Out>
int QueryPortItem(int command, bool withOption, PortEntryCopy<Out> copy, const QuerySocketSet& set,
                  std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t b,
                  const LibOptions& options) {
  std::uint8_t reply[PortTableCapacity(EntrySize)];
  int n = 0;
  int status =
      PortTableQuery(command, set, target, record, PortOf(b), withOption, OptionOf(b), EntrySize, reply, &n, options);
  if (status != kStatusOk) return status;
  copy(reply + kPortTableOffset, n, reinterpret_cast<Out*>(a));
  return kStatusOk;
}

// One-byte values per port, copied as they came.
inline void CopyPortBytes(const std::uint8_t* entries, int n, std::uint8_t* out) {
  if (n > 0) std::memcpy(out, entries, static_cast<std::size_t>(n));
}

// Sends `frame` (payload laid from byte 4, header written here) and takes
// the reply, which is the header alone.
inline int PortCommand(int command, plat::Socket socket, std::uint8_t* frame, std::size_t frameLength,
                       const LibOptions& options) {
  ConfigFrameHeader(frame, command, frameLength - kConfigHeaderSize);
  std::uint8_t reply[kConfigHeaderSize];
  return ConfigExchange(command, socket, frame, frameLength, reply, sizeof reply, options);
}

}  // namespace darv
