// The short-reply rule, over every query that reads a fixed number of bytes:
// a reply that ends before the last byte a query reads (no payload at all,
// or one byte short) is refused as a whole with DSC_EFAIL and writes nothing
// to the caller's outputs; a reply of exactly what it reads is taken. One
// row per export; the area suites keep what is particular to their replies
// (counted tables, port tables, paged status).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

using darvsim::Bytes;
using darvtest::Guarded;
using darvtest::QueryReply;
using darvtest::ReplyWith;
using darvtest::Session;

struct Row {
  const char* name;
  int code;
  std::size_t payload;  // the bytes after the header the query reads
  std::function<int(int handle, std::uint8_t* out)> call;
};

template <typename T>
T* As(std::uint8_t* p) {
  return reinterpret_cast<T*>(p);
}

std::vector<Row> Rows() {
  return {
      // Identity and system status.
      {"dsc_GetName", 16, 40, [](int h, std::uint8_t* p) { return dsc_GetName(h, As<char>(p)); }},
      {"dsc_GetFsInfo", 17, 48, [](int h, std::uint8_t* p) { return dsc_GetFsInfo(h, As<FsInfoRecord>(p)); }},
      {"dsc_GetWatchdog", 18, 2, [](int h, std::uint8_t* p) { return dsc_GetWatchdog(h, As<int>(p)); }},
      {"dsc_GetDebug", 19, 2, [](int h, std::uint8_t* p) { return dsc_GetDebug(h, As<int>(p)); }},
      {"dsc_GetAPInfo", 21, 56, [](int h, std::uint8_t* p) { return dsc_GetAPInfo(h, As<ApInfoRecord>(p)); }},
      {"dsc_GetKernelInfo", 22, 16,
       [](int h, std::uint8_t* p) { return dsc_GetKernelInfo(h, As<KernelInfoRecord>(p)); }},
      {"dsc_GetAPStatus", 23, 2, [](int h, std::uint8_t* p) { return dsc_GetAPStatus(h, As<int>(p)); }},
      {"dsc_GetEnvironmentMode", 24, 2, [](int h, std::uint8_t* p) { return dsc_GetEnvironmentMode(h, As<int>(p)); }},
      {"dsc_GetConsole", 25, 2, [](int h, std::uint8_t* p) { return dsc_GetConsole(h, As<int>(p)); }},
      // Time.
      {"dsc_GetTime", 26, 16, [](int h, std::uint8_t* p) { return dsc_GetTime(h, As<TimeRecord>(p)); }},
      {"dsc_GetWinTime", 26, 16, [](int h, std::uint8_t* p) { return dsc_GetWinTime(h, As<DARV_SYSTEMTIME>(p)); }},
      {"dsc_GetTimeServer", 27, 40, [](int h, std::uint8_t* p) { return dsc_GetTimeServer(h, As<char>(p)); }},
      {"dsc_GetTimeZone", 28, 8, [](int h, std::uint8_t* p) { return dsc_GetTimeZone(h, As<int>(p), As<int>(p + 4)); }},
      // Network.
      {"dsc_GetIP", 33, 4, [](int h, std::uint8_t* p) { return dsc_GetIP(h, 0, As<std::uint32_t>(p)); }},
      {"dsc_GetNetmask", 34, 4, [](int h, std::uint8_t* p) { return dsc_GetNetmask(h, 0, As<std::uint32_t>(p)); }},
      {"dsc_GetGateway", 35, 4, [](int h, std::uint8_t* p) { return dsc_GetGateway(h, 0, As<std::uint32_t>(p)); }},
      {"dsc_GetIPConfig", 36, 1, [](int h, std::uint8_t* p) { return dsc_GetIPConfig(h, 0, As<int>(p)); }},
      {"dsc_GetIPLocation", 37, 44,
       [](int h, std::uint8_t* p) { return dsc_GetIPLocation(h, 0, As<IpLocationRecord>(p)); }},
      {"dsc_GetDNS", 39, 8,
       [](int h, std::uint8_t* p) { return dsc_GetDNS(h, 0, As<std::uint32_t>(p), As<std::uint32_t>(p + 4)); }},
      {"dsc_GetSNMP", 40, 164, [](int h, std::uint8_t* p) { return dsc_GetSNMP(h, As<SnmpRecord>(p)); }},
      {"dsc_GetPHYStatus", 42, 8,
       [](int h, std::uint8_t* p) { return dsc_GetPHYStatus(h, 0, As<PhyStatusRecord>(p)); }},
      // Alerts.
      {"dsc_GetMailAlert", 41, 364, [](int h, std::uint8_t* p) { return dsc_GetMailAlert(h, As<MailAlertRecord>(p)); }},
      {"dsc_GetAlert", 82, 6, [](int h, std::uint8_t* p) { return dsc_GetAlert(h, As<AlertRecord>(p)); }},
      // Digital I/O: the line bits are reply byte 23.
      {"dsc_GetDIOMode", 98, 4, [](int h, std::uint8_t* p) { return dsc_GetDIOMode(h, 0, 8, As<int>(p)); }},
      {"dsc_GetDIOState", 99, 4, [](int h, std::uint8_t* p) { return dsc_GetDIOState(h, 0, 8, As<int>(p)); }},
      {"dsc_GetDIOPort", 102, 4, [](int h, std::uint8_t* p) { return dsc_GetDIOPort(h, As<std::uint32_t>(p)); }},
  };
}

TEST(ShortReplies, AreRefusedWholeAndWriteNothing) {
  Session d = darvtest::OpenSession({.login = false});
  for (const Row& r : Rows()) {
    for (std::size_t have : {std::size_t{0}, r.payload - 1}) {
      SCOPED_TRACE(std::string(r.name) + ", payload bytes " + std::to_string(have));
      ReplyWith(*d.device, r.code, QueryReply(r.code, Bytes(have, 0x31)));
      Guarded out(512);
      EXPECT_EQ(r.call(d, out.as<std::uint8_t>()), DSC_EFAIL);
      EXPECT_TRUE(out.UntouchedFrom(0));
    }
    // Exactly what it reads is enough.
    ReplyWith(*d.device, r.code, QueryReply(r.code, Bytes(r.payload, 0x31)));
    Guarded out(512);
    EXPECT_EQ(r.call(d, out.as<std::uint8_t>()), DSC_OK) << r.name;
  }
}

}  // namespace
