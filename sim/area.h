// What a settings area of the simulator sees: the request, the device's
// identity and state, and the registry in which it puts its reply builders.
// Each area (one file per area, like the library's) keeps its own state in
// State (sim/state.h) and reads the wire layouts on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "sim/sim.h"

namespace darvsim {

struct State;

constexpr std::size_t kQueryHeaderBytes = 20;
constexpr std::size_t kFrameHeaderBytes = 4;

// Configuration status bytes.
constexpr std::uint8_t kConfigOk = 1;
constexpr std::uint8_t kConfigRefused = 3;

struct QueryRequest {
  const Identity& identity;
  const Bytes& bytes;  // the whole datagram, header included
  State& state;
};
// Builds the whole reply datagram; false when the device stays silent.
using QueryBuilder = std::function<bool(const QueryRequest&, Bytes& reply)>;

struct ConfigRequest {
  const Identity& identity;
  const Bytes& frame;  // the whole frame, header included
  State& state;
  // The password this connection logged in with, and the device's own
  // (which a password change replaces).
  const std::string& loginPassword;
  std::string& password;
  int connection;
};
// Builds the whole reply frame.
using ConfigBuilder = std::function<void(ConfigRequest&, Bytes& reply)>;

// Builders run with the device's state lock held.
struct Registry {
  std::map<int, QueryBuilder> query;
  std::map<int, ConfigBuilder> config;
};

// A query reply of `totalLength` bytes (zeros after the header): code | 0x80,
// status 0, big-endian length, sequence 0, the device's identity.
Bytes QueryReplyTo(const Identity& identity, const Bytes& request, std::size_t totalLength);
// A configuration frame: code, status, big-endian payload length, payload.
Bytes ConfigFrame(std::uint8_t code, std::uint8_t status, const Bytes& payload = {});

// One per area, each in its own file.
void RegisterIdentity(Registry& registry);
void RegisterTime(Registry& registry);
void RegisterNetwork(Registry& registry);
void RegisterAlerts(Registry& registry);
void RegisterSerial(Registry& registry);
void RegisterOpMode(Registry& registry);
void RegisterDio(Registry& registry);
void RegisterDialup(Registry& registry);
void RegisterTransfer(Registry& registry);

}  // namespace darvsim
