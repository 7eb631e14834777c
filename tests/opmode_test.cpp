// Port operating modes: requests and command frames on the wire, how each
// reply reaches the caller and round trips through the simulated device,
// for one port and for all ports (bad arguments: arguments_test).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "support/session.h"

namespace {

using darvsim::Bytes;
using darvtest::Entries;
using darvtest::Guarded;
using darvtest::LastConfig;
using darvtest::LastQuery;
using darvtest::PortTable;
using darvtest::ReplyWith;
using darvtest::Session;

// Copies the object as it lies in memory, padding included, so the result compares directly with
// the raw bytes a Get call wrote into the caller's buffer. Integers come out in the host's byte
// order, so T should be a plain type without pointers.
template <typename T>
Bytes BytesOf(const T& value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  return Bytes(p, p + sizeof value);
}

// Returns the n bytes of b that start at from. Nothing checks the range: from + n must not exceed
// b.size(), or the iterators run past the end. Tests therefore assert the size of a frame before
// they slice it.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

TEST(OpMode, QueryRequests) {
  auto d = darvtest::OpenSession({.login = false, .ports = 16});
  Guarded out(16 * sizeof(UDPModeEntry));
  std::uint8_t* p = out.bytes.data();
  struct Case {
    const char* name;
    std::function<int()> call;
    int code;
    std::size_t length;
    std::uint8_t port;
  } cases[] = {
      {"op mode", [&] { return dsc_GetOpMode(d, 1, reinterpret_cast<std::int32_t*>(p)); }, 65, 21, 1},
      {"data packing", [&] { return dsc_GetDataPacking(d, 0, reinterpret_cast<DataPackingEntry*>(p)); }, 66, 22, 0},
      {"inactivity", [&] { return dsc_GetInactivityTime(d, 16, reinterpret_cast<std::uint16_t*>(p)); }, 68, 21, 16},
      {"alive", [&] { return dsc_GetTCPAliveTime(d, 2, reinterpret_cast<std::uint16_t*>(p)); }, 69, 21, 2},
      {"driver", [&] { return dsc_GetDriverMode(d, 0, p); }, 70, 21, 0},
      {"tcp server", [&] { return dsc_GetTCPServerMode(d, 3, reinterpret_cast<TCPServerModeEntry*>(p)); }, 71, 21, 3},
      {"tcp client", [&] { return dsc_GetTCPClientMode(d, 4, reinterpret_cast<TCPClientModeRecord*>(p)); }, 72, 21, 4},
      {"udp", [&] { return dsc_GetUDPMode(d, 0, reinterpret_cast<UDPModeEntry*>(p)); }, 73, 21, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.device->ClearLogs();
    ASSERT_EQ(c.call(), DSC_OK);
    Bytes q = LastQuery(*d.device);
    ASSERT_EQ(q.size(), c.length);
    EXPECT_EQ(q[0], c.code);
    EXPECT_EQ(q[3], c.length);
    EXPECT_EQ(q[20], c.port);
    if (c.length == 22) {
      EXPECT_EQ(q[21], 0);
    }
  }
}

TEST(OpMode, CommandFrames) {
  auto d = darvtest::OpenSession({.ports = 16});
  const DataPackingEntry packing = {0x0D, 0x0A, 0x01, 0xFF, 0x64};
  const std::uint8_t driver = 0x81;
  TCPServerModeEntry server;
  std::memset(&server, 0x99, sizeof server);  // the last three bytes are never sent
  server.value1 = 0x0FA1;
  server.value2 = 0x1234;
  server.byte = 7;
  UDPModeEntry udp;
  for (std::size_t i = 0; i < sizeof udp.block; ++i) udp.block[i] = static_cast<std::uint8_t>(i + 1);
  udp.value = 0xBEEF;
  udp.filled[0] = udp.filled[1] = 0x99;
  Bytes udpFrame = {73, 1, 0, 54, 4, 0, 0, 0};
  udpFrame.insert(udpFrame.end(), udp.block, udp.block + 48);
  udpFrame.insert(udpFrame.end(), {0xEF, 0xBE});
  struct Case {
    const char* name;
    std::function<int()> call;
    Bytes frame;
  } cases[] = {
      {"op mode", [&] { return dsc_SetOPMode(d, 1, 0x1FF); }, {65, 1, 0, 4, 1, 0xFF, 0, 0}},
      {"op mode, all ports", [&] { return dsc_SetOPMode(d, 0, -128); }, {65, 1, 0, 4, 0, 0x80, 0, 0}},
      {"data packing skips byte 3",
       [&] { return dsc_SetDataPacking(d, 1, &packing); },
       {66, 1, 0, 8, 0x01, 0x0D, 0x0A, 0x01, 0x64, 0x00, 0x00, 0x00}},
      {"inactivity keeps 16 bits",
       [&] { return dsc_SetInactivityTime(d, 1, 0x12345); },
       {68, 1, 0, 8, 0x01, 0x00, 0x00, 0x00, 0x45, 0x23, 0x00, 0x00}},
      {"alive keeps 16 bits", [&] { return dsc_SetTCPAlive(d, 16, -1); }, {69, 1, 0, 8, 16, 0, 0, 0, 0xFF, 0xFF, 0, 0}},
      {"driver", [&] { return dsc_SetDriverMode(d, 2, &driver); }, {70, 1, 0, 2, 2, 0x81}},
      {"tcp server",
       [&] { return dsc_SetTCPSvrMode(d, 3, &server); },
       {71, 1, 0, 9, 3, 0, 0, 0, 0xA1, 0x0F, 0x34, 0x12, 7}},
      {"udp", [&] { return dsc_SetUDPMode(d, 4, &udp); }, udpFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.device->ClearLogs();
    ASSERT_EQ(c.call(), DSC_OK);
    EXPECT_EQ(LastConfig(*d.device), c.frame);
  }
}

// The byte value moves to the front, the texts follow, each cut to 39
// characters and read no further than its field, the values come last.
TEST(OpMode, TCPClientFrameReordersAndCutsTexts) {
  auto d = darvtest::OpenSession();
  TCPClientModeRecord r;
  std::memset(&r, 0x99, sizeof r);
  const std::string long1(45, 'a'), exact2(39, 'b');
  std::memcpy(r.text1, long1.c_str(), 40);  // 40 characters, no terminator in the field
  std::memcpy(r.text2, exact2.c_str(), 40);
  std::memset(r.text3, 'c', sizeof r.text3);  // fills the field, the next field follows
  std::strcpy(r.text4, "");
  r.value1 = 1;
  r.value2 = 0x0203;
  r.value3 = 0x8000;
  r.value4 = 0xFFFF;
  r.byte = 2;
  struct Case {
    const char* name;
    int port;
  } cases[] = {{"one port", 3}, {"port 0", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.device->ClearLogs();
    ASSERT_EQ(dsc_SetTCPCliMode(d, c.port, &r), DSC_OK);
    Bytes f = LastConfig(*d.device);
    ASSERT_EQ(f.size(), 176u);
    EXPECT_EQ(Slice(f, 0, 8), (Bytes{72, 1, 0, 172, static_cast<std::uint8_t>(c.port), 2, 0, 0}));
    auto text = [](char ch, std::size_t n) {
      Bytes b(40, 0);
      std::memset(b.data(), ch, n);
      return b;
    };
    EXPECT_EQ(Slice(f, 8, 40), text('a', 39));
    EXPECT_EQ(Slice(f, 48, 40), text('b', 39));
    EXPECT_EQ(Slice(f, 88, 40), text('c', 39));
    EXPECT_EQ(Slice(f, 128, 40), text(0, 0));
    EXPECT_EQ(Slice(f, 168, 8), (Bytes{1, 0, 3, 2, 0, 0x80, 0xFF, 0xFF}));
  }
}

TEST(OpMode, OpModeIsSignExtended) {
  auto d = darvtest::OpenSession({.login = false});
  struct Case {
    std::uint8_t byte;
    std::int32_t value;
  } cases[] = {{0xFF, -1}, {0x80, -128}, {0x7F, 127}, {0, 0}, {1, 1}};
  for (const Case& c : cases) {
    ReplyWith(*d.device, 65, PortTable(65, 1, 1, {c.byte}));
    std::int32_t v = 12345;
    ASSERT_EQ(dsc_GetOpMode(d, 1, &v), DSC_OK);
    EXPECT_EQ(v, c.value) << int{c.byte};
  }
  ReplyWith(*d.device, 65, PortTable(65, 0, 4, {0xFF, 0x01, 0x80, 0x7F}));
  Guarded out(16 * 4);
  ASSERT_EQ(dsc_GetOpMode(d, 0, out.as<std::int32_t>()), DSC_OK);
  const std::int32_t* v = out.as<std::int32_t>();
  EXPECT_EQ(v[0], -1);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v[2], -128);
  EXPECT_EQ(v[3], 127);
  EXPECT_TRUE(out.UntouchedFrom(16));
}

TEST(OpMode, TimesAreTheLow16Bits) {
  auto d = darvtest::OpenSession({.login = false});
  struct Case {
    Bytes entry;
    std::uint16_t value;
  } cases[] = {
      {{0x10, 0x27, 0x00, 0x00}, 10000},
      {{0x45, 0x23, 0x01, 0x00}, 0x2345},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF},
  };
  for (const Case& c : cases) {
    for (int code : {68, 69}) {
      ReplyWith(*d.device, code, PortTable(code, 2, 1, c.entry));
      std::uint16_t v[2] = {0xCCCC, 0xCCCC};
      ASSERT_EQ(code == 68 ? dsc_GetInactivityTime(d, 2, v) : dsc_GetTCPAliveTime(d, 2, v), DSC_OK);
      EXPECT_EQ(v[0], c.value) << code;
      EXPECT_EQ(v[1], 0xCCCC) << code;
    }
  }
}

// Every port-table item for all ports with byte 21 = 4: four entries in
// the caller's layout, the rest of the buffer untouched.
TEST(OpMode, EachItemWritesItsEntriesOnly) {
  auto d = darvtest::OpenSession({.login = false});
  auto repeat = [](std::size_t n, int i) { return Bytes(n, static_cast<std::uint8_t>(i + 1)); };
  struct Case {
    const char* name;
    int code;
    std::size_t wireEntry;
    std::size_t callerEntry;
    std::function<int(std::uint8_t*)> call;
  } cases[] = {
      {"op mode", 65, 1, 4, [&](std::uint8_t* p) { return dsc_GetOpMode(d, 0, reinterpret_cast<std::int32_t*>(p)); }},
      {"data packing", 66, 8, 8,
       [&](std::uint8_t* p) { return dsc_GetDataPacking(d, 0, reinterpret_cast<DataPackingEntry*>(p)); }},
      {"inactivity", 68, 4, 2,
       [&](std::uint8_t* p) { return dsc_GetInactivityTime(d, 0, reinterpret_cast<std::uint16_t*>(p)); }},
      {"alive", 69, 4, 2,
       [&](std::uint8_t* p) { return dsc_GetTCPAliveTime(d, 0, reinterpret_cast<std::uint16_t*>(p)); }},
      {"driver", 70, 1, 1, [&](std::uint8_t* p) { return dsc_GetDriverMode(d, 0, p); }},
      {"tcp server", 71, 8, 8,
       [&](std::uint8_t* p) { return dsc_GetTCPServerMode(d, 0, reinterpret_cast<TCPServerModeEntry*>(p)); }},
      {"udp", 73, 52, 52, [&](std::uint8_t* p) { return dsc_GetUDPMode(d, 0, reinterpret_cast<UDPModeEntry*>(p)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyWith(*d.device, c.code, PortTable(c.code, 0, 4, Entries(4, c.wireEntry)));
    Guarded out(16 * c.callerEntry);
    ASSERT_EQ(c.call(out.bytes.data()), DSC_OK);
    for (int i = 0; i < 4; ++i) {
      Bytes want = repeat(c.callerEntry, i);
      if (c.code == 65) want = {static_cast<std::uint8_t>(i + 1), 0, 0, 0};  // sign-extended, positive
      EXPECT_EQ(Slice(out.bytes, c.callerEntry * static_cast<std::size_t>(i), c.callerEntry), want) << i;
    }
    EXPECT_TRUE(out.UntouchedFrom(4 * c.callerEntry));
  }
}

TEST(OpMode, UDPModeForSixteenPorts) {
  auto d = darvtest::OpenSession({.login = false, .ports = 16});
  Bytes entries = Entries(16, 52);
  ReplyWith(*d.device, 73, PortTable(73, 0, 16, entries));
  Guarded out(17 * sizeof(UDPModeEntry));
  ASSERT_EQ(dsc_GetUDPMode(d, 0, out.as<UDPModeEntry>()), DSC_OK);
  EXPECT_EQ(Slice(out.bytes, 0, 832), entries);
  EXPECT_TRUE(out.UntouchedFrom(832));

  // The simulated device answers all 16 of its ports the same way.
  d.device->ResetBehaviour();
  Guarded sim(17 * sizeof(UDPModeEntry));
  ASSERT_EQ(dsc_GetUDPMode(d, 0, sim.as<UDPModeEntry>()), DSC_OK);
  EXPECT_EQ(sim.as<UDPModeEntry>()[15].block[3], 16);
  EXPECT_EQ(sim.as<UDPModeEntry>()[15].value, 4016);
  EXPECT_TRUE(sim.UntouchedFrom(832));
}

// A full 172-byte record as the device sends it: four texts of 40 bytes, four 16-bit values from
// offset 160, the byte value at 168 and three more bytes from 169. Unlike in the command frame,
// the byte value stands behind the texts here.
Bytes ClientRecordBytes() {
  Bytes b(172, 0);
  std::memset(b.data(), 'h', 40);  // four texts filling their fields
  std::memset(b.data() + 40, 'i', 40);
  std::memset(b.data() + 80, 'j', 40);
  // Ten bytes are copied, so the zero after "short" and the junk behind it both go into the field.
  // The test then expects the junk to be gone from the caller's record.
  std::memcpy(b.data() + 120, "short\0junk", 10);
  const std::uint8_t tail[12] = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0xFF, 0xFF, 9, 0xA, 0xB, 0xC};
  std::memcpy(b.data() + 160, tail, sizeof tail);
  return b;
}

TEST(OpMode, TCPClientRecordFromTheDevice) {
  auto d = darvtest::OpenSession({.login = false});
  struct Case {
    const char* name;
    int count;                                                              // byte 21, not read
  } cases[] = {{"whole", 1}, {"byte 21 zero", 0}, {"byte 21 large", 200}};  // short: tests/short_reply_test.cpp
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyWith(*d.device, 72, PortTable(72, 2, c.count, ClientRecordBytes()));
    Guarded out(sizeof(TCPClientModeRecord) + 8);
    ASSERT_EQ(dsc_GetTCPClientMode(d, 2, out.as<TCPClientModeRecord>()), DSC_OK);
    const TCPClientModeRecord& r = *out.as<TCPClientModeRecord>();
    EXPECT_EQ(std::string(r.text1), std::string(39, 'h'));
    EXPECT_EQ(std::string(r.text2), std::string(39, 'i'));
    EXPECT_EQ(std::string(r.text3), std::string(39, 'j'));
    EXPECT_EQ(Slice(out.bytes, 120, 40), (Bytes{'s', 'h', 'o', 'r', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.value1, 1);
    EXPECT_EQ(r.value2, 2);
    EXPECT_EQ(r.value3, 3);
    EXPECT_EQ(r.value4, 0xFFFF);
    EXPECT_EQ(r.byte, 9);
    EXPECT_EQ(Slice(out.bytes, 169, 3), (Bytes{0xA, 0xB, 0xC}));
    EXPECT_TRUE(out.UntouchedFrom(sizeof(TCPClientModeRecord)));
  }
}

// What Set writes the matching Get returns: for one port (the others keep
// theirs) and for port 0 (every port). Fields the device fills stay its own.
TEST(OpMode, RoundTripsThroughTheDevice) {
  auto d = darvtest::OpenSession();
  const DataPackingEntry packing[2] = {{1, 2, 3, 0x99, 1000}, {4, 5, 6, 0x99, 0xFFFFFFFFu}};
  const std::uint8_t driver[2] = {5, 0xFE};
  TCPServerModeEntry server[2] = {{4100, 30, 1, {9, 9, 9}}, {0xFFFF, 0, 0xFF, {9, 9, 9}}};
  UDPModeEntry udp[2];
  for (int k = 0; k < 2; ++k) {
    std::memset(&udp[k], 0x40 + k, sizeof udp[k]);
    udp[k].value = static_cast<std::uint16_t>(5000 + k);
  }
  struct Item {
    const char* name;
    std::size_t entry;  // in the caller's buffer
    std::function<int(int port, int k)> set;
    std::function<int(int port, std::uint8_t* out)> get;
    std::function<Bytes(int k)> expected;
  } items[] = {
      {"op mode", 4, [&](int port, int k) { return dsc_SetOPMode(d, port, k == 0 ? 0xFE : 3); },
       [&](int port, std::uint8_t* p) { return dsc_GetOpMode(d, port, reinterpret_cast<std::int32_t*>(p)); },
       [](int k) { return BytesOf<std::int32_t>(k == 0 ? -2 : 3); }},
      {"data packing", 8, [&](int port, int k) { return dsc_SetDataPacking(d, port, &packing[k]); },
       [&](int port, std::uint8_t* p) { return dsc_GetDataPacking(d, port, reinterpret_cast<DataPackingEntry*>(p)); },
       [&](int k) {
         DataPackingEntry e = packing[k];
         e.filled = 0x5A;  // the device's own
         return BytesOf(e);
       }},
      {"inactivity", 2, [&](int port, int k) { return dsc_SetInactivityTime(d, port, k == 0 ? 0x12345 : 60); },
       [&](int port, std::uint8_t* p) { return dsc_GetInactivityTime(d, port, reinterpret_cast<std::uint16_t*>(p)); },
       [](int k) { return BytesOf<std::uint16_t>(k == 0 ? 0x2345 : 60); }},
      {"alive", 2, [&](int port, int k) { return dsc_SetTCPAlive(d, port, k == 0 ? 0xFFFF : 1); },
       [&](int port, std::uint8_t* p) { return dsc_GetTCPAliveTime(d, port, reinterpret_cast<std::uint16_t*>(p)); },
       [](int k) { return BytesOf<std::uint16_t>(k == 0 ? 0xFFFF : 1); }},
      {"driver", 1, [&](int port, int k) { return dsc_SetDriverMode(d, port, &driver[k]); },
       [&](int port, std::uint8_t* p) { return dsc_GetDriverMode(d, port, p); },
       [&](int k) { return Bytes{driver[k]}; }},
      {"tcp server", 8, [&](int port, int k) { return dsc_SetTCPSvrMode(d, port, &server[k]); },
       [&](int port, std::uint8_t* p) {
         return dsc_GetTCPServerMode(d, port, reinterpret_cast<TCPServerModeEntry*>(p));
       },
       [&](int k) {
         TCPServerModeEntry e = server[k];
         e.filled[0] = 0x5B;
         e.filled[1] = 0x5C;
         e.filled[2] = 0x5D;
         return BytesOf(e);
       }},
      {"udp", 52, [&](int port, int k) { return dsc_SetUDPMode(d, port, &udp[k]); },
       [&](int port, std::uint8_t* p) { return dsc_GetUDPMode(d, port, reinterpret_cast<UDPModeEntry*>(p)); },
       [&](int k) {
         UDPModeEntry e = udp[k];
         e.filled[0] = 0x71;
         e.filled[1] = 0x72;
         return BytesOf(e);
       }},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.name);
    Bytes before(16 * item.entry), one(16 * item.entry), after(16 * item.entry);
    ASSERT_EQ(item.get(0, before.data()), DSC_OK);
    ASSERT_EQ(item.set(2, 0), DSC_OK);
    ASSERT_EQ(item.get(2, one.data()), DSC_OK);
    EXPECT_EQ(Slice(one, 0, item.entry), item.expected(0));
    ASSERT_EQ(item.get(0, after.data()), DSC_OK);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(Slice(after, i * item.entry, item.entry),
                i == 1 ? item.expected(0) : Slice(before, i * item.entry, item.entry))
          << "port " << i + 1;
    }
    ASSERT_EQ(item.set(0, 1), DSC_OK);
    ASSERT_EQ(item.get(0, after.data()), DSC_OK);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(Slice(after, i * item.entry, item.entry), item.expected(1)) << i;
  }
}

// The TCP client record has no query for all ports: a command for port 0
// reaches every port, each read on its own.
TEST(OpMode, TCPClientRoundTrip) {
  auto d = darvtest::OpenSession();
  TCPClientModeRecord r[2];
  for (int k = 0; k < 2; ++k) {
    std::memset(&r[k], 0, sizeof r[k]);
    std::snprintf(r[k].text1, sizeof r[k].text1, "198.51.100.%d", 20 + k);
    std::snprintf(r[k].text2, sizeof r[k].text2, "backup-%d", k);
    std::memset(r[k].text4, 'z', 39);
    r[k].value1 = static_cast<std::uint16_t>(4001 + k);
    r[k].value2 = 2;
    r[k].value3 = 3;
    r[k].value4 = static_cast<std::uint16_t>(0xF000 + k);
    r[k].byte = static_cast<std::uint8_t>(7 + k);
  }
  auto expect = [](const TCPClientModeRecord& got, const TCPClientModeRecord& want) {
    EXPECT_EQ(std::memcmp(&got, &want, 169), 0);
    EXPECT_EQ(Bytes(got.filled, got.filled + 3), (Bytes{0x61, 0x62, 0x63}));  // the device's own
  };
  TCPClientModeRecord before, got;
  ASSERT_EQ(dsc_GetTCPClientMode(d, 1, &before), DSC_OK);
  ASSERT_EQ(dsc_SetTCPCliMode(d, 2, &r[0]), DSC_OK);
  ASSERT_EQ(dsc_GetTCPClientMode(d, 2, &got), DSC_OK);
  expect(got, r[0]);
  ASSERT_EQ(dsc_GetTCPClientMode(d, 1, &got), DSC_OK);
  EXPECT_EQ(std::memcmp(&got, &before, sizeof got), 0);
  ASSERT_EQ(dsc_SetTCPCliMode(d, 0, &r[1]), DSC_OK);
  for (int port = 1; port <= 4; ++port) {
    SCOPED_TRACE(port);
    ASSERT_EQ(dsc_GetTCPClientMode(d, port, &got), DSC_OK);
    expect(got, r[1]);
  }
}

}  // namespace
