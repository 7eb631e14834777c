// The per-port reply decoders over every length a reply can have: a reply
// that ends before the entries it announces (all ports) or its one entry is
// refused with nothing written, and no decoder reads a byte past those
// received (each reply lies in a buffer of exactly its length, so the
// address sanitizer sees any read beyond it).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "settings/opmode.h"
#include "settings/serial.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kSentinel = 0xCC;

struct Decoder {
  const char* name;
  std::size_t wireEntry;
  std::size_t callerEntry;
  bool onePortOnly;
  std::function<int(const std::uint8_t*, std::size_t, int, std::uint8_t*)> decode;
};

template <typename Out>
std::function<int(const std::uint8_t*, std::size_t, int, std::uint8_t*)> Wrap(int (*f)(const std::uint8_t*, std::size_t,
                                                                                       int, Out*)) {
  return [f](const std::uint8_t* r, std::size_t n, int port, std::uint8_t* out) {
    return f(r, n, port, reinterpret_cast<Out*>(out));
  };
}

const Decoder kDecoders[] = {
    {"serial ioctl", 8, 8, false, Wrap(darv::DecodeSerialIOCtl)},
    {"serial bytes", 1, 1, false, Wrap(darv::DecodeSerialBytes)},
    {"serial data count", 16, 16, false, Wrap(darv::DecodeSerialDataCount)},
    {"serial port name", 16, 16, false, Wrap(darv::DecodeSerialPortName)},
    {"op mode", 1, 4, false, Wrap(darv::DecodeOpMode)},
    {"data packing", 8, 8, false, Wrap(darv::DecodeDataPacking)},
    {"port time", 4, 2, false, Wrap(darv::DecodePortTime)},
    {"driver mode", 1, 1, false, Wrap(darv::DecodeDriverMode)},
    {"tcp server", 8, 8, false, Wrap(darv::DecodeTCPServerMode)},
    {"udp", 52, 52, false, Wrap(darv::DecodeUDPMode)},
    {"tcp client", 172, 172, true,
     [](const std::uint8_t* r, std::size_t n, int, std::uint8_t* out) {
       return darv::DecodeTCPClientMode(r, n, reinterpret_cast<TCPClientModeRecord*>(out));
     }},
};

TEST(SerialDecode, EveryLengthOfTheReply) {
  for (const Decoder& d : kDecoders) {
    SCOPED_TRACE(d.name);
    // 17 entries, byte 21 claiming 200 or 5: the count is capped at 16, and
    // a reply short of the entries counted is refused.
    for (std::uint8_t count : {200, 5}) {
      Bytes full(24 + 17 * d.wireEntry, 0x41);
      full[21] = count;
      const std::size_t counted = count < 16 ? count : 16;
      for (int port : {0, 3}) {
        if (d.onePortOnly && port == 0) continue;
        for (std::size_t length = 0; length <= full.size(); ++length) {
          Bytes reply(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
          Bytes out(17 * d.callerEntry, kSentinel);
          int n = d.decode(reply.data(), reply.size(), port, out.data());
          const std::size_t wanted = port != 0 ? 1 : counted;
          const int expected = length >= 24 + wanted * d.wireEntry ? static_cast<int>(wanted) : -1;
          ASSERT_EQ(n, expected) << "port " << port << ", count " << int(count) << ", " << length << " bytes";
          std::size_t written = n > 0 ? static_cast<std::size_t>(n) * d.callerEntry : 0;
          for (std::size_t i = written; i < out.size(); ++i) {
            ASSERT_EQ(out[i], kSentinel) << "port " << port << ", " << length << " bytes, byte " << i;
          }
          for (std::size_t i = 0; i < written; ++i) {
            ASSERT_NE(out[i], kSentinel) << "port " << port << ", " << length << " bytes, byte " << i;
          }
        }
      }
    }
  }
}

}  // namespace
