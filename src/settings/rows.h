// The straight-line settings commands as rows: what the request carries,
// how large the reply is and what decodes it, or how long the command's
// payload is and what lays it. A template turns each row into the plain
// handler the command tables hold; the handlers with logic of their own
// stay functions in their areas.
//
// Handler arguments, the same in every area: `a` says which (the selector,
// the port and option, the line range, the count asked for, the mode or
// bank), 0 when the command names nothing; `b` is the value written, the
// caller's data or its outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "config/transport.h"
#include "core/codes.h"
#include "core/fields.h"
#include "query/transport.h"
#include "settings/ports.h"

namespace darv {

// What a query answered by a record carries after the header, from `a`.
enum class Request : std::uint8_t {
  kNone,
  kSelector16,  // the settings-set selector, 16 bits little-endian
  kByte,        // a's low byte
  kByteZeros,   // a's low byte and three zeros
};

// A query answered by a record: at most `reply` bytes (header included),
// decoded into `b`.
template <typename O>
struct QueryRow {
  using Out = O;
  Request request;
  std::size_t reply;
  int (*decode)(const std::uint8_t* reply, std::size_t length, O* out);
};

// A per-port query answered by a port table of `entry`-byte entries: `copy`
// lays the entries PortTableEntries counts into `b`; a reply too short for
// them is refused and nothing is written. `a` is the PortArgument. With
// `echoesPort` the reply names its port at byte 20, and one naming another
// port is dropped like a stray datagram.
template <typename O>
struct PortTableRow {
  using Out = O;
  PortRequest request;
  std::size_t entry;
  void (*copy)(const std::uint8_t* entries, int n, O* out);
  bool echoesPort = true;
};

// A command answered by the header alone: `payload` bytes, zeroed, then
// laid by `encode` (when there is one) from `a` and `b`.
struct CommandRow {
  std::size_t payload;
  void (*encode)(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
};

inline std::size_t LayRequest(Request request, std::uintptr_t a, std::uint8_t payload[kMaxQueryPayload]) {
  switch (request) {
    case Request::kNone:
      return 0;
    case Request::kSelector16:
      PutLittleEndian16(payload, static_cast<std::uint32_t>(a));
      return 2;
    case Request::kByte:
      return PutPortRequest(payload, PortRequest::kPort, a);
    case Request::kByteZeros:
      return PutPortRequest(payload, PortRequest::kPortZeros, a);
  }
  return 0;
}

template <int Code, const auto& Row>
int QueryByRow(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
               std::uintptr_t b, const LibOptions& options) {
  using Out = typename std::remove_cvref_t<decltype(Row)>::Out;
  if constexpr (requires { Row.copy; }) {
    std::uint8_t reply[PortTableCapacity(Row.entry)];
    int n = 0;
    int status =
        PortTableQuery(Code, set, target, record, Row.request, a, Row.entry, reply, &n, options, Row.echoesPort);
    if (status != kStatusOk) return status;
    Row.copy(reply + kPortTableOffset, n, reinterpret_cast<Out*>(b));
    return kStatusOk;
  } else {
    std::uint8_t payload[kMaxQueryPayload];
    const std::size_t n = LayRequest(Row.request, a, payload);
    std::uint8_t reply[Row.reply];
    std::size_t length = 0;
    int status = QueryCall(Code, set, target, record, {payload, n}, reply, options, &length);
    if (status != kStatusOk) return status;
    return Row.decode(reply, length, reinterpret_cast<Out*>(b));
  }
}

template <int Code, const CommandRow& Row>
int CommandByRow(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  static_assert(Row.payload <= kMaxConfigPayload, "the command transport takes the payload");
  std::uint8_t payload[Row.payload > 0 ? Row.payload : 1] = {};
  if (Row.encode != nullptr) Row.encode(payload, a, b);
  return ConfigCall(Code, socket, {payload, Row.payload}, {}, options);
}

// Payload layers and rows several areas share.
inline void LayValueByte(std::uint8_t* payload, std::uintptr_t, std::uintptr_t b) {
  payload[0] = static_cast<std::uint8_t>(b);
}
inline void LayNumberByte(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t) {
  payload[0] = static_cast<std::uint8_t>(a);
}
constexpr std::size_t kTextPayload = 40;
// A caller's text in a 40-byte field; the export made sure it fits.
inline void LayText(std::uint8_t* payload, std::uintptr_t, std::uintptr_t b) {
  PutText(payload, kTextPayload, reinterpret_cast<const char*>(b));
}
inline constexpr CommandRow kNoPayloadCommand{0, nullptr};
inline constexpr CommandRow kValueByteCommand{1, LayValueByte};
inline constexpr CommandRow kNumberByteCommand{1, LayNumberByte};
inline constexpr CommandRow kTextCommand{kTextPayload, LayText};

// Entries of the command tables for rows: the code and the row's handler.
template <int Code, const auto& Row>
constexpr QueryCommand kQueryRow{Code, QueryByRow<Code, Row>};
template <int Code, const CommandRow& Row>
constexpr ConfigCommand kCommandRow{Code, CommandByRow<Code, Row>};

}  // namespace darv
