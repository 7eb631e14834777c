// Serial port settings: the requests and command frames on the wire, the
// port-table reply rules, the argument checks and round trips through the
// simulated device, for one port and for all ports.
#include "support/serial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace {

using darvsim::Bytes;
using darvtest::Entries;
using darvtest::Guarded;
using darvtest::LastConfig;
using darvtest::LastQuery;
using darvtest::PortTable;
using darvtest::ReplyWith;
using darvtest::StartPortDevice;

// The structure is cleared first so that the bytes no field sets are zero too; Same() compares
// them along with the rest.
SerialIOCtlEntry IOCtl(std::uint32_t value, std::uint8_t first, std::uint8_t second) {
  SerialIOCtlEntry e;
  std::memset(&e, 0, sizeof e);
  e.value = value;
  e.first = first;
  e.second = second;
  return e;
}

// Compares whole entries, trailing bytes included, so both sides must have those bytes cleared.
// IOCtl() does this for the expected value and the library for the one it returns.
bool Same(const SerialIOCtlEntry& a, const SerialIOCtlEntry& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Serial, QueryRequests) {
  // The second argument leaves the device without a login, so the test also shows that the serial
  // queries work without one.
  auto d = StartPortDevice(16, false);
  SerialIOCtlEntry ioctl[16];
  std::uint8_t bytes[16];
  SerialDataCountEntry counts[16];
  SerialPortNameEntry names[16];
  struct Case {
    const char* name;
    std::function<int()> call;
    int code;
    std::size_t length;
    std::uint8_t port;
    int option;  // byte 21, -1 when the request has none
  } cases[] = {
      {"ioctl", [&] { return dsc_GetSerialIOCtl(d, 3, 0x1AB, ioctl); }, 49, 22, 3, 0xAB},
      {"fifo all", [&] { return dsc_GetSerialFIFO(d, 0, 7, bytes); }, 50, 22, 0, 7},
      {"interface", [&] { return dsc_GetSerialInterface(d, 16, 0, bytes); }, 52, 22, 16, 0},
      {"line status", [&] { return dsc_GetSerialLineStatus(d, 2, bytes); }, 53, 21, 2, -1},
      {"data count all", [&] { return dsc_GetSerialDataCount(d, 0, counts); }, 54, 21, 0, -1},
      {"port name", [&] { return dsc_GetSerialPortName(d, 1, names); }, 55, 21, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the log makes sure that the request examined below belongs to this case and not to
    // the one before it.
    d.device->ClearLogs();
    ASSERT_EQ(c.call(), DSC_OK);
    Bytes q = LastQuery(*d.device);
    ASSERT_EQ(q.size(), c.length);
    EXPECT_EQ(q[0], c.code);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], 0);
    // The length field counts the whole request, header included: 22 with an option byte and 21
    // without.
    EXPECT_EQ(q[3], c.length);
    // The request names its device: the product code starts at byte 8 and the MAC address at byte
    // 14, with the port following at byte 20.
    EXPECT_EQ(std::memcmp(q.data() + 8, &d.id.productCode, 4), 0);
    EXPECT_EQ(std::memcmp(q.data() + 14, d.id.mac, 6), 0);
    EXPECT_EQ(q[20], c.port);
    // Options are cut to their low byte, so 0x1AB is expected as 0xAB.
    if (c.option >= 0) {
      EXPECT_EQ(q[21], c.option);
    }
  }
}

// The entry a port-table reply made by Entries() gives the caller, as bytes.
Bytes IOCtlFrom(int i) {
  // Entry i is filled with i + 1, so no two entries look alike and a shifted copy shows. Entry 2,
  // for example, comes out as six bytes of 3 and two of 0.
  std::uint8_t v = static_cast<std::uint8_t>(i + 1);
  return {v, v, v, v, v, v, 0, 0};  // bytes 6 and 7 cleared
}

// For all ports the claimed count is capped at 16, and that many whole entries must be present:
// 200 claimed needs 16, so 16 sent passes and 15 fails. For one port byte 21 is ignored and
// exactly one entry is needed and written. Entries beyond those needed are dropped.
TEST(Serial, PortTableCountRules) {
  auto d = StartPortDevice(4, false);
  struct Case {
    const char* name;
    int port;
    int count;       // byte 21
    int sent;        // entries in the reply
    int extraBytes;  // bytes of a partial entry after them
    int result;
    int written;
  } cases[] = {
      {"all, none", 0, 0, 0, 0, DSC_OK, 0},
      {"all, four", 0, 4, 4, 0, DSC_OK, 4},
      {"all, 200 claimed, 16 sent", 0, 200, 16, 0, DSC_OK, 16},
      {"all, more than 16 sent", 0, 200, 20, 0, DSC_OK, 16},
      {"one port, byte 21 says 8", 5, 8, 8, 0, DSC_OK, 1},
      {"all, six claimed, three sent", 0, 6, 3, 0, DSC_EFAIL, 0},
      {"all, a partial entry", 0, 4, 3, 5, DSC_EFAIL, 0},
      {"all, 200 claimed, 15 sent", 0, 200, 15, 0, DSC_EFAIL, 0},
      {"one port, no entry", 1, 1, 0, 0, DSC_EFAIL, 0},
      {"one port, a partial entry", 2, 1, 0, 7, DSC_EFAIL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes entries = Entries(c.sent, 8);
    // These bytes make an entry that is started but not complete. Three entries and 5 bytes do not
    // satisfy a count of 4.
    entries.insert(entries.end(), static_cast<std::size_t>(c.extraBytes), 0x77);
    ReplyWith(*d.device, 49, PortTable(49, c.port, c.count, entries));
    // Room for 20 entries, more than the 16 a call may write, so that copying all of a 20-entry
    // reply would show up in the untouched part.
    Guarded out(20 * sizeof(SerialIOCtlEntry));
    ASSERT_EQ(dsc_GetSerialIOCtl(d, c.port, 0, out.as<SerialIOCtlEntry>()), c.result);
    for (int i = 0; i < c.written; ++i) {
      Bytes got(out.bytes.begin() + 8 * i, out.bytes.begin() + 8 * (i + 1));
      EXPECT_EQ(got, IOCtlFrom(i)) << "entry " << i;
    }
    // A refused reply has written 0, so the whole buffer must be untouched: the reply is checked
    // in full before the first entry is stored.
    EXPECT_TRUE(out.UntouchedFrom(8 * static_cast<std::size_t>(c.written)));
  }
}

// A count of 0 is a good answer at full length, as the case with no entries above shows, so the
// refusal here comes from the missing header bytes alone.
TEST(Serial, ShortHeaderIsRefusedForAllPorts) {
  auto d = StartPortDevice(4, false);
  for (std::size_t length : {20u, 22u, 23u}) {
    SCOPED_TRACE(length);
    Bytes reply = PortTable(50, 0, 0, {});
    reply.resize(length);
    ReplyWith(*d.device, 50, reply);
    Guarded out(16);
    EXPECT_EQ(dsc_GetSerialFIFO(d, 0, 0, out.as<std::uint8_t>()), DSC_EFAIL);
    EXPECT_TRUE(out.UntouchedFrom(0));
  }
}

// Every item keeps to its own entry size in the reply and in the caller's
// buffer: four entries for all ports, the rest untouched.
TEST(Serial, EachItemWritesItsEntriesOnly) {
  auto d = StartPortDevice(4, false);
  auto repeat = [](std::size_t n, int i) { return Bytes(n, static_cast<std::uint8_t>(i + 1)); };
  struct Case {
    const char* name;
    int code;
    std::size_t entry;  // in the reply and in the caller's buffer
    // Each call takes a plain byte pointer, so one guarded buffer and one comparison loop serve
    // items of different types.
    std::function<int(std::uint8_t*)> call;
    std::function<Bytes(int)> expected;
  } cases[] = {
      {"ioctl", 49, 8,
       [&](std::uint8_t* p) { return dsc_GetSerialIOCtl(d, 0, 0, reinterpret_cast<SerialIOCtlEntry*>(p)); }, IOCtlFrom},
      {"fifo", 50, 1, [&](std::uint8_t* p) { return dsc_GetSerialFIFO(d, 0, 0, p); },
       [&](int i) { return repeat(1, i); }},
      {"interface", 52, 1, [&](std::uint8_t* p) { return dsc_GetSerialInterface(d, 0, 0, p); },
       [&](int i) { return repeat(1, i); }},
      {"line status", 53, 1, [&](std::uint8_t* p) { return dsc_GetSerialLineStatus(d, 0, p); },
       [&](int i) { return repeat(1, i); }},
      {"data count", 54, 16,
       [&](std::uint8_t* p) { return dsc_GetSerialDataCount(d, 0, reinterpret_cast<SerialDataCountEntry*>(p)); },
       [&](int i) { return repeat(16, i); }},
      // 16 characters without a terminator: cut to 15.
      {"port name", 55, 16,
       [&](std::uint8_t* p) { return dsc_GetSerialPortName(d, 0, reinterpret_cast<SerialPortNameEntry*>(p)); },
       [&](int i) {
         // Fifteen characters survive and the sixteenth byte becomes the terminator, so the entry
         // still fills its 16 bytes and the next name starts where it should.
         Bytes b = repeat(15, i);
         b.push_back(0);
         return b;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply holds four entries of the item's own size. Reading with another size would shift
    // the boundaries and mix the fill values of neighbouring entries.
    ReplyWith(*d.device, c.code, PortTable(c.code, 0, 4, Entries(4, c.entry)));
    // There is room for 16 entries but only four are sent, so the space of the other twelve shows
    // whether the call writes past the count.
    Guarded out(16 * c.entry);
    ASSERT_EQ(c.call(out.bytes.data()), DSC_OK);
    for (int i = 0; i < 4; ++i) {
      Bytes got(out.bytes.begin() + static_cast<std::ptrdiff_t>(c.entry) * i,
                out.bytes.begin() + static_cast<std::ptrdiff_t>(c.entry) * (i + 1));
      EXPECT_EQ(got, c.expected(i)) << "entry " << i;
    }
    EXPECT_TRUE(out.UntouchedFrom(4 * c.entry));
  }
}

TEST(Serial, PortNameFromTheDevice) {
  auto d = StartPortDevice(4, false);
  struct Case {
    const char* name;
    Bytes field;  // 16 bytes
    std::string expected;
  } cases[] = {
      {"terminated, garbage after", Bytes{'C', 'O', 'M', '1', 0, 'x', 'y', 'z', 1, 2, 3, 4, 5, 6, 7, 8}, "COM1"},
      {"sixteen characters", Bytes(16, 'N'), std::string(15, 'N')},
      {"fifteen characters",
       [] {
         Bytes b(16, 'F');
         b[15] = 0;
         return b;
       }(),
       std::string(15, 'F')},
      {"empty", Bytes(16, 0), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyWith(*d.device, 55, PortTable(55, 3, 1, c.field));
    SerialPortNameEntry name;
    // The sentinel fill lets the loop below tell bytes the library cleared from bytes it never
    // wrote.
    std::memset(&name, darvtest::kSentinel, sizeof name);
    ASSERT_EQ(dsc_GetSerialPortName(d, 3, &name), DSC_OK);
    EXPECT_EQ(std::string(name.name), c.expected);
    // Everything from the end of the name to the end of the field must be zero. For "COM1" that
    // covers the garbage the device sent after its terminator, which must not reach the caller.
    for (std::size_t i = c.expected.size(); i < sizeof name.name; ++i) EXPECT_EQ(name.name[i], 0) << i;
  }
}

TEST(Serial, CommandFrames) {
  auto d = StartPortDevice(16);
  const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
  // Builds the expected name frame: a 4-byte header, then a payload of 20 bytes made of the port,
  // three zeros and a 16-byte name field, 24 bytes in all. The text must have at most 15
  // characters so that the last byte stays zero as the terminator.
  auto nameFrame = [](std::uint8_t port, const std::string& text) {
    Bytes f = {55, 1, 0, 20, port, 0, 0, 0};
    f.resize(24, 0);
    std::memcpy(f.data() + 8, text.data(), text.size());
    return f;
  };
  // Bytes 2 and 3 of a frame give the payload length without the header, unlike in the queries.
  // Numeric arguments are cut to their low byte: 0x1234 is sent as 0x34, -1 as 0xFF and 0x100 as
  // 0.
  struct Case {
    const char* name;
    std::function<int()> call;
    Bytes frame;
  } cases[] = {
      {"ioctl", [&] { return dsc_SetSerialIOCtl(d, 2, 0x1234, 7, 0x100); }, {49, 1, 0, 4, 0x02, 0x34, 0x07, 0x00}},
      {"ioctl all ports", [&] { return dsc_SetSerialIOCtl(d, 0, -1, 0x80, 1); }, {49, 1, 0, 4, 0, 0xFF, 0x80, 1}},
      {"fifo", [&] { return dsc_SetSerialFIFO(d, 16, 0x1FF); }, {50, 1, 0, 2, 16, 0xFF}},
      {"interface", [&] { return dsc_SetSerialInterface(d, 0, 3); }, {52, 1, 0, 2, 0, 3}},
      {"name", [&] { return dsc_SetSerialPortName(d, 1, "COM-A"); }, nameFrame(1, "COM-A")},
      {"name of 15", [&] { return dsc_SetSerialPortName(d, 4, "fifteen-chars-x"); }, nameFrame(4, "fifteen-chars-x")},
      {"name of 20 is cut", [&] { return dsc_SetSerialPortName(d, 2, twenty.c_str()); },
       nameFrame(2, twenty.substr(0, 15))},
      {"empty name", [&] { return dsc_SetSerialPortName(d, 2, ""); }, nameFrame(2, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.device->ClearLogs();
    ASSERT_EQ(c.call(), DSC_OK);
    EXPECT_EQ(LastConfig(*d.device), c.frame);
  }
}

// The expected results fix the order of the checks. A bad handle gives DSC_EINVAL first; then a
// set call without a login gives DSC_ENOLOGIN even when its port or name is bad as well; only then
// are the port and the pointer judged. Get calls need no login. Port 256 must be refused before it
// is narrowed to a byte, since its low byte 0 would mean all ports.
TEST(Serial, ArgumentsAreCheckedBeforeAnythingIsSent) {
  auto logged = StartPortDevice();
  auto plain = StartPortDevice(4, false);
  std::uint8_t bytes[16];
  SerialIOCtlEntry ioctl[16];
  SerialPortNameEntry names[16];
  struct Case {
    const char* name;
    std::function<int()> call;
    int result;
  } cases[] = {
      {"get, port 17", [&] { return dsc_GetSerialFIFO(plain, 17, 0, bytes); }, DSC_EINVAL},
      {"get, port -1", [&] { return dsc_GetSerialIOCtl(plain, -1, 0, ioctl); }, DSC_EINVAL},
      {"get, port 256 (low byte 0)", [&] { return dsc_GetSerialLineStatus(plain, 256, bytes); }, DSC_EINVAL},
      {"get, null buffer", [&] { return dsc_GetSerialPortName(plain, 1, nullptr); }, DSC_EINVAL},
      {"get, null data count", [&] { return dsc_GetSerialDataCount(plain, 0, nullptr); }, DSC_EINVAL},
      {"get, bad handle", [&] { return dsc_GetSerialPortName(-1, 1, names); }, DSC_EINVAL},
      {"get, handle 512", [&] { return dsc_GetSerialInterface(512, 1, 0, bytes); }, DSC_EINVAL},
      {"set without login, port 99", [&] { return dsc_SetSerialFIFO(plain, 99, 1); }, DSC_ENOLOGIN},
      {"set without login, null name", [&] { return dsc_SetSerialPortName(plain, 1, nullptr); }, DSC_ENOLOGIN},
      {"set without login", [&] { return dsc_SetSerialIOCtl(plain, 1, 1, 2, 3); }, DSC_ENOLOGIN},
      {"set, port 17", [&] { return dsc_SetSerialFIFO(logged, 17, 1); }, DSC_EINVAL},
      {"set, port -1", [&] { return dsc_SetSerialIOCtl(logged, -1, 1, 2, 3); }, DSC_EINVAL},
      {"set, port 99", [&] { return dsc_SetSerialInterface(logged, 99, 1); }, DSC_EINVAL},
      {"set, null name", [&] { return dsc_SetSerialPortName(logged, 1, nullptr); }, DSC_EINVAL},
      {"set, bad handle", [&] { return dsc_SetSerialFIFO(-1, 1, 1); }, DSC_EINVAL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.result) << c.name;
  }
  // Leaves time for a frame sent by mistake to arrive and be logged; without the wait the empty
  // logs could prove nothing.
  darv::plat::SleepMs(20);
  EXPECT_TRUE(logged.device->ConfigLog().empty());
  EXPECT_TRUE(plain.device->ConfigLog().empty());
  EXPECT_TRUE(plain.device->QueryLog().empty());
}

TEST(Serial, FailedExchangeLeavesTheBufferAlone) {
  auto d = StartPortDevice();
  darvsim::Behaviour silent;
  silent.action = darvsim::Action::kSilent;
  d.device->SetQuery(49, silent);
  Guarded out(16 * sizeof(SerialIOCtlEntry));
  EXPECT_EQ(dsc_GetSerialIOCtl(d, 0, 0, out.as<SerialIOCtlEntry>()), DSC_ETIMEOUT);
  EXPECT_TRUE(out.UntouchedFrom(0));

  darvsim::Behaviour refused;
  // Status 0 is a refusal for this command and not a success.
  refused.status = 0;
  d.device->SetConfig(55, refused);
  EXPECT_EQ(dsc_SetSerialPortName(d, 1, "x"), DSC_EFAIL);
}

// What Set writes the matching Get returns, for one port and for all.
TEST(Serial, RoundTripsThroughTheDevice) {
  auto d = StartPortDevice(4);
  // The settings each simulated port starts with; ports that were not set must still return them.
  const SerialIOCtlEntry start = IOCtl(9600, 3, 0);

  // The last argument 0x101 is stored as 1, which the expected entry below relies on.
  ASSERT_EQ(dsc_SetSerialIOCtl(d, 2, 0x21, 5, 0x101), DSC_OK);
  SerialIOCtlEntry one[1], all[16];
  ASSERT_EQ(dsc_GetSerialIOCtl(d, 2, 0, one), DSC_OK);
  EXPECT_TRUE(Same(one[0], IOCtl(0x21, 5, 1)));
  ASSERT_EQ(dsc_GetSerialIOCtl(d, 0, 0, all), DSC_OK);
  // Ports count from 1 and the array from 0, so the change to port 2 shows at index 1 and the
  // other three keep their start values.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Same(all[i], i == 1 ? IOCtl(0x21, 5, 1) : start)) << i;
  // Port 0 addresses all ports, so this also replaces the settings given to port 2 alone.
  ASSERT_EQ(dsc_SetSerialIOCtl(d, 0, 0x22, 6, 2), DSC_OK);
  ASSERT_EQ(dsc_GetSerialIOCtl(d, 0, 0, all), DSC_OK);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Same(all[i], IOCtl(0x22, 6, 2))) << i;

  // FIFO and interface calls have the same signatures, so one loop runs both through function
  // pointers. DARV_CALL in the pointer types has to match the library's own declarations.
  struct ByteItem {
    const char* name;
    int(DARV_CALL* set)(int, int, int);
    int(DARV_CALL* get)(int, int, int, std::uint8_t*);
    std::uint8_t start;
  } items[] = {
      {"fifo", dsc_SetSerialFIFO, dsc_GetSerialFIFO, 1},
      {"interface", dsc_SetSerialInterface, dsc_GetSerialInterface, 0},
  };
  for (const ByteItem& item : items) {
    SCOPED_TRACE(item.name);
    std::uint8_t v[16] = {};
    // 0x142 is stored as its low byte 0x42.
    ASSERT_EQ(item.set(d, 3, 0x142), DSC_OK);
    ASSERT_EQ(item.get(d, 3, 0, v), DSC_OK);
    EXPECT_EQ(v[0], 0x42);
    ASSERT_EQ(item.get(d, 0, 0, v), DSC_OK);
    // Port 3 is at index 2; its neighbours still hold the item's start value, which is 1 for the
    // FIFO and 0 for the interface.
    EXPECT_EQ(Bytes(v, v + 4), (Bytes{item.start, item.start, 0x42, item.start}));
    ASSERT_EQ(item.set(d, 0, 9), DSC_OK);
    ASSERT_EQ(item.get(d, 0, 0, v), DSC_OK);
    EXPECT_EQ(Bytes(v, v + 4), (Bytes{9, 9, 9, 9}));
  }

  SerialPortNameEntry name[16];
  ASSERT_EQ(dsc_SetSerialPortName(d, 4, "Printer line"), DSC_OK);
  ASSERT_EQ(dsc_GetSerialPortName(d, 4, name), DSC_OK);
  EXPECT_STREQ(name[0].name, "Printer line");
  ASSERT_EQ(dsc_GetSerialPortName(d, 0, name), DSC_OK);
  // Ports that were never named keep the names the device starts with, numbered from 1.
  EXPECT_STREQ(name[0].name, "Port 1");
  EXPECT_STREQ(name[2].name, "Port 3");
  EXPECT_STREQ(name[3].name, "Printer line");
  ASSERT_EQ(dsc_SetSerialPortName(d, 0, "a name longer than fifteen"), DSC_OK);
  ASSERT_EQ(dsc_GetSerialPortName(d, 0, name), DSC_OK);
  // The cut leaves the first 15 characters, spaces included, and the same name reaches all four
  // ports.
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(name[i].name, "a name longer t") << i;

  // A port the device does not have: its reply holds no entry, and it
  // refuses the command.
  Guarded none(16);
  // Port 5 is within the library's range of 1 to 16, so the argument check lets it through and the
  // failure comes from the device's answer: DSC_EFAIL, not DSC_EINVAL.
  EXPECT_EQ(dsc_GetSerialFIFO(d, 5, 0, none.as<std::uint8_t>()), DSC_EFAIL);
  EXPECT_TRUE(none.UntouchedFrom(0));
  EXPECT_EQ(dsc_SetSerialFIFO(d, 5, 1), DSC_EFAIL);
}

// Line status and data count are the device's; a device with six ports
// answers six entries for all ports.
TEST(Serial, StatusItemsFollowTheDevice) {
  auto d = StartPortDevice(6, false);
  {
    // The lock guards the direct change to the device's state and is released at the end of the
    // block, before the queries that read the new values.
    auto lock = d.device->LockState();
    auto& ports = d.device->state().serial.ports;
    // Index 4 is port 5, the port asked for below.
    ports[4].lineStatus = 0x81;
    // The four counters differ, and the first has four different bytes, so a wrong byte order or
    // swapped counters would show. The third is the largest 32-bit value and must come back whole.
    ports[4].dataCount = {0x01020304u, 5, 0xFFFFFFFFu, 0};
  }
  std::uint8_t status[16];
  ASSERT_EQ(dsc_GetSerialLineStatus(d, 5, status), DSC_OK);
  EXPECT_EQ(status[0], 0x81);
  Guarded all(16);
  ASSERT_EQ(dsc_GetSerialLineStatus(d, 0, all.as<std::uint8_t>()), DSC_OK);
  // Only port 5 was changed, so 0x81 stands fifth among the start values of 0x30.
  EXPECT_EQ(Bytes(all.bytes.begin(), all.bytes.begin() + 6), (Bytes{0x30, 0x30, 0x30, 0x30, 0x81, 0x30}));
  EXPECT_TRUE(all.UntouchedFrom(6));

  SerialDataCountEntry one[1];
  ASSERT_EQ(dsc_GetSerialDataCount(d, 5, one), DSC_OK);
  EXPECT_EQ(one[0].count[0], 0x01020304u);
  EXPECT_EQ(one[0].count[1], 5u);
  EXPECT_EQ(one[0].count[2], 0xFFFFFFFFu);
  EXPECT_EQ(one[0].count[3], 0u);
  Guarded counts(16 * sizeof(SerialDataCountEntry));
  ASSERT_EQ(dsc_GetSerialDataCount(d, 0, counts.as<SerialDataCountEntry>()), DSC_OK);
  // Rows are ports and columns are counters, both from 0: c[5].count[1] is the second counter of
  // port 6.
  const SerialDataCountEntry* c = counts.as<SerialDataCountEntry>();
  EXPECT_EQ(c[0].count[0], 1000u);
  EXPECT_EQ(c[5].count[1], 12000u);
  EXPECT_EQ(c[4].count[2], 0xFFFFFFFFu);
  // Six entries of 16 bytes fill the first 96 bytes; the room for the other ten ports must keep
  // its fill.
  EXPECT_TRUE(counts.UntouchedFrom(6 * sizeof(SerialDataCountEntry)));
}

}  // namespace
