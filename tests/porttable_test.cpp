// The one port-table reply rule, through every per-port Get of the library:
// over every length a reply can have from the bare header up to the
// entries it announces, a short reply is refused whole and the caller's
// buffer keeps its guard bytes; a whole one writes exactly its entries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/serial.h"

namespace {

using darvsim::Bytes;
using darvtest::Entries;
using darvtest::Guarded;
using darvtest::kSentinel;
using darvtest::PortTable;
using darvtest::ReplyWith;
using darvtest::StartPortDevice;

struct PortGet {
  const char* name;
  int code;
  std::size_t wireEntry;    // bytes per entry in the reply
  std::size_t callerEntry;  // bytes per entry in the caller's buffer
  bool onePortOnly;
  std::function<int(int handle, int port, std::uint8_t* out)> get;
};

template <typename Out>
std::function<int(int, int, std::uint8_t*)> Plain(int(DARV_CALL* f)(int, int, Out*)) {
  return [f](int h, int port, std::uint8_t* out) { return f(h, port, reinterpret_cast<Out*>(out)); };
}
template <typename Out>
std::function<int(int, int, std::uint8_t*)> WithOption(int(DARV_CALL* f)(int, int, int, Out*)) {
  return [f](int h, int port, std::uint8_t* out) { return f(h, port, 0, reinterpret_cast<Out*>(out)); };
}

const PortGet kGets[] = {
    {"GetSerialIOCtl", 49, 8, sizeof(SerialIOCtlEntry), false, WithOption(dsc_GetSerialIOCtl)},
    {"GetSerialFIFO", 50, 1, 1, false, WithOption(dsc_GetSerialFIFO)},
    {"GetSerialInterface", 52, 1, 1, false, WithOption(dsc_GetSerialInterface)},
    {"GetSerialLineStatus", 53, 1, 1, false, Plain(dsc_GetSerialLineStatus)},
    {"GetSerialDataCount", 54, 16, sizeof(SerialDataCountEntry), false, Plain(dsc_GetSerialDataCount)},
    {"GetSerialPortName", 55, 16, sizeof(SerialPortNameEntry), false, Plain(dsc_GetSerialPortName)},
    {"GetOpMode", 65, 1, 4, false, Plain(dsc_GetOpMode)},
    {"GetDataPacking", 66, 8, sizeof(DataPackingEntry), false, Plain(dsc_GetDataPacking)},
    {"GetInactivityTime", 68, 4, 2, false, Plain(dsc_GetInactivityTime)},
    {"GetTCPAliveTime", 69, 4, 2, false, Plain(dsc_GetTCPAliveTime)},
    {"GetDriverMode", 70, 1, 1, false, Plain(dsc_GetDriverMode)},
    {"GetTCPServerMode", 71, 8, sizeof(TCPServerModeEntry), false, Plain(dsc_GetTCPServerMode)},
    {"GetTCPClientMode", 72, 172, sizeof(TCPClientModeRecord), true, Plain(dsc_GetTCPClientMode)},
    {"GetUDPMode", 73, 52, sizeof(UDPModeEntry), false, Plain(dsc_GetUDPMode)},
    {"GetPortAlert", 83, 4, sizeof(PortAlertEntry), false, Plain(dsc_GetPortAlert)},
    {"GetPPPStatus", 113, 12, sizeof(PPPStatusEntry), false, Plain(dsc_GetPPPStatus)},
    {"GetPPPStatistic", 114, 16, sizeof(PPPStatisticEntry), false, Plain(dsc_GetPPPStatistic)},
};

// A reply of exactly `length` bytes, its length field saying so.
Bytes Cut(Bytes reply, std::size_t length) {
  reply.resize(length);
  reply[2] = static_cast<std::uint8_t>(length >> 8);
  reply[3] = static_cast<std::uint8_t>(length);
  return reply;
}

TEST(PortTable, ShortRepliesAreRefusedWholeForEveryPerPortGet) {
  auto d = StartPortDevice(4, false);
  constexpr int kAnnounced = 3;  // byte 21 of the replies for all ports
  for (const PortGet& g : kGets) {
    SCOPED_TRACE(g.name);
    for (int port : {0, 2}) {
      if (g.onePortOnly && port == 0) continue;
      const std::size_t wanted = port == 0 ? kAnnounced : 1;
      const Bytes full = PortTable(g.code, port, kAnnounced, Entries(kAnnounced, g.wireEntry));
      const std::size_t whole = 24 + wanted * g.wireEntry;
      for (std::size_t length = 20; length <= whole; ++length) {
        ReplyWith(*d.device, g.code, Cut(full, length));
        Guarded out(17 * g.callerEntry);
        const int result = g.get(d, port, out.bytes.data());
        const std::string where = "port " + std::to_string(port) + ", " + std::to_string(length) + " bytes";
        if (length < whole) {
          ASSERT_EQ(result, DSC_EFAIL) << where;
          ASSERT_TRUE(out.UntouchedFrom(0)) << where;
          continue;
        }
        ASSERT_EQ(result, DSC_OK) << where;
        const std::size_t written = wanted * g.callerEntry;
        for (std::size_t i = 0; i < written; ++i) ASSERT_NE(out.bytes[i], kSentinel) << where << ", byte " << i;
        ASSERT_TRUE(out.UntouchedFrom(written)) << where;
      }
    }
  }
}

}  // namespace
