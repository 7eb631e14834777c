// The port number convention, the port argument of the handlers, the one
// builder of every per-port query's request and the port-table reply,
// shared by every per-port query (serial ports, operating modes, alerts,
// dial-up and modem).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "query/transport.h"

namespace darv {

constexpr int kMaxPorts = 16;
constexpr std::size_t kPortTableOffset = 24;  // first entry, datagram offset
constexpr std::size_t kPortCountOffset = 21;
constexpr std::size_t kPortEchoOffset = 20;  // the port number the table answers

// 0 = all ports, 1 to 16 = one port.
inline bool PortNumberValid(int port) { return port >= 0 && port <= kMaxPorts; }

// The port number and a query option byte in one handler argument; only
// their lowest 8 bits travel.
inline std::uintptr_t PortArgument(int port, int option = 0) {
  return static_cast<std::uintptr_t>(port & 0xFF) | static_cast<std::uintptr_t>(option & 0xFF) << 8;
}
inline int PortOf(std::uintptr_t argument) { return static_cast<int>(argument & 0xFF); }
inline int OptionOf(std::uintptr_t argument) { return static_cast<int>((argument >> 8) & 0xFF); }

// Reply capacity of a port-table query whose entries are `entrySize` bytes.
constexpr std::size_t PortTableCapacity(std::size_t entrySize) { return kPortTableOffset + kMaxPorts * entrySize; }

// What a per-port query's request carries after the header, from a
// PortArgument: the port byte; the port and the option byte; the port byte
// and three zeros.
enum class PortRequest : std::uint8_t { kPort, kPortOption, kPortZeros };
constexpr std::size_t kMaxPortRequest = 4;
static_assert(kMaxPortRequest <= kMaxQueryPayload);

// Lays the request payload of `shape` for `argument`; its length.
std::size_t PutPortRequest(std::uint8_t payload[kMaxPortRequest], PortRequest shape, std::uintptr_t argument);

// How many entries of a port-table reply of `received` bytes the caller
// gets: for all ports (port 0) byte 21, capped at 16; for one port exactly
// one. -1 when the reply ends before the last of those entries (or has no
// count byte): such a reply is refused whole and nothing is written, since
// the caller is never told how many entries were written and would read
// whatever its buffer held as device data.
int PortTableEntries(const std::uint8_t* reply, std::size_t received, int port, std::size_t entrySize);

// Sends the per-port query `command` of `shape` for `argument` and takes
// the reply into `reply` (capacity PortTableCapacity(entrySize)); stores in
// *entries the count PortTableEntries gives. A reply too short is status 0.
int PortTableQuery(int command, const QuerySocketSet& set, std::uint32_t target, const DSINFO& record,
                   PortRequest shape, std::uintptr_t argument, std::size_t entrySize, std::uint8_t* reply, int* entries,
                   const LibOptions& options, bool echoesPort = true);

// Copies `n` port-table entries, the first at `entries`, into the caller's
// buffer.
template <typename Out>
using PortEntryCopy = void (*)(const std::uint8_t* entries, int n, Out* out);

// Entries whose wire form is the caller's record, copied as they came.
template <typename Out>
void CopyEntries(const std::uint8_t* entries, int n, Out* out) {
  if (n > 0) std::memcpy(out, entries, static_cast<std::size_t>(n) * sizeof(Out));
}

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

}  // namespace darv
