// The IP location listener over loopback: a port in use, reports
// from the simulated device and from a plain socket, datagrams that are no
// reports, and what a dead socket gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "sim/network.h"
#include "support/session.h"

namespace {

namespace plat = darv::plat;
using darvsim::Bytes;
using darvsim::LocationReport;
using darvsim::ReportItem;
using darvtest::Ip;

constexpr std::uint32_t kArriveMs = 1000;

// A listener on 127.0.0.1 and a port the system chose.
struct Listener {
  int socket = -1;
  std::uint16_t port = 0;

  Listener() {
    EXPECT_EQ(dsc_IPLocationStart(&socket, Ip("127.0.0.1"), 0), DSC_OK);
    EXPECT_TRUE(plat::LocalName(socket, nullptr, &port));
  }
  ~Listener() {
    if (socket != -1) {
      EXPECT_EQ(dsc_IPLocationEnd(socket), DSC_OK);
    }
  }
  // Waits until a datagram is there, without taking it.
  bool Arrived() const {
    const plat::Socket s = socket;
    int index = 0;
    return plat::WaitReadable(&s, 1, kArriveMs, &index) == 1;
  }
  bool Empty() const {
    const plat::Socket s = socket;
    int index = 0;
    return plat::WaitReadable(&s, 1, 0, &index) == 0;
  }
};

// Sends a datagram from a socket of its own.
struct Sender {
  plat::Socket socket = plat::UdpSocket();
  ~Sender() { plat::Close(socket); }
  bool Send(const Bytes& datagram, std::uint16_t port) {
    return plat::SendTo(socket, datagram.data(), datagram.size(), Ip("127.0.0.1"), port) ==
           static_cast<int>(datagram.size());
  }
};

IPLocationReport Filled(std::uint8_t value) {
  IPLocationReport r;
  std::memset(&r, value, sizeof r);
  return r;
}

Bytes Field(const std::uint8_t* p, std::size_t n) { return Bytes(p, p + n); }

// The arguments refused: tests/arguments_test.cpp.
TEST(IPLocation, StartOnAPortInUseFails) {
  int socket = 12345;
  // A port in use: a socket failure, nothing written, nothing left open.
  Listener first;
  EXPECT_EQ(dsc_IPLocationStart(&socket, Ip("127.0.0.1"), first.port), DSC_ENET);
  EXPECT_EQ(socket, 12345);
}

TEST(IPLocation, PollOfAnEmptySocket) {
  Listener l;
  IPLocationReport r = Filled(0x33);
  EXPECT_EQ(dsc_IPLocationPoll(l.socket, &r), DSC_EFAIL);  // nothing waiting: no wait either
  IPLocationReport untouched = Filled(0x33);
  EXPECT_EQ(std::memcmp(&r, &untouched, sizeof r), 0);
}

TEST(IPLocation, ADeadSocketIsASocketFailure) {
  IPLocationReport r = Filled(0);
  int socket = -1;
  ASSERT_EQ(dsc_IPLocationStart(&socket, Ip("127.0.0.1"), 0), DSC_OK);
  ASSERT_EQ(dsc_IPLocationEnd(socket), DSC_OK);
  EXPECT_EQ(dsc_IPLocationPoll(socket, &r), DSC_ENET);  // closed
  EXPECT_EQ(dsc_IPLocationPoll(-2, &r), DSC_ENET);      // never a socket
}

TEST(IPLocation, ReportFromTheSimulatedDevice) {
  auto id = darvtest::NewIdentity(0x00015678, 0x0304);
  auto device = darvtest::StartDevice(id);
  {
    auto lock = device->LockState();
    darvsim::NetworkSet& set = device->state().network.Set(0);
    set.netmask = Ip("255.255.0.0");
    set.location1 = 0x0A0B;
    std::memset(set.locationText.data(), 0, 40);
    std::memcpy(set.locationText.data(), "rack 7", 6);
  }
  Listener l;
  ASSERT_TRUE(darvsim::SendLocationReport(*device, Ip("127.0.0.1"), l.port));
  ASSERT_TRUE(l.Arrived());
  IPLocationReport r = Filled(0x44);
  ASSERT_EQ(dsc_IPLocationPoll(l.socket, &r), DSC_OK);
  EXPECT_EQ(std::string(r.item1Text), "rack 7");
  EXPECT_EQ(Field(r.item9, 4), darvtest::BytesOf(id.productCode));
  EXPECT_EQ(Field(r.item2, 2), darvtest::BytesOf(id.modelCode));
  EXPECT_EQ(Field(r.item3, 6), Field(id.mac, 6));
  EXPECT_EQ(Field(r.item4, 4), darvtest::BytesOf(id.address));
  EXPECT_EQ(Field(r.item5, 4), darvtest::BytesOf(Ip("255.255.0.0")));
  EXPECT_EQ(Field(r.item6, 2), (Bytes{0x0B, 0x0A}));
  EXPECT_EQ(dsc_IPLocationPoll(l.socket, &r), DSC_EFAIL);  // one datagram, one report
}

// Any host can send anything to the listener: what is no report is taken
// and dropped, and the listener goes on working.
TEST(IPLocation, DatagramsThatAreNoReports) {
  Listener l;
  Sender s;
  const Bytes good = LocationReport({{4, {192, 0, 2, 77}}});
  Bytes exactly128 = LocationReport({{1, Bytes(122, 'x')}});
  ASSERT_EQ(exactly128.size(), 128u);
  struct Case {
    const char* what;
    Bytes datagram;
    int result;
  } cases[] = {
      {"129 bytes", Bytes(LocationReport({{1, Bytes(123, 'x')}})), DSC_EFAIL},
      {"1000 bytes", Bytes(1000, 'K'), DSC_EFAIL},
      {"128 bytes", exactly128, DSC_OK},
      {"3 bytes", {'K', 'I', 'V'}, DSC_EFAIL},
      {"empty", {}, DSC_EFAIL},
      {"other magic", {'K', 'I', 'V', 'X', 4, 4, 1, 2, 3, 4}, DSC_EFAIL},
      {"magic only", {'K', 'I', 'V', 'O'}, DSC_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(s.Send(c.datagram, l.port));
    ASSERT_TRUE(l.Arrived());
    IPLocationReport r = Filled(0x66);
    EXPECT_EQ(dsc_IPLocationPoll(l.socket, &r), c.result);
    EXPECT_TRUE(l.Empty());  // taken either way
    // The next report is read as usual.
    ASSERT_TRUE(s.Send(good, l.port));
    ASSERT_TRUE(l.Arrived());
    EXPECT_EQ(dsc_IPLocationPoll(l.socket, &r), DSC_OK);
    EXPECT_EQ(Field(r.item4, 4), (Bytes{192, 0, 2, 77}));
  }
}

TEST(IPLocation, AShorterTextIsTerminated) {
  Listener l;
  Sender s;
  IPLocationReport r = Filled(0);
  ASSERT_TRUE(s.Send(LocationReport({{1, Bytes(20, 'L')}}), l.port));
  ASSERT_TRUE(l.Arrived());
  ASSERT_EQ(dsc_IPLocationPoll(l.socket, &r), DSC_OK);
  EXPECT_EQ(std::string(r.item1Text), std::string(20, 'L'));
  ASSERT_TRUE(s.Send(LocationReport({{1, {'a', 'b'}}}), l.port));
  ASSERT_TRUE(l.Arrived());
  ASSERT_EQ(dsc_IPLocationPoll(l.socket, &r), DSC_OK);
  EXPECT_EQ(std::string(r.item1Text), "ab");
}

TEST(IPLocation, ListenersOnTwoPortsAreIndependent) {
  Listener a, b;
  Sender s;
  ASSERT_TRUE(s.Send(LocationReport({{6, {1, 1}}}), a.port));
  ASSERT_TRUE(s.Send(LocationReport({{6, {2, 2}}}), b.port));
  ASSERT_TRUE(a.Arrived());
  ASSERT_TRUE(b.Arrived());
  IPLocationReport ra = Filled(0), rb = Filled(0);
  ASSERT_EQ(dsc_IPLocationPoll(b.socket, &rb), DSC_OK);
  ASSERT_EQ(dsc_IPLocationPoll(a.socket, &ra), DSC_OK);
  EXPECT_EQ(Field(ra.item6, 2), (Bytes{1, 1}));
  EXPECT_EQ(Field(rb.item6, 2), (Bytes{2, 2}));
}

}  // namespace
