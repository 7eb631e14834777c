// Packet loss and a vanishing device, in three named network namespaces:
// the host (192.0.2.1/24 on vh), a wire (a bridge joining vh's and vd's
// peers) and the device (vd, with 192.0.2.2/24 and the off-subnet address
// 198.51.100.254/24). nftables in the device namespace drops a share of the
// UDP port 4800 traffic each way; queries to the off-subnet address (each
// with its temporary host route and ARP entry) then succeed as often as the
// retry count predicts. A device whose namespace goes away in the middle of
// a query makes it time out. The host's route and neighbour tables are as
// they were after every outcome.
//
// Its own main: the library reads the host's addresses when it starts, so
// the process enters the host namespace first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
using darvtest::Sh;

constexpr const char* kHostAddress = "192.0.2.1";
constexpr const char* kNearAddress = "192.0.2.2";
constexpr const char* kFarAddress = "198.51.100.254";
constexpr std::uint8_t kDeviceMac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x02};
constexpr const char* kDeviceMacText = "02:00:5e:10:00:02";

// The host, wire and device namespaces of this run.
class Network : public darvtest::Namespaces {
 public:
  Network() : Namespaces("darv-l", "hwd") {}
  const std::string& wire() const { return name(1); }
  const std::string& device() const { return name(2); }

  std::vector<std::string> Steps() const {
    const std::string h = "ip -n " + host() + " ", w = "ip -n " + wire() + " ", d = "ip -n " + device() + " ";
    const std::string quiet = " sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1";
    return {
        "ip netns exec " + host() + quiet + " net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0",
        "ip netns exec " + wire() + quiet,
        "ip netns exec " + device() + quiet,
        h + "link set lo up",
        d + "link set lo up",
        w + "link add bridge0 type bridge",
        w + "link add wh type veth peer name vh netns " + host(),
        w + "link add wd type veth peer name vd netns " + device(),
        w + "link set wh master bridge0",
        w + "link set wd master bridge0",
        w + "link set bridge0 up",
        w + "link set wh up",
        w + "link set wd up",
        d + "link set vd address " + kDeviceMacText,
        h + "addr add " + kHostAddress + "/24 dev vh",
        d + "addr add " + kNearAddress + "/24 dev vd",
        d + "addr add " + kFarAddress + "/24 dev vd",
        h + "link set vh up",
        d + "link set vd up",
    };
  }

  // Drops `percent` % of UDP port 4800 datagrams each way in the device
  // namespace (0 removes the rules).
  bool Loss(int percent) const {
    const std::string nft = "ip netns exec " + device() + " nft ";
    Sh(nft + "delete table inet darvloss");
    if (percent == 0) return true;
    const std::string p = std::to_string(percent);
    return Sh(nft + "add table inet darvloss") == 0 &&
           Sh(nft + "'add chain inet darvloss in { type filter hook input priority 0; }'") == 0 &&
           Sh(nft + "'add chain inet darvloss out { type filter hook output priority 0; }'") == 0 &&
           Sh(nft + "add rule inet darvloss in udp dport 4800 numgen random mod 100 '<' " + p + " drop") == 0 &&
           Sh(nft + "add rule inet darvloss out udp sport 4800 numgen random mod 100 '<' " + p + " drop") == 0;
  }

  // Removes the device namespace: with nothing left in it, the kernel
  // takes its interfaces down with it.
  void DropDevice() { Drop(2); }
};

Network* g_network = nullptr;
std::string g_skip;

std::uint32_t Ip(const char* dotted) { return darvsim::Ip(dotted); }

DSINFO FarRecord() {
  DSINFO r;
  std::memset(&r, 0, sizeof r);
  darvsim::Identity id;
  r.productCode = id.productCode;
  r.modelCode = id.modelCode;
  r.deviceAddress = r.targetAddress = Ip(kFarAddress);
  r.localAddress = Ip(kHostAddress);
  std::memcpy(r.macAddress, kDeviceMac, 6);
  return r;  // direct bit clear: the temporary entries around every query
}

class LossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_network == nullptr) GTEST_SKIP() << g_skip;
    darvsim::Identity identity;
    identity.address = Ip(kFarAddress);
    std::memcpy(identity.mac, kDeviceMac, 6);
    darvsim::Options options;
    options.answerBroadcast = false;
    options.listenConfig = false;
    device_ = std::make_unique<darvsim::Device>(identity, options);
    bool started = false;
    std::thread([&] { started = darvtest::Namespaces::Enter(g_network->device()) && device_->Start(); }).join();
    ASSERT_TRUE(started) << device_->Error();
    before_ = g_network->Tables();
    DSINFO r = FarRecord();
    ASSERT_EQ(dsc_Attach(&r, &handle_), DSC_OK);
  }
  void TearDown() override {
    if (handle_ >= 0) dsc_Detach(handle_);
    if (device_) device_->Stop();
    if (g_network != nullptr) g_network->Loss(0);
  }

  std::unique_ptr<darvsim::Device> device_;
  int handle_ = -1;
  Lines before_;
};

struct LossCase {
  int percent;  // dropped each way
  int retries;  // attempts allowed
  int queries;
};

// Each attempt gets through when neither its request nor its reply is
// dropped; a query succeeds unless every attempt fails.
double Predicted(const LossCase& c) {
  const double through = (1 - c.percent / 100.0) * (1 - c.percent / 100.0);
  return 1 - std::pow(1 - through, c.retries);
}

TEST_F(LossTest, QueriesSucceedAsTheRetryCountPredicts) {
  const LossCase cases[] = {{30, 1, 300}, {30, 3, 300}, {30, 5, 200}};
  for (const LossCase& c : cases) {
    ASSERT_TRUE(g_network->Loss(c.percent));
    // Generous against a loaded machine: a drop costs a whole wait, a late
    // reply is no loss and must not count as one.
    ASSERT_EQ(dsc_LibSetTimeout(handle_, 50, c.retries), DSC_OK);
    int ok = 0, timedOut = 0, other = 0;
    for (int i = 0; i < c.queries; ++i) {
      const int r = dsc_Locate(handle_, i);
      if (r == DSC_OK) {
        ++ok;
      } else if (r == DSC_ETIMEOUT) {
        ++timedOut;
      } else {
        ++other;
      }
    }
    const double p = Predicted(c);
    const double measured = static_cast<double>(ok) / c.queries;
    // Four standard deviations of the binomial count: a real departure
    // from the prediction shows, chance almost never does.
    const double margin = 4 * std::sqrt(p * (1 - p) / c.queries);
    std::printf("loss: %d%% each way, %d attempts: %d of %d queries succeeded (%.1f%%), predicted %.1f%% +- %.1f\n",
                c.percent, c.retries, ok, c.queries, 100 * measured, 100 * p, 100 * margin);
    EXPECT_EQ(other, 0) << "only success or time-out";
    EXPECT_EQ(ok + timedOut, c.queries);
    EXPECT_NEAR(measured, p, margin) << c.percent << "% loss, " << c.retries << " attempts";
    EXPECT_EQ(g_network->Tables(), before_);
  }
}

// The device's namespace goes away while the query waits for its reply.
int DARV_CALL DropDeviceOnce(int, int, int, int) {
  static bool dropped = false;
  if (!dropped) {
    dropped = true;
    g_network->DropDevice();
  }
  return 1;
}

TEST_F(LossTest, DeviceGoneMidQueryTimesOutAndLeavesTheTables) {
  ASSERT_EQ(dsc_LibSetTimeout(handle_, 100, 3), DSC_OK);
  ASSERT_EQ(dsc_Locate(handle_, 1), DSC_OK);
  EXPECT_EQ(g_network->Tables(), before_);
  device_->Stop();  // its sockets would keep the namespace alive
  ASSERT_EQ(dsc_LibSetProc(handle_, &DropDeviceOnce, 0), DSC_OK);
  EXPECT_EQ(dsc_Locate(handle_, 2), DSC_ETIMEOUT);
  EXPECT_EQ(g_network->Tables(), before_);
  // And again, with nothing on the other end at all.
  EXPECT_EQ(dsc_Locate(handle_, 3), DSC_ETIMEOUT);
  EXPECT_EQ(g_network->Tables(), before_);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Network network;
  if (!darvtest::StartInHost(network, network.Steps(), &g_skip, "nft")) return 2;
  if (g_skip.empty()) g_network = &network;
  int rc = RUN_ALL_TESTS();
  if (g_network != nullptr) darv::LibraryUnload();
  g_network = nullptr;
  return rc;
}
