// Simulated device state and commands: network settings, and the IP
// location reports a device sends.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "sim/area.h"

namespace darvsim {

class Device;

// One settings set (selectors 0 to 64 and 255). Addresses as they lie on
// the wire (network order); 16-bit values as they lie (little-endian).
struct NetworkSet {
  std::uint32_t ip = Ip("192.0.2.10");
  std::uint32_t netmask = Ip("255.255.255.0");
  std::uint32_t gateway = Ip("192.0.2.1");
  std::uint8_t ipConfig = 0;
  std::array<std::uint8_t, 40> locationText = {'2', '0', '3', '.', '0', '.', '1', '1', '3', '.', '5'};
  std::uint16_t location1 = 4000;
  std::uint16_t location2 = 60;
  std::uint32_t dns1 = Ip("198.51.100.53");
  std::uint32_t dns2 = Ip("198.51.100.54");
};

struct NetworkState {
  // By selector; a selector never written reads as the defaults.
  std::map<int, NetworkSet> sets;
  // The interface table, 16 bytes per entry.
  std::vector<std::array<std::uint8_t, 16>> interfaces = {
      {1, 0, 0, 0, 192, 0, 2, 10, 255, 255, 255, 0, 0, 0, 0, 0},
      {2, 0, 1, 0, 127, 0, 0, 1, 255, 0, 0, 0, 0, 0, 0, 0},
  };
  // The SNMP record in its wire order (texts two and three exchanged).
  std::array<std::uint8_t, 164> snmp = {};
  std::array<std::uint8_t, 8> phyStatus = {1, 1, 100, 0, 1, 0, 0, 0};
  std::array<std::uint8_t, 2> phyMode = {0, 0};
  int lastPhySelector = -1;  // the selector byte of the latest status query

  NetworkState();
  NetworkSet& Set(int selector) { return sets[selector]; }
};

// An IP location report: the magic "KIVO", then each item as type, length
// and value, in order. The length byte is the value's size unless `length`
// gives one (>= 0), for reports that lie about it.
struct ReportItem {
  std::uint8_t type = 0;
  Bytes value;
  int length = -1;
};
Bytes LocationReport(const std::vector<ReportItem>& items);

// The report a device sends about itself: product code (item 9), model code
// (2), Ethernet address (3), address (4), netmask of set 0 (5), the first
// location value of set 0 (6) and its location text (1).
Bytes OwnLocationReport(const Identity& identity, const NetworkState& state);

// Makes `device` send its own report from its query port to address:port.
bool SendLocationReport(Device& device, std::uint32_t address, std::uint16_t port);

}  // namespace darvsim
