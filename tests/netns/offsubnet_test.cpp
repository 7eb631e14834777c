// A device on a subnet the host is not on. Two named network namespaces
// joined by a veth pair: the host (192.0.2.1/24, default route through a
// gateway that does not exist, as a host whose router knows nothing of the
// device) and the device (198.51.100.254/24, default route out of its
// veth so it can answer). A broadcast search finds the device; unicast
// queries, the login connection and its commands reach it only through the
// temporary host route and ARP entry, and leave the host's tables as they
// found them.
//
// Its own main: the library reads the host's addresses when it starts, so
// the process enters the host namespace first.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "darv.h"
#include "netns/namespaces.h"
#include "sim/sim.h"

namespace {

using darvtest::Lines;

constexpr const char* kHostAddress = "192.0.2.1";
constexpr const char* kDeviceAddress = "198.51.100.254";
constexpr std::uint8_t kDeviceMac[6] = {0x02, 0x00, 0x00, 0x4d, 0x00, 0x01};
constexpr const char* kDeviceMacText = "02:00:00:4d:00:01";

// The host and the device namespace of this run.
class Network : public darvtest::Namespaces {
 public:
  Network() : Namespaces("darv-", "hd") {}
  const std::string& device() const { return name(1); }

  std::vector<std::string> Steps() const {
    const std::string h = "ip -n " + host() + " ", d = "ip -n " + device() + " ";
    // IPv6 off before the veth pair exists: no link-local routes appear
    // while a test compares tables. rp_filter off as on a plain host: the
    // device's replies come from an address the host has no route to.
    return {
        "ip netns exec " + host() +
            " sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1"
            " net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0",
        "ip netns exec " + device() +
            " sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1",
        h + "link set lo up",
        d + "link set lo up",
        h + "link add vh type veth peer name vd netns " + device(),
        d + "link set vd address " + kDeviceMacText,
        h + "addr add " + kHostAddress + "/24 dev vh",
        d + "addr add " + kDeviceAddress + "/24 dev vd",
        h + "link set vh up",
        d + "link set vd up",
        h + "route add default via 192.0.2.254 dev vh",
        d + "route add default dev vd",
    };
  }
};

Network* g_network = nullptr;
std::string g_skip;

// The temporary entries as the host's tables show them.
const std::string kNeighbourEntry =
    std::string("neigh ") + kDeviceAddress + " dev vh lladdr " + kDeviceMacText + " PERMANENT";
const std::string kRouteEntry =
    std::string("route ") + kDeviceAddress + " dev vh proto static scope link src " + kHostAddress + " metric 20";

bool Has(const Lines& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

std::uint32_t Ip(const char* dotted) { return darvsim::Ip(dotted); }

// Search results.
std::vector<DSINFO> g_found;
int DARV_CALL OnFound(DSINFO* record) {
  if (record != nullptr && g_found.size() < 16) g_found.push_back(*record);
  return 1;
}

// The host's tables at the first ProgressProc call of a query, that is
// while it waits for its first reply.
Lines g_whileWaiting;
bool g_waited = false;
int DARV_CALL OnProgress(int, int, int, int) {
  if (!g_waited) {
    g_waited = true;
    g_whileWaiting = g_network->Tables();
  }
  return 1;
}

class OffSubnetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_network == nullptr) GTEST_SKIP() << g_skip;
    darvsim::Identity identity;
    identity.address = Ip(kDeviceAddress);
    std::memcpy(identity.mac, kDeviceMac, 6);
    device_ = std::make_unique<darvsim::Device>(identity);
    // The device's sockets are made in its namespace, on a thread of its own.
    bool started = false;
    std::thread([&] { started = darvtest::Namespaces::Enter(g_network->device()) && device_->Start(); }).join();
    ASSERT_TRUE(started) << "device did not start in " << g_network->device() << ": " << device_->Error();
    dsc_SetSearchOpt(300, 2);
    before_ = g_network->Tables();
  }
  void TearDown() override {
    if (handle_ >= 0) dsc_Detach(handle_);
    if (device_) device_->Stop();
  }

  // Searches, expects exactly our device, attaches it.
  void FindAndAttach() {
    g_found.clear();
    ASSERT_EQ(dsc_EnumSearch(0, &OnFound), DSC_OK);
    ASSERT_EQ(g_found.size(), 1u);
    const DSINFO& r = g_found[0];
    EXPECT_EQ(r.flags & DSC_FLAG_DIRECT, 0);
    EXPECT_EQ(r.targetAddress, Ip(kDeviceAddress));
    EXPECT_EQ(r.localAddress, Ip(kHostAddress));
    EXPECT_EQ(std::memcmp(r.macAddress, kDeviceMac, 6), 0);
    // The search itself writes nothing.
    EXPECT_EQ(g_network->Tables(), before_);
    ASSERT_EQ(dsc_Attach(&r, &handle_), DSC_OK);
    ASSERT_EQ(dsc_LibSetTimeout(handle_, 300, 2), DSC_OK);
    ASSERT_EQ(dsc_LibSetProc(handle_, &OnProgress, 0), DSC_OK);
    record_ = r;
  }

  // Runs dsc_Locate and checks its result, the tables while it waited and
  // the tables after it.
  void Locate(int result, bool entriesWhileWaiting) {
    g_waited = false;
    g_whileWaiting.clear();
    device_->ClearLogs();
    EXPECT_EQ(dsc_Locate(handle_, 0x1234), result);
    ASSERT_TRUE(g_waited);
    EXPECT_EQ(Has(g_whileWaiting, kNeighbourEntry), entriesWhileWaiting);
    EXPECT_EQ(Has(g_whileWaiting, kRouteEntry), entriesWhileWaiting);
    EXPECT_EQ(g_network->Tables(), before_);
  }

  std::unique_ptr<darvsim::Device> device_;
  int handle_ = -1;
  DSINFO record_{};
  Lines before_;
};

TEST_F(OffSubnetTest, QueryReachesTheDeviceThroughTheTemporaryEntries) {
  ASSERT_NO_FATAL_FAILURE(FindAndAttach());
  ASSERT_NO_FATAL_FAILURE(Locate(DSC_OK, true));
  EXPECT_EQ(device_->QueryLog().size(), 1u);
  Locate(DSC_OK, true);
}

TEST_F(OffSubnetTest, WithTheDirectBitTheQueryGoesToTheGatewayAndTimesOut) {
  ASSERT_NO_FATAL_FAILURE(FindAndAttach());
  DSINFO direct = record_;
  direct.flags |= DSC_FLAG_DIRECT;
  ASSERT_EQ(dsc_UpdateDSINFO(handle_, &direct), DSC_OK);
  Locate(DSC_ETIMEOUT, false);
  EXPECT_TRUE(device_->QueryLog().empty());
  // The same record without the bit reaches it again.
  ASSERT_EQ(dsc_UpdateDSINFO(handle_, &record_), DSC_OK);
  Locate(DSC_OK, true);
}

TEST_F(OffSubnetTest, AQueryThatTimesOutLeavesTheTablesAsTheyWere) {
  ASSERT_NO_FATAL_FAILURE(FindAndAttach());
  darvsim::Behaviour silent;
  silent.action = darvsim::Action::kSilent;
  device_->SetQuery(2, silent);
  Locate(DSC_ETIMEOUT, true);
  // Both sends arrived: the entries held for the whole exchange.
  EXPECT_EQ(device_->QueryLog().size(), 2u);
}

// Each step of the login connection opens the entries around itself: the
// connect, each command (they are there while it waits for its reply) and
// the close; none is left while the connection is idle or after it.
TEST_F(OffSubnetTest, LoginRestartAndLogoutReachTheDeviceThroughTheTemporaryEntries) {
  ASSERT_NO_FATAL_FAILURE(FindAndAttach());
  ASSERT_EQ(dsc_Login(handle_, ""), DSC_OK);
  EXPECT_TRUE(device_->LoggedIn());
  EXPECT_EQ(g_network->Tables(), before_);

  // Answered after the first wait, so the ProgressProc sees the tables.
  darvsim::Behaviour late;
  late.delayMs = 450;
  device_->SetConfig(2, late);
  g_waited = false;
  g_whileWaiting.clear();
  EXPECT_EQ(dsc_Restart(handle_), DSC_OK);
  ASSERT_TRUE(g_waited);
  EXPECT_TRUE(Has(g_whileWaiting, kNeighbourEntry));
  EXPECT_TRUE(Has(g_whileWaiting, kRouteEntry));
  EXPECT_EQ(g_network->Tables(), before_);
  EXPECT_EQ(device_->RestartModes(), (std::vector<int>{2}));

  // The device sees the close only if it reaches it.
  EXPECT_EQ(dsc_Logout(handle_), DSC_OK);
  EXPECT_TRUE(device_->WaitClosed(1, 2000));
  EXPECT_EQ(g_network->Tables(), before_);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Network network;
  if (!darvtest::StartInHost(network, network.Steps(), &g_skip)) return 2;
  if (g_skip.empty()) g_network = &network;
  int rc = RUN_ALL_TESTS();
  if (g_network != nullptr) darv::LibraryUnload();
  g_network = nullptr;
  return rc;
}
