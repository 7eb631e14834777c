// The route helper's decisions, with a recording table in place of the
// host's: which entries it writes and removes, in what order, with which
// values, and that a query, the login's connect, each configuration command
// and the logout's close run between its set-up and its tear-down.
#include "route/route.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/state.h"
#include "darv.h"
#include "support/fixture.h"

namespace {

using Calls = std::vector<std::string>;

// The bytes are copied in reading order, giving network byte order on any host. Shifting them
// together would tie the value to the host's own byte order.
std::uint32_t Ip(int a, int b, int c, int d) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                 static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
  std::uint32_t address;
  std::memcpy(&address, bytes, 4);
  return address;
}

std::string Text(std::uint32_t address) {
  std::uint8_t b[4];
  std::memcpy(b, &address, 4);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

// Chosen over the address version by its pointer argument. A MAC takes 17 characters, plus the
// terminator.
std::string Text(const std::uint8_t* mac) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

// The recording table. Its host has two interfaces: 192.0.2.1/24 as
// interface 7 and loopback as interface 1.
Calls g_calls;

bool FindInterface(std::uint32_t host, std::uint32_t* ifIndex, std::uint32_t* netmask) {
  if (host == Ip(192, 0, 2, 1)) {
    *ifIndex = 7;
    *netmask = Ip(255, 255, 255, 0);
    return true;
  }
  if (host == Ip(127, 0, 0, 1)) {
    *ifIndex = 1;
    *netmask = Ip(255, 0, 0, 0);
    return true;
  }
  return false;
}
// The operations below change nothing on the host. Each appends a line with its arguments, so
// comparing g_calls checks values, number and order at once.
void SetNeighbour(std::uint32_t ifIndex, std::uint32_t address, const std::uint8_t* mac) {
  g_calls.push_back("set neighbour if " + std::to_string(ifIndex) + " " + Text(address) + " " + Text(mac));
}
void DeleteNeighbour(std::uint32_t ifIndex, std::uint32_t address, const std::uint8_t* mac) {
  g_calls.push_back("delete neighbour if " + std::to_string(ifIndex) + " " + Text(address) + " " + Text(mac));
}
void AddHostRoute(std::uint32_t destination, std::uint32_t mask, std::uint32_t nextHop, std::uint32_t ifIndex) {
  g_calls.push_back("add route " + Text(destination) + " mask " + Text(mask) + " next hop " + Text(nextHop) + " if " +
                    std::to_string(ifIndex));
}
// This operation takes no interface index, which is why routes can be removed even when the
// record's local address matches no interface.
void DeleteRoutesTo(std::uint32_t destination) { g_calls.push_back("delete routes to " + Text(destination)); }

// The initialisers are positional and must follow the member order of RouteOps. SetNeighbour and
// DeleteNeighbour have the same signature, so exchanging them would still compile.
const darv::plat::RouteOps kRecording{FindInterface, SetNeighbour, DeleteNeighbour, AddHostRoute, DeleteRoutesTo};

constexpr std::uint8_t kMac[6] = {0x02, 0x00, 0x00, 0x01, 0x02, 0x03};
constexpr std::uint32_t kAll = 0xffffffffu;

// The local address selects the interface, the target address names the entries and the flags
// decide whether entries are needed at all.
DSINFO Record(std::uint32_t target, std::uint32_t local, std::uint8_t flags) {
  DSINFO r;
  std::memset(&r, 0, sizeof r);
  r.productCode = 0x00011234;
  r.modelCode = 0x0102;
  r.flags = flags;
  r.deviceAddress = target;
  r.targetAddress = target;
  r.localAddress = local;
  std::memcpy(r.macAddress, kMac, 6);
  return r;
}

// The neighbour entry comes first, then a route to that one address whose next hop is the host's
// own address.
const Calls kSetUp = {"set neighbour if 7 198.51.100.254 02:00:00:01:02:03",
                      "add route 198.51.100.254 mask 255.255.255.255 next hop 192.0.2.1 if 7"};
// The removal runs in the reverse order of the set-up: routes first, then the neighbour entry.
const Calls kTearDown = {"delete routes to 198.51.100.254", "delete neighbour if 7 198.51.100.254 02:00:00:01:02:03"};

// The first list is taken by value, so the shared constants can be joined without being changed.
Calls Join(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The recording table replaces the platform's operations for the length of one test. It must be
// taken out again in TearDown, because the setting is global and later tests would otherwise
// record instead of reaching the platform.
class RouteHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    darv::testing::SetRouteOps(&kRecording);
  }
  void TearDown() override { darv::testing::SetRouteOps(nullptr); }
};

TEST_F(RouteHelperTest, SetUpAndTearDownOfOneRecord) {
  const std::uint32_t device = Ip(198, 51, 100, 254), host = Ip(192, 0, 2, 1);
  struct Case {
    const char* name;
    DSINFO record;
    Calls setUp, tearDown;
  } cases[] = {
      {"off-subnet device", Record(device, host, 0), kSetUp, kTearDown},
      {"other flag bits, direct bit clear", Record(device, host, 0xfe), kSetUp, kTearDown},
      {"direct bit", Record(device, host, DSC_FLAG_DIRECT), {}, {}},
      {"direct bit among others", Record(device, host, 0xff), {}, {}},
      {"target 0", Record(0, host, 0), {}, {}},
      {"target 255.255.255.255", Record(kAll, host, 0), {}, {}},
      // Without the host's interface nothing is written; removing routes
      // to the device needs no interface.
      {"local address not the host's", Record(device, Ip(192, 0, 2, 9), 0), {}, {"delete routes to 198.51.100.254"}},
      {"local address 0", Record(device, 0, 0), {}, {"delete routes to 198.51.100.254"}},
      {"local address 255.255.255.255", Record(device, kAll, 0), {}, {"delete routes to 198.51.100.254"}},
      {"loopback interface",
       Record(Ip(127, 0, 9, 9), Ip(127, 0, 0, 1), 0),
       {"set neighbour if 1 127.0.9.9 02:00:00:01:02:03",
        "add route 127.0.9.9 mask 255.255.255.255 next hop 127.0.0.1 if 1"},
       {"delete routes to 127.0.9.9", "delete neighbour if 1 127.0.9.9 02:00:00:01:02:03"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    darv::RouteSetUp(c.record);
    EXPECT_EQ(g_calls, c.setUp);
    // The log is emptied between the halves, so a removal made during set-up cannot pass as part
    // of the tear-down.
    g_calls.clear();
    darv::RouteTearDown(c.record);
    EXPECT_EQ(g_calls, c.tearDown);
  }
}

// These operations check their own arguments, apart from the checks made for a whole record. An
// empty list means that the request was dropped before it reached the table.
TEST_F(RouteHelperTest, TableOperationsRefuseWhatCannotBeAnEntry) {
  const std::uint32_t device = Ip(198, 51, 100, 254), host = Ip(192, 0, 2, 1);
  const std::uint32_t net = Ip(198, 51, 100, 0), mask24 = Ip(255, 255, 255, 0);
  struct Case {
    const char* name;
    std::function<void()> run;
    Calls calls;
  } cases[] = {
      {"next hop off the interface's subnet", [&] { darv::AddHostRoute(device, kAll, Ip(203, 0, 113, 5), host); }, {}},
      {"next hop on the subnet",
       [&] { darv::AddHostRoute(device, kAll, Ip(192, 0, 2, 20), host); },
       {"add route 198.51.100.254 mask 255.255.255.255 next hop 192.0.2.20 if 7"}},
      {"destination with bits outside the mask", [&] { darv::AddHostRoute(device, mask24, host, host); }, {}},
      {"network route",
       [&] { darv::AddHostRoute(net, mask24, host, host); },
       {"add route 198.51.100.0 mask 255.255.255.0 next hop 192.0.2.1 if 7"}},
      {"route to 0", [&] { darv::AddHostRoute(0, kAll, host, host); }, {}},
      {"route to 255.255.255.255", [&] { darv::AddHostRoute(kAll, kAll, host, host); }, {}},
      {"next hop 0", [&] { darv::AddHostRoute(device, kAll, 0, host); }, {}},
      {"next hop 255.255.255.255", [&] { darv::AddHostRoute(device, kAll, kAll, host); }, {}},
      {"host address 255.255.255.255", [&] { darv::AddHostRoute(device, kAll, host, kAll); }, {}},
      {"remove routes to 0", [&] { darv::DeleteHostRoutes(0); }, {}},
      {"remove routes to 255.255.255.255", [&] { darv::DeleteHostRoutes(kAll); }, {}},
      {"ARP entry for 0", [&] { darv::AddArpEntry(0, kMac, host); }, {}},
      {"ARP entry for 255.255.255.255", [&] { darv::AddArpEntry(kAll, kMac, host); }, {}},
      {"remove ARP entry for 0", [&] { darv::DeleteArpEntry(0, host, kMac); }, {}},
      {"remove ARP entry for 255.255.255.255", [&] { darv::DeleteArpEntry(kAll, host, kMac); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    c.run();
    EXPECT_EQ(g_calls, c.calls);
  }
}

// The constructor writes the entries and the destructor removes them, so leaving the block by any
// path cleans up.
TEST_F(RouteHelperTest, ScopeTearsDownWhatItSetUp) {
  DSINFO record = Record(Ip(198, 51, 100, 254), Ip(192, 0, 2, 1), 0);
  {
    darv::RouteScope scope(record);
    EXPECT_EQ(g_calls, kSetUp);
    // A record changed during the exchange does not change what is removed.
    record.targetAddress = Ip(198, 51, 100, 253);
    // Read afresh, this flag would make the tear-down do nothing and leave the entries behind. The
    // scope must therefore work from what it was given at the start.
    record.flags = DSC_FLAG_DIRECT;
  }
  EXPECT_EQ(g_calls, Join(kSetUp, kTearDown));
}

// A query through the library: the entries exist while it waits for the
// reply and are gone when it returns, whatever ended it.
Calls g_whileWaiting;
int g_progressCalls = 0;
bool g_abort = false;

// Copies the log at the first call only, which catches the tables as they stand during the wait.
// Returning 0 asks the library to abort; the query then ends with DSC_EABORT.
int DARV_CALL Progress(int, int, int, int) {
  if (g_progressCalls++ == 0) g_whileWaiting = g_calls;
  return g_abort ? 0 : 1;
}

TEST_F(RouteHelperTest, QueryRunsBetweenSetUpAndTearDown) {
  // Loopback, where nothing answers; the recording table gives it the
  // off-subnet interface.
  const std::uint32_t device = Ip(127, 0, 9, 9), host = Ip(192, 0, 2, 1);
  const Calls setUp = {"set neighbour if 7 127.0.9.9 02:00:00:01:02:03",
                       "add route 127.0.9.9 mask 255.255.255.255 next hop 192.0.2.1 if 7"};
  const Calls tearDown = {"delete routes to 127.0.9.9", "delete neighbour if 7 127.0.9.9 02:00:00:01:02:03"};
  struct Case {
    const char* name;
    std::uint8_t flags;
    bool abort;
    int result;
    Calls whileWaiting, calls;
  } cases[] = {
      {"direct bit clear, time-out", 0, false, DSC_ETIMEOUT, setUp, Join(setUp, tearDown)},
      {"direct bit clear, aborted", 0, true, DSC_EABORT, setUp, Join(setUp, tearDown)},
      {"direct bit set, time-out", DSC_FLAG_DIRECT, false, DSC_ETIMEOUT, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DSINFO record = Record(device, host, c.flags);
    int handle = -1;
    ASSERT_EQ(dsc_Attach(&record, &handle), DSC_OK);
    // A short time-out with one retry keeps the unanswered query brief.
    ASSERT_EQ(dsc_LibSetTimeout(handle, 20, 1), DSC_OK);
    ASSERT_EQ(dsc_LibSetProc(handle, &Progress, 0), DSC_OK);
    // Emptied after the attach and the option calls, so that the log covers the query alone.
    g_calls.clear();
    // A placeholder that no operation can produce. The direct case expects an empty list while
    // waiting, and without the placeholder a ProgressProc that was not called at all would look
    // the same.
    g_whileWaiting = {"never waited"};
    g_progressCalls = 0;
    g_abort = c.abort;
    EXPECT_EQ(dsc_Locate(handle, 0), c.result);
    EXPECT_EQ(g_whileWaiting, c.whileWaiting);
    // Both the time-out and the abort must end with the full tear-down; an early return that
    // skipped it would leave the second half out of the log.
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(dsc_Detach(handle), DSC_OK);
  }
}

// The login connection: entries around the connect and around each
// command, held while a command waits for its reply, and around the close
// that logs out; none while the connection is idle.
TEST_F(RouteHelperTest, LoginCommandsAndLogoutRunBetweenSetUpAndTearDown) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, darvtest::WithPassword("secret"));
  // The record must have the direct bit clear, or no entries would be written and the lists below
  // would be empty.
  DSINFO record = darvtest::RecordFor(id, false);
  record.localAddress = Ip(192, 0, 2, 1);  // the recording table's interface 7
  // The expected lines are built from the identity, since its address and MAC are not fixed in
  // this test.
  const std::string target = Text(id.address);
  const Calls setUp = {"set neighbour if 7 " + target + " " + Text(id.mac),
                       "add route " + target + " mask 255.255.255.255 next hop 192.0.2.1 if 7"};
  const Calls tearDown = {"delete routes to " + target, "delete neighbour if 7 " + target + " " + Text(id.mac)};
  // One complete round, set-up followed by tear-down. A list with several rounds shows that the
  // entries were removed in between, not held from the first step to the last.
  const Calls around = Join(setUp, tearDown);
  // The restart's reply comes late, so the ProgressProc sees the tables
  // while the command waits.
  darvsim::Behaviour late;
  late.delayMs = 80;
  device->SetConfig(2, late);
  darvtest::Handle h(record, 30, 8);
  ASSERT_EQ(dsc_LibSetProc(h, &Progress, 0), DSC_OK);
  // The rows form one sequence on one handle: each depends on the connection the rows before it
  // left, so they cannot be reordered. The first and last ones, without a connection, must fail
  // before touching the tables.
  struct Case {
    const char* name;
    std::function<int()> run;
    int result;
    Calls calls;
    bool waits;  // the ProgressProc runs while a reply is awaited
  } cases[] = {
      {"restart before the login", [&] { return dsc_Restart(h); }, DSC_ENOLOGIN, {}, false},
      // Connect, challenge, credential.
      {"login", [&] { return dsc_Login(h, "secret"); }, DSC_OK, Join(around, Join(around, around)), false},
      {"restart", [&] { return dsc_Restart(h); }, DSC_OK, around, true},
      {"save and restart", [&] { return dsc_SaveAndRestart(h); }, DSC_OK, around, true},
      {"logout", [&] { return dsc_Logout(h); }, DSC_OK, around, false},
      {"logout again", [&] { return dsc_Logout(h); }, DSC_ENOLOGIN, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    g_whileWaiting = {"never waited"};
    g_progressCalls = 0;
    g_abort = false;
    EXPECT_EQ(c.run(), c.result);
    EXPECT_EQ(g_calls, c.calls);
    // The snapshot is checked just for the two delayed commands. It must equal the set-up alone,
    // which shows that the entries were present and not yet removed while the reply was pending.
    if (c.waits) {
      EXPECT_EQ(g_whileWaiting, setUp);
    }
  }
  // The device saw 2 from the plain restart and then 0 from the one that saves. The restart
  // attempted before the login adds no entry.
  EXPECT_EQ(device->RestartModes(), (std::vector<int>{2, 0}));
  // The close is waited for, up to a second, because the device notices it some time after
  // dsc_Logout has returned.
  EXPECT_TRUE(device->WaitClosed(1, 1000));
}

// The platform's own table, read only: every host has its loopback
// interface.
TEST(SystemRouteOps, FindsTheLoopbackInterfaceAndNoOther) {
  // The lookup is the one operation called here, so the test changes nothing on the machine that
  // runs it.
  const darv::plat::RouteOps& ops = darv::plat::SystemRouteOps();
  std::uint32_t ifIndex = 0, netmask = 0;
  ASSERT_TRUE(ops.findInterface(Ip(127, 0, 0, 1), &ifIndex, &netmask));
  // Interface indexes start at 1, so 0 would mean that the output was not filled in.
  EXPECT_NE(ifIndex, 0u);
  EXPECT_EQ(netmask, Ip(255, 0, 0, 0));
  EXPECT_FALSE(ops.findInterface(Ip(192, 0, 2, 1), &ifIndex, &netmask));
  EXPECT_FALSE(ops.findInterface(0, &ifIndex, &netmask));
}

}  // namespace
