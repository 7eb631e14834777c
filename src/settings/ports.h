// The port number convention and the port-table reply, shared by every
// per-port query (serial ports, operating modes, dial-up and modem).
#pragma once

#include <cstddef>
#include <cstdint>

#include "query/transport.h"

namespace darv {

constexpr int kMaxPorts = 16;
constexpr std::size_t kPortTableOffset = 24;  // first entry, datagram offset
constexpr std::size_t kPortCountOffset = 21;

// 0 = all ports, 1 to 16 = one port.
inline bool PortNumberValid(int port) { return port >= 0 && port <= kMaxPorts; }

// Reply capacity of a port-table query whose entries are `entrySize` bytes.
constexpr std::size_t PortTableCapacity(std::size_t entrySize) { return kPortTableOffset + kMaxPorts * entrySize; }

// How many entries of a port-table reply of `received` bytes the caller
// gets: for all ports (port 0) byte 21, capped at 16; for one port exactly
// one. -1 when the reply ends before the last of those entries (or has no
// count byte): such a reply is refused whole and nothing is written, since
// the caller is never told how many entries were written and would read
// whatever its buffer held as device data.
int PortTableEntries(const std::uint8_t* reply, std::size_t received, int port, std::size_t entrySize);

// Sends the per-port query `command`: the header, the port number's low
// byte and, when `withOption`, the option's low byte; takes the reply into
// `reply` (capacity PortTableCapacity(entrySize)) and stores in *entries
// the count PortTableEntries gives. A reply too short is status 0.
int PortTableQuery(int command, const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, int port,
                   bool withOption, int option, std::size_t entrySize, std::uint8_t* reply, int* entries,
                   const LibOptions& options);

}  // namespace darv
