// The digital I/O lines of the simulated device: mode and state bits and
// the 32-bit DIO port value. A mode or state command names its lines as a
// first line and a count; a range beyond the device's lines is refused.
#include "sim/dio.h"

#include "sim/state.h"

namespace darvsim {
namespace {

constexpr std::uint8_t kFrameRefused = 0;
constexpr std::size_t kLinesRequest = kQueryHeaderBytes + 3;
constexpr std::size_t kLinesReply = kQueryHeaderBytes + 4;
constexpr std::size_t kCommandFrame = kFrameHeaderBytes + 4;

std::uint8_t LineMask(const Identity& identity) { return static_cast<std::uint8_t>((1u << DioLines(identity)) - 1); }

QueryBuilder LinesQuery(std::uint8_t DioState::*bits) {
  return [bits](const QueryRequest& r, Bytes& reply) {
    if (r.bytes.size() < kLinesRequest) return false;
    reply = QueryReplyTo(r.identity, r.bytes, kLinesReply);
    // Bytes 20 to 22 echo the request; the library does not read them.
    for (std::size_t i = 0; i < 3; ++i) reply[kQueryHeaderBytes + i] = r.bytes[kQueryHeaderBytes + i];
    reply[kQueryHeaderBytes + 3] = static_cast<std::uint8_t>(r.state.dio.*bits & LineMask(r.identity));
    return true;
  };
}

ConfigBuilder LinesCommand(std::uint8_t DioState::*bits) {
  return [bits](ConfigRequest& r, Bytes& reply) {
    const Bytes& f = r.frame;
    std::uint8_t code = f[0];
    if (f.size() != kCommandFrame) {
      reply = ConfigFrame(code, kFrameRefused);
      return;
    }
    const int first = f[5];
    const int count = f[6];
    if (first + count > DioLines(r.identity)) {
      reply = ConfigFrame(code, kFrameRefused);
      return;
    }
    std::uint8_t& value = r.state.dio.*bits;
    for (int line = first; line < first + count; ++line) {
      const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
      value = static_cast<std::uint8_t>((f[7] & bit) != 0 ? value | bit : value & ~bit);
    }
    reply = ConfigFrame(code, kConfigOk);
  };
}

}  // namespace

int DioLines(const Identity& identity) { return (identity.modelCode & 0xFF00u) == 0x4100u ? 4 : 8; }

void RegisterDio(Registry& registry) {
  registry.query[98] = LinesQuery(&DioState::mode);
  registry.query[99] = LinesQuery(&DioState::state);
  registry.query[102] = [](const QueryRequest& r, Bytes& reply) {
    reply = QueryReplyTo(r.identity, r.bytes, kQueryHeaderBytes + 4);
    for (int i = 0; i < 4; ++i)
      reply[kQueryHeaderBytes + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r.state.dio.port >> (8 * i));
    return true;
  };
  registry.config[98] = LinesCommand(&DioState::mode);
  registry.config[99] = LinesCommand(&DioState::state);
  registry.config[102] = [](ConfigRequest& r, Bytes& reply) {
    const Bytes& f = r.frame;
    if (f.size() != kCommandFrame) {
      reply = ConfigFrame(f[0], kFrameRefused);
      return;
    }
    r.state.dio.port = static_cast<std::uint32_t>(f[4]) | static_cast<std::uint32_t>(f[5]) << 8 |
                       static_cast<std::uint32_t>(f[6]) << 16 | static_cast<std::uint32_t>(f[7]) << 24;
    reply = ConfigFrame(f[0], kConfigOk);
  };
}

}  // namespace darvsim
