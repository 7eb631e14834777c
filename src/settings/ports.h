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
// gets: for all ports (port 0) byte 21, capped at 16 and at the entries
// that arrived whole; for one port exactly one. -1 when the reply is too
// short to hold what is read (no count byte, or one port without its
// entry): such a reply is refused.
int PortTableEntries(const std::uint8_t* reply, std::size_t received, int port, std::size_t entrySize);

// Sends the per-port query `command`: the header, the port number's low
// byte and, when `withOption`, the option's low byte; takes the reply into
// `reply` (capacity PortTableCapacity(entrySize)) and stores in *entries
// the count PortTableEntries gives. A reply too short is status 0.
int PortTableQuery(int command, const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, int port,
                   bool withOption, int option, std::size_t entrySize, std::uint8_t* reply, int* entries,
                   const LibOptions& options);

}  // namespace darv
