// Simulated device state and commands: identity and system status.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/area.h"

namespace darvsim {

using NetstatRow = std::array<std::uint8_t, 16>;

struct IdentityState {
  // What command 16 wrote: the text of its 40-byte field up to the first
  // zero. Query 16 sends its first 40 bytes (a longer name fills the field
  // without terminator).
  std::string name = "darv-sim";
  std::array<std::uint8_t, 48> fsInfo = {};      // query 17 payload, as sent
  std::array<std::uint8_t, 56> apInfo = {};      // query 21 payload, as sent
  std::array<std::uint8_t, 16> kernelInfo = {};  // query 22 payload, as sent
  // One-byte switches of commands 18, 19, 25 and 15; queries 18, 19 and 25
  // send them as 16-bit values.
  std::uint16_t watchdog = 1;
  std::uint16_t debug = 0;
  std::uint16_t console = 1;
  std::uint8_t sdkDevFlag = 0;
  std::uint16_t apStatus = 1;         // query 23
  std::uint16_t environmentMode = 2;  // query 24
  std::string privateKey;             // what command 10 set, unmasked

  // The network status table. Query 20 sends at most the number asked for
  // unless `netstatIgnoresMax`; `netstatCount` >= 0 is sent as the count
  // instead of the number of entries that follow. Query 29 sends pages of
  // at most `netstatPageSize` entries; its cursor is the index of the page's
  // last entry, 0 with the last page.
  std::vector<NetstatRow> netstat;
  bool netstatIgnoresMax = false;
  int netstatCount = -1;
  std::size_t netstatPageSize = 100;
  // Query 29 pages answered so far; from page `netstatPagesBeforeFault` on
  // (>= 0) the device stays silent, or with `netstatFaultShort` sends a
  // page that ends inside its cursor.
  int netstatPagesServed = 0;
  int netstatPagesBeforeFault = -1;
  bool netstatFaultShort = false;

  // Secrets (commands 17 and 10): how many were taken and refused, and
  // whether the latest taken carried the password itself at offset 24.
  int secretsTaken = 0;
  int secretsRefused = 0;
  bool lastSecretPlain = false;
  int factoryResets = 0;  // command 23

  IdentityState();
};

// A query builder for requests of exactly `length` bytes (header
// included); a request of another length gets the header alone, as a
// device answers a request it cannot read.
QueryBuilder ForRequestsOf(std::size_t length, QueryBuilder build);

// Network status rows numbered from `first`: each row's bytes 0 to 3 hold
// its number (little-endian), the others a pattern of it; byte 15 is never
// zero, so a client that passes it through shows.
std::vector<NetstatRow> NetstatRows(std::size_t count, std::uint32_t first = 0);

}  // namespace darvsim
