// Simulated device state and commands: serial port settings, and the
// per-port reply and command forms that the operating modes share.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/area.h"

namespace darvsim {

constexpr int kMaxSerialPorts = 16;

struct SerialPort {
  // I/O control as the query reports it. A command sets the value from its
  // first setting byte and the two byte values from the other two.
  std::uint32_t ioctlValue = 9600;
  std::uint8_t ioctlFirst = 3;
  std::uint8_t ioctlSecond = 0;
  std::uint8_t fifo = 1;
  std::uint8_t interface = 0;
  std::uint8_t lineStatus = 0x30;               // status only
  std::array<std::uint32_t, 4> dataCount = {};  // status only
  std::array<std::uint8_t, 16> name = {};       // as it goes on the wire
};

struct SerialState {
  std::array<SerialPort, kMaxSerialPorts> ports;
  SerialState();
};

// The port-table reply to a per-port query: byte 20 the port asked, byte 21
// the entries that follow, entries from byte 24. Port 0 answers every port
// the device has (Identity::ports, at most 16); 1 to that count one port.
// `fill(index, entry)` lays the entry of port index + 1. A request without
// a port number, or for a port the device does not have, gets the header
// alone.
bool PortTableReply(const QueryRequest& request, std::size_t entrySize,
                    const std::function<void(int index, std::uint8_t* entry)>& fill, Bytes& reply);

// A per-port command whose payload is `payloadLength` bytes, port number
// first: `apply(index, payload)` for port index + 1, or for every port the
// device has when the port number is 0. A payload of another length or a
// port the device does not have is refused (status 0).
void PortCommandReply(ConfigRequest& request, std::size_t payloadLength,
                      const std::function<void(int index, const std::uint8_t* payload)>& apply, Bytes& reply);

}  // namespace darvsim
