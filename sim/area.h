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
#include "sim/wire.h"

namespace darvsim {

struct State;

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

// Raw bytes around a reply, for commands whose data travel unframed. A
// builder fills it; left empty, the connection reads the next frame.
struct RawStream {
  // Sent right after the reply: in pieces of `piece` bytes (0: with the
  // reply, at once) `gapMs` apart; then the connection closes when
  // `closeAfterOut`.
  Bytes out;
  std::size_t piece = 0;
  std::uint32_t gapMs = 0;
  bool closeAfterOut = false;
  // Then the next `take` raw bytes go to `taken` (each piece as it
  // arrives, state lock held) instead of being read as frames...
  std::uint64_t take = 0;
  std::function<void(const std::uint8_t* bytes, std::size_t length)> taken;
  // ...and after the last one (at once when `take` is 0) `finish` builds
  // the frame sent `finishDelayMs` later (state lock held; empty: none).
  std::function<Bytes()> finish;
  std::uint32_t finishDelayMs = 0;
  // Misbehaviour: after taking `stopAt` bytes (-1: never) close the
  // connection (`stopCloses`) or stall: read nothing more, answer nothing.
  std::int64_t stopAt = -1;
  bool stopCloses = false;
  bool active() const { return !out.empty() || closeAfterOut || take > 0 || finish != nullptr; }
};

struct ConfigRequest {
  const Identity& identity;
  const Bytes& frame;  // the whole frame, header included
  State& state;
  // The password this connection logged in with, and the device's own
  // (which a password change replaces).
  const std::string& loginPassword;
  std::string& password;
  int connection;
  // Stream mode: what follows the reply. It runs only when the reply sent
  // accepts (status 0 or 1) or there is none (`noReply`).
  RawStream stream{};
  // The builder sends no reply frame (its stream still runs).
  bool noReply = false;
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
