// The short-reply rule, one row per export that reads a reply of a size it
// knows in advance: the fixed-size queries, the fixed-size configuration
// replies, and every per-port Get (for all ports with the entries the
// device announces, and for one port). Over every length from the bare
// header to one byte short of what the call reads, the reply is refused
// whole with DSC_EFAIL and the caller's buffer keeps its guard bytes; a
// reply of exactly what it reads is taken. The area suites keep what is
// particular to their replies (counted tables, paged status, decoding).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

using darvsim::Bytes;
using darvtest::Entries;
using darvtest::Guarded;
using darvtest::kSentinel;
using darvtest::PortTable;
using darvtest::QueryReply;
using darvtest::Session;

using Call = std::function<int(int handle, std::uint8_t* out)>;

struct Row {
  std::string name;
  bool config;  // a configuration reply (4-byte header) rather than a query reply (20)
  int code;
  Bytes whole;          // the shortest reply the call takes
  std::size_t written;  // bytes it then writes that are checked; 0 when not checked
  std::size_t room;     // the caller's buffer
  Call call;
};

template <typename T>
T* As(std::uint8_t* p) {
  return reinterpret_cast<T*>(p);
}

// A query whose reply carries `payload` bytes.
Row Fixed(const char* name, int code, std::size_t payload, Call call) {
  return {name, false, code, QueryReply(code, Bytes(payload, 0x31)), 0, 512, std::move(call)};
}

// A configuration call whose reply carries `payload` bytes.
Row Config(const char* name, int code, std::size_t payload, Call call) {
  return {name, true, code, darvtest::ConfigReply(code, Bytes(payload, 0x61)), 0, 512, std::move(call)};
}

// A per-port Get: its reply entries and the caller's, for all ports (three
// announced) and for port 2.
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

const PortGet kPortGets[] = {
    {"dsc_GetSerialIOCtl", 49, 8, sizeof(SerialIOCtlEntry), false, WithOption(dsc_GetSerialIOCtl)},
    {"dsc_GetSerialFIFO", 50, 1, 1, false, WithOption(dsc_GetSerialFIFO)},
    {"dsc_GetSerialInterface", 52, 1, 1, false, WithOption(dsc_GetSerialInterface)},
    {"dsc_GetSerialLineStatus", 53, 1, 1, false, Plain(dsc_GetSerialLineStatus)},
    {"dsc_GetSerialDataCount", 54, 16, sizeof(SerialDataCountEntry), false, Plain(dsc_GetSerialDataCount)},
    {"dsc_GetSerialPortName", 55, 16, sizeof(SerialPortNameEntry), false, Plain(dsc_GetSerialPortName)},
    {"dsc_GetOpMode", 65, 1, 4, false, Plain(dsc_GetOpMode)},
    {"dsc_GetDataPacking", 66, 8, sizeof(DataPackingEntry), false, Plain(dsc_GetDataPacking)},
    {"dsc_GetInactivityTime", 68, 4, 2, false, Plain(dsc_GetInactivityTime)},
    {"dsc_GetTCPAliveTime", 69, 4, 2, false, Plain(dsc_GetTCPAliveTime)},
    {"dsc_GetDriverMode", 70, 1, 1, false, Plain(dsc_GetDriverMode)},
    {"dsc_GetTCPServerMode", 71, 8, sizeof(TCPServerModeEntry), false, Plain(dsc_GetTCPServerMode)},
    {"dsc_GetTCPClientMode", 72, 172, sizeof(TCPClientModeRecord), true, Plain(dsc_GetTCPClientMode)},
    {"dsc_GetUDPMode", 73, 52, sizeof(UDPModeEntry), false, Plain(dsc_GetUDPMode)},
    {"dsc_GetPortAlert", 83, 4, sizeof(PortAlertEntry), false, Plain(dsc_GetPortAlert)},
    {"dsc_GetPPPStatus", 113, 12, sizeof(PPPStatusEntry), false, Plain(dsc_GetPPPStatus)},
    {"dsc_GetPPPStatistic", 114, 16, sizeof(PPPStatisticEntry), false, Plain(dsc_GetPPPStatistic)},
};

std::vector<Row> Rows() {
  std::vector<Row> rows = {
      // Identity and system status.
      Fixed("dsc_GetName", 16, 40, [](int h, std::uint8_t* p) { return dsc_GetName(h, As<char>(p)); }),
      Fixed("dsc_GetFsInfo", 17, 48, [](int h, std::uint8_t* p) { return dsc_GetFsInfo(h, As<FsInfoRecord>(p)); }),
      Fixed("dsc_GetWatchdog", 18, 2, [](int h, std::uint8_t* p) { return dsc_GetWatchdog(h, As<int>(p)); }),
      Fixed("dsc_GetDebug", 19, 2, [](int h, std::uint8_t* p) { return dsc_GetDebug(h, As<int>(p)); }),
      Fixed("dsc_GetAPInfo", 21, 56, [](int h, std::uint8_t* p) { return dsc_GetAPInfo(h, As<ApInfoRecord>(p)); }),
      Fixed("dsc_GetKernelInfo", 22, 16,
            [](int h, std::uint8_t* p) { return dsc_GetKernelInfo(h, As<KernelInfoRecord>(p)); }),
      Fixed("dsc_GetAPStatus", 23, 2, [](int h, std::uint8_t* p) { return dsc_GetAPStatus(h, As<int>(p)); }),
      Fixed("dsc_GetEnvironmentMode", 24, 2,
            [](int h, std::uint8_t* p) { return dsc_GetEnvironmentMode(h, As<int>(p)); }),
      Fixed("dsc_GetConsole", 25, 2, [](int h, std::uint8_t* p) { return dsc_GetConsole(h, As<int>(p)); }),
      // Time.
      Fixed("dsc_GetTime", 26, 16, [](int h, std::uint8_t* p) { return dsc_GetTime(h, As<TimeRecord>(p)); }),
      Fixed("dsc_GetWinTime", 26, 16, [](int h, std::uint8_t* p) { return dsc_GetWinTime(h, As<DARV_SYSTEMTIME>(p)); }),
      Fixed("dsc_GetTimeServer", 27, 40, [](int h, std::uint8_t* p) { return dsc_GetTimeServer(h, As<char>(p)); }),
      Fixed("dsc_GetTimeZone", 28, 8,
            [](int h, std::uint8_t* p) { return dsc_GetTimeZone(h, As<int>(p), As<int>(p + 4)); }),
      // Network.
      Fixed("dsc_GetIP", 33, 4, [](int h, std::uint8_t* p) { return dsc_GetIP(h, 0, As<std::uint32_t>(p)); }),
      Fixed("dsc_GetNetmask", 34, 4, [](int h, std::uint8_t* p) { return dsc_GetNetmask(h, 0, As<std::uint32_t>(p)); }),
      Fixed("dsc_GetGateway", 35, 4, [](int h, std::uint8_t* p) { return dsc_GetGateway(h, 0, As<std::uint32_t>(p)); }),
      Fixed("dsc_GetIPConfig", 36, 1, [](int h, std::uint8_t* p) { return dsc_GetIPConfig(h, 0, As<int>(p)); }),
      Fixed("dsc_GetIPLocation", 37, 44,
            [](int h, std::uint8_t* p) { return dsc_GetIPLocation(h, 0, As<IpLocationRecord>(p)); }),
      Fixed("dsc_GetDNS", 39, 8,
            [](int h, std::uint8_t* p) { return dsc_GetDNS(h, 0, As<std::uint32_t>(p), As<std::uint32_t>(p + 4)); }),
      Fixed("dsc_GetSNMP", 40, 164, [](int h, std::uint8_t* p) { return dsc_GetSNMP(h, As<SnmpRecord>(p)); }),
      Fixed("dsc_GetPHYStatus", 42, 8,
            [](int h, std::uint8_t* p) { return dsc_GetPHYStatus(h, 0, As<PhyStatusRecord>(p)); }),
      // Alerts and the mail account.
      Fixed("dsc_GetMailAlert", 41, 364,
            [](int h, std::uint8_t* p) { return dsc_GetMailAlert(h, As<MailAlertRecord>(p)); }),
      Fixed("dsc_GetAlert", 82, 6, [](int h, std::uint8_t* p) { return dsc_GetAlert(h, As<AlertRecord>(p)); }),
      Config("dsc_RetriveMailAcount", 97, 36,
             [](int h, std::uint8_t* p) { return dsc_RetriveMailAcount(h, As<char>(p), As<char>(p + 64)); }),
      // Digital I/O: the line bits are reply byte 23.
      Fixed("dsc_GetDIOMode", 98, 4, [](int h, std::uint8_t* p) { return dsc_GetDIOMode(h, 0, 8, As<int>(p)); }),
      Fixed("dsc_GetDIOState", 99, 4, [](int h, std::uint8_t* p) { return dsc_GetDIOState(h, 0, 8, As<int>(p)); }),
      Fixed("dsc_GetDIOPort", 102, 4, [](int h, std::uint8_t* p) { return dsc_GetDIOPort(h, As<std::uint32_t>(p)); }),
      // Dial-up.
      Fixed("dsc_GetCmdState", 100, 8,
            [](int h, std::uint8_t* p) { return dsc_GetCmdState(h, As<CmdStateRecord>(p)); }),
      Fixed("dsc_GetModemSetting", 101, 1, [](int h, std::uint8_t* p) { return dsc_GetModemSetting(h, p); }),
      Config("dsc_GetPPPConfig", 114, 176,
             [](int h, std::uint8_t* p) { return dsc_GetPPPConfig(h, 1, As<PPPConfigRecord>(p)); }),
  };
  constexpr int kAnnounced = 3;  // byte 21 of the replies for all ports
  for (const PortGet& g : kPortGets) {
    for (int port : {0, 2}) {
      if (g.onePortOnly && port == 0) continue;
      const std::size_t wanted = port == 0 ? kAnnounced : 1;
      // Byte 21 says three for one port too; one entry is what is read.
      Bytes whole = PortTable(g.code, port, kAnnounced, Entries(wanted, g.wireEntry));
      auto get = g.get;
      rows.push_back({std::string(g.name) + ", port " + std::to_string(port), false, g.code, whole,
                      wanted * g.callerEntry, 17 * g.callerEntry,
                      [get, port](int h, std::uint8_t* p) { return get(h, port, p); }});
    }
  }
  // A header too short for its byte 21 is refused even when no entry is announced.
  rows.push_back({"dsc_GetSerialFIFO, port 0, none announced", false, 50, PortTable(50, 0, 0, {}), 0, 16,
                  [](int h, std::uint8_t* p) { return dsc_GetSerialFIFO(h, 0, 0, p); }});
  return rows;
}

// `reply` cut to `length` bytes, its length field saying so.
Bytes Cut(const Row& row, std::size_t length) {
  Bytes reply(row.whole.begin(), row.whole.begin() + static_cast<std::ptrdiff_t>(length));
  const std::size_t field = row.config ? length - 4 : length;  // a frame counts its payload, a datagram itself
  reply[2] = static_cast<std::uint8_t>(field >> 8);
  reply[3] = static_cast<std::uint8_t>(field);
  return reply;
}

void Serve(Session& d, const Row& row, const Bytes& reply) {
  if (row.config) {
    d->SetConfig(row.code, darvtest::Raw(reply));
  } else {
    darvtest::ReplyWith(*d.device, row.code, reply);
  }
}

TEST(ShortReplies, AreRefusedWholeAndWriteNothing) {
  Session d = darvtest::OpenSession();
  for (const Row& r : Rows()) {
    SCOPED_TRACE(r.name);
    const std::size_t header = r.config ? 4 : 20;
    for (std::size_t length = header; length < r.whole.size(); ++length) {
      Serve(d, r, Cut(r, length));
      Guarded out(r.room);
      ASSERT_EQ(r.call(d, out.as<std::uint8_t>()), DSC_EFAIL) << length << " bytes";
      ASSERT_TRUE(out.UntouchedFrom(0)) << length << " bytes";
    }
    // Exactly what it reads is enough.
    Serve(d, r, r.whole);
    Guarded out(r.room);
    ASSERT_EQ(r.call(d, out.as<std::uint8_t>()), DSC_OK);
    for (std::size_t i = 0; i < r.written; ++i) {
      ASSERT_NE(out.bytes[i], kSentinel) << "byte " << i;
    }
    if (r.written > 0) {
      EXPECT_TRUE(out.UntouchedFrom(r.written));
    }
  }
}

}  // namespace
