// The Linux table backend against the kernel: a veth pair in the suite's
// own network namespace, the backend called directly, the tables read back
// with ip(8).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "netns/own_namespace.h"
#include "netns/shell.h"
#include "platform/platform.h"

namespace {

using darvtest::Lines;
using darvtest::Sh;

std::uint32_t Ip(const char* dotted) {
  in_addr a{};
  return inet_pton(AF_INET, dotted, &a) == 1 ? a.s_addr : 0;
}

const darv::plat::RouteOps& Ops() { return darv::plat::SystemRouteOps(); }

// ip(8) lists entries in table order; a test only cares what is there.
Lines Run(const std::string& command) {
  Lines lines = darvtest::Run(command);
  std::sort(lines.begin(), lines.end());
  return lines;
}

Lines Routes() { return Run("ip route show table all"); }
Lines Neighbours() { return Run("ip neigh show"); }

Lines With(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  std::sort(lines.begin(), lines.end());
  return lines;
}

constexpr std::uint8_t kMac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
constexpr std::uint8_t kOtherMac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x02};
constexpr std::uint32_t kAll = 0xffffffffu;

// dv0 (192.0.2.1/24, the host side) and its peer dv1, both up, IPv6 off so
// the kernel adds no link-local routes of its own while a test runs.
class RouteTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!darvtest::MachineRoot()) GTEST_SKIP() << "needs root: creates a veth pair and writes the namespace's tables";
    ASSERT_TRUE(darvtest::InOwnNetworkNamespace()) << "refusing to change the machine's own tables";
    owned_ = true;
    Clean();
    Sh("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1");
    if (Sh("ip link add dv0 type veth peer name dv1") != 0) GTEST_SKIP() << "cannot create a veth pair here";
    ASSERT_EQ(Sh("ip addr add 192.0.2.1/24 dev dv0 && ip link set dv0 up && ip link set dv1 up"), 0);
    dv0_ = if_nametoindex("dv0");
    dv1_ = if_nametoindex("dv1");
    ASSERT_NE(dv0_, 0u);
    routes_ = Routes();
    neighbours_ = Neighbours();
  }
  void TearDown() override {
    if (owned_) Clean();
  }
  // Also what outlives the veth pair: routes without a device.
  static void Clean() { Sh("ip link del dv0; ip route flush table main; ip route flush table 100"); }

  bool owned_ = false;  // the namespace is ours to change
  std::uint32_t dv0_ = 0, dv1_ = 0;
  Lines routes_, neighbours_;
};

TEST_F(RouteTableTest, FindsTheInterfaceOfAnAddress) {
  ASSERT_EQ(Sh("ip addr add 198.51.100.1/25 dev dv0 && ip addr add 203.0.113.5/30 dev dv1 && "
               "ip addr add 203.0.113.9/32 dev dv1 && ip addr add 203.0.113.17 peer 203.0.113.18/32 dev dv1"),
            0);
  struct Case {
    const char* host;
    bool found;
    const char* interface;
    const char* netmask;
  } cases[] = {
      {"192.0.2.1", true, "dv0", "255.255.255.0"},
      {"198.51.100.1", true, "dv0", "255.255.255.128"},  // second address, own prefix
      {"203.0.113.5", true, "dv1", "255.255.255.252"},
      {"203.0.113.9", true, "dv1", "255.255.255.255"},
      {"203.0.113.17", true, "dv1", "255.255.255.255"},  // point-to-point: our end
      {"203.0.113.18", false, "", ""},                   // ... not the peer's
      {"127.0.0.1", true, "lo", "255.0.0.0"},
      {"192.0.2.2", false, "", ""},  // on the subnet, not the host's
      {"0.0.0.0", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::uint32_t ifIndex = 0, netmask = 0;
    ASSERT_EQ(Ops().findInterface(Ip(c.host), &ifIndex, &netmask), c.found);
    if (!c.found) continue;
    EXPECT_EQ(ifIndex, if_nametoindex(c.interface));
    EXPECT_EQ(netmask, Ip(c.netmask));
  }
}

TEST_F(RouteTableTest, WritesAndRemovesAPermanentNeighbour) {
  const Lines entry = {"198.51.100.254 dev dv0 lladdr 02:00:5e:10:00:01 PERMANENT"};
  Ops().setNeighbour(dv0_, Ip("198.51.100.254"), kMac);
  EXPECT_EQ(Neighbours(), With(neighbours_, entry));
  // Written again: still one entry.
  Ops().setNeighbour(dv0_, Ip("198.51.100.254"), kMac);
  EXPECT_EQ(Neighbours(), With(neighbours_, entry));
  Ops().deleteNeighbour(dv0_, Ip("198.51.100.254"), kMac);
  EXPECT_EQ(Neighbours(), neighbours_);
  EXPECT_EQ(Routes(), routes_);
}

TEST_F(RouteTableTest, ReplacesAnEntryTheKernelHadLearnt) {
  ASSERT_EQ(Sh("ip neigh add 198.51.100.254 lladdr 02:00:5e:10:00:02 dev dv0 nud stale"), 0);
  Ops().setNeighbour(dv0_, Ip("198.51.100.254"), kMac);
  EXPECT_EQ(Neighbours(), With(neighbours_, {"198.51.100.254 dev dv0 lladdr 02:00:5e:10:00:01 PERMANENT"}));
  Ops().setNeighbour(dv0_, Ip("198.51.100.254"), kOtherMac);
  EXPECT_EQ(Neighbours(), With(neighbours_, {"198.51.100.254 dev dv0 lladdr 02:00:5e:10:00:02 PERMANENT"}));
  Ops().deleteNeighbour(dv0_, Ip("198.51.100.254"), kOtherMac);
  EXPECT_EQ(Neighbours(), neighbours_);
}

TEST_F(RouteTableTest, NeighbourOperationsStayOnTheirInterface) {
  ASSERT_EQ(Sh("ip neigh add 198.51.100.254 lladdr 02:00:5e:10:00:02 dev dv1 nud permanent"), 0);
  const Lines other = {"198.51.100.254 dev dv1 lladdr 02:00:5e:10:00:02 PERMANENT"};
  Ops().setNeighbour(dv0_, Ip("198.51.100.254"), kMac);
  Ops().deleteNeighbour(dv0_, Ip("198.51.100.254"), kMac);
  EXPECT_EQ(Neighbours(), With(neighbours_, other));
}

TEST_F(RouteTableTest, WritesADirectRouteAndRemovesIt) {
  struct Case {
    const char* destination;
    const char* mask;
    Lines added;
    const char* prefix;  // to remove it again
  } cases[] = {
      {"198.51.100.254",
       "255.255.255.255",
       {"198.51.100.254 dev dv0 proto static scope link src 192.0.2.1 metric 20"},
       "198.51.100.254/32"},
      {"198.51.100.0",
       "255.255.255.0",
       {"198.51.100.0/24 dev dv0 proto static scope link src 192.0.2.1 metric 20"},
       "198.51.100.0/24"},
      {"198.51.100.254", "255.0.255.255", {}, nullptr},  // no prefix length says that
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.destination) + "/" + c.mask);
    Ops().addHostRoute(Ip(c.destination), Ip(c.mask), Ip("192.0.2.1"), dv0_);
    EXPECT_EQ(Routes(), With(routes_, c.added));
    // Written again: replaced, not doubled.
    Ops().addHostRoute(Ip(c.destination), Ip(c.mask), Ip("192.0.2.1"), dv0_);
    EXPECT_EQ(Routes(), With(routes_, c.added));
    EXPECT_EQ(Neighbours(), neighbours_);
    if (c.prefix != nullptr) {
      ASSERT_EQ(Sh(std::string("ip route del ") + c.prefix + " metric 20"), 0);
    }
  }
  Ops().addHostRoute(Ip("198.51.100.254"), kAll, Ip("192.0.2.1"), dv0_);
  Ops().deleteRoutesTo(Ip("198.51.100.254"));
  EXPECT_EQ(Routes(), routes_);
}

TEST_F(RouteTableTest, RemovesEveryMainTableRouteToTheAddressAndNothingElse) {
  Ops().addHostRoute(Ip("198.51.100.254"), kAll, Ip("192.0.2.1"), dv0_);
  // Other routes to the same address, then look-alikes that must stay.
  ASSERT_EQ(Sh("ip route add 198.51.100.254 via 192.0.2.2 metric 30 && "
               "ip route add 198.51.100.254 dev dv1 proto boot metric 40 && "
               "ip route add 198.51.100.254 tos 0x10 dev dv0 metric 45 && "
               "ip route add unreachable 198.51.100.254 metric 50"),
            0);
  ASSERT_EQ(Sh("ip route add 198.51.100.0/24 dev dv0 && ip route add 198.51.100.253 dev dv0 && "
               "ip route add 198.51.100.254 dev dv0 table 100 && ip route add 203.0.113.64/26 dev dv0"),
            0);
  const Lines stay = {"203.0.113.64/26 dev dv0 scope link", "198.51.100.0/24 dev dv0 scope link",
                      "198.51.100.253 dev dv0 scope link", "198.51.100.254 dev dv0 table 100 scope link"};
  Ops().deleteRoutesTo(Ip("198.51.100.254"));
  EXPECT_EQ(Routes(), With(routes_, stay));
  // The host's own address: its local table route is not the main table's.
  Ops().deleteRoutesTo(Ip("192.0.2.1"));
  EXPECT_EQ(Routes(), With(routes_, stay));
  // A /32 whose address is also a network's: only the host route goes.
  ASSERT_EQ(Sh("ip route add 203.0.113.64/32 dev dv0"), 0);
  Ops().deleteRoutesTo(Ip("203.0.113.64"));
  EXPECT_EQ(Routes(), With(routes_, stay));
  EXPECT_EQ(Neighbours(), neighbours_);
}

TEST_F(RouteTableTest, RemovesMoreRoutesThanOneDumpCollects) {
  std::string add = "true";
  for (int metric = 100; metric < 170; ++metric) {
    add += " && ip route add 198.51.100.254 dev dv0 metric " + std::to_string(metric);
  }
  ASSERT_EQ(Sh(add), 0);
  ASSERT_EQ(Routes().size(), routes_.size() + 70);
  Ops().deleteRoutesTo(Ip("198.51.100.254"));
  EXPECT_EQ(Routes(), routes_);
}

}  // namespace
