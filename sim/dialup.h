// Simulated device state and commands: modem, PPP, routing and command state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/area.h"

namespace darvsim {

constexpr int kDialupPorts = 16;
constexpr std::size_t kPppRecord = 168;
constexpr std::size_t kPppSecretAt = 24;  // record offset of the 20-byte secret
constexpr std::size_t kPppSecret = 20;

using PppRecord = std::array<std::uint8_t, kPppRecord>;
using PppText = std::array<std::uint8_t, kPppSecret>;

struct DialupState {
  std::array<std::uint32_t, 2> cmdState = {0x00000001u, 0x00020003u};
  std::uint8_t modem = 0x11;
  // Status only; each port's entries differ.
  std::array<std::array<std::uint8_t, 12>, kDialupPorts> pppStatus{};
  std::array<std::array<std::uint8_t, 16>, kDialupPorts> pppStatistic{};
  // The routing table; more than 32 entries are sent as they are (at most
  // 255 counted).
  std::vector<std::array<std::uint8_t, 20>> routes;
  // PPP configuration per port as the caller's record lays it out, the
  // secret in the clear at bytes 24 to 43.
  std::array<PppRecord, kDialupPorts> pppConfig{};
  // The PPP authentication table, secrets in the clear.
  int authCount = 0;
  std::array<PppText, 16> authName{};
  std::array<PppText, 16> authSecret{};
  // Nonce of the next masked reply; every masked reply takes the next.
  std::uint32_t nonce = 0x5EED0001u;
  // Port count byte of a PPP configuration reply; -1 = the identity's ports.
  int reportedPorts = -1;
  // A PPP configuration read of this port is refused (0 = none).
  int refusedPort = 0;

  DialupState();
};

// The 20-byte masked form: MD5(login password, nonce bytes) XORed over the
// field, bytes 16 to 19 with mask bytes 0 to 3 again. Its own inverse.
void MaskPppSecret(const std::string& password, const std::uint8_t nonce[4], std::uint8_t field[kPppSecret]);

}  // namespace darvsim
