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
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "core/state.h"
#include "darv.h"
#include "netns/own_namespace.h"
#include "netns/shell.h"
#include "sim/sim.h"

namespace {

using darvtest::Lines;

constexpr const char* kNetnsDir = "/run/netns";
constexpr const char* kHostAddress = "192.0.2.1";
constexpr const char* kDeviceAddress = "198.51.100.254";
constexpr std::uint8_t kDeviceMac[6] = {0x02, 0x00, 0x00, 0x4d, 0x00, 0x01};
constexpr const char* kDeviceMacText = "02:00:00:4d:00:01";

using darvtest::Run;
using darvtest::Sh;

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Names of this run's namespaces, kept in static storage for the signal
// handler.
char g_names[2][32];

// What `ip netns del` does, with nothing but system calls, so a signal
// handler can do it.
void Forget(const char* name) {
  char path[128];  // room for any name the compiler can imagine here
  std::snprintf(path, sizeof path, "%s/%.31s", kNetnsDir, name);  // names fit g_names
  umount2(path, MNT_DETACH);
  unlink(path);
}

extern "C" void ForgetOurs() {
  for (const char* name : g_names) {
    if (name[0] != '\0') Forget(name);
  }
}

extern "C" void OnSignal(int signal) {
  ForgetOurs();
  _exit(128 + signal);
}

// Namespaces of earlier runs that were killed before they could clean up.
void ForgetAbandoned() {
  DIR* dir = opendir(kNetnsDir);
  if (dir == nullptr) return;
  for (dirent* e = readdir(dir); e != nullptr; e = readdir(dir)) {
    unsigned pid = 0;
    char kind = 0;
    int used = 0;
    if (std::sscanf(e->d_name, "darv-%c-%u%n", &kind, &pid, &used) != 2 || e->d_name[used] != '\0') continue;
    if ((kind != 'h' && kind != 'd') || pid == 0) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    Forget(e->d_name);
  }
  closedir(dir);
}

// The two namespaces of this run, removed again on every way out.
class Network {
 public:
  Network() {
    host_ = "darv-h-" + std::to_string(getpid());
    device_ = "darv-d-" + std::to_string(getpid());
    std::snprintf(g_names[0], sizeof g_names[0], "%s", host_.c_str());
    std::snprintf(g_names[1], sizeof g_names[1], "%s", device_.c_str());
    // Ways out that skip the destructor; a run killed outright leaves its
    // names to the next run's ForgetAbandoned().
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) std::signal(s, &OnSignal);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(&ForgetOurs);
#endif
    ForgetAbandoned();
    const std::string h = "ip -n " + host_ + " ", d = "ip -n " + device_ + " ";
    // IPv6 off before the veth pair exists: no link-local routes appear
    // while a test compares tables. rp_filter off as on a plain host: the
    // device's replies come from an address the host has no route to.
    const std::string steps[] = {
        "ip netns add " + host_,
        "ip netns add " + device_,
        "ip netns exec " + host_ +
            " sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1"
            " net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0",
        "ip netns exec " + device_ +
            " sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1",
        h + "link set lo up",
        d + "link set lo up",
        h + "link add vh type veth peer name vd netns " + device_,
        d + "link set vd address " + kDeviceMacText,
        h + "addr add " + kHostAddress + "/24 dev vh",
        d + "addr add " + kDeviceAddress + "/24 dev vd",
        h + "link set vh up",
        d + "link set vd up",
        h + "route add default via 192.0.2.254 dev vh",
        d + "route add default dev vd",
    };
    for (const std::string& step : steps) {
      if (Sh(step) != 0) {
        // Refused at the first step: this machine makes no named namespaces.
        unavailable_ = &step == &steps[0];
        error_ = "cannot set up the namespaces: " + step;
        return;
      }
    }
  }
  ~Network() {
    for (const std::string& name : {host_, device_}) {
      if (Sh("ip netns del " + name) != 0) Forget(name.c_str());
    }
    g_names[0][0] = g_names[1][0] = '\0';
  }
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  const std::string& error() const { return error_; }
  bool unavailable() const { return unavailable_; }
  const std::string& host() const { return host_; }
  const std::string& device() const { return device_; }

  // Enters namespace `name` on the calling thread.
  static bool Enter(const std::string& name) {
    int fd = open((std::string(kNetnsDir) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
  }
  bool InHost() const {
    struct stat self;
    struct stat host;
    return stat("/proc/self/ns/net", &self) == 0 && stat((std::string(kNetnsDir) + "/" + host_).c_str(), &host) == 0 &&
           self.st_ino == host.st_ino && self.st_dev == host.st_dev;
  }

  // The host's tables, less what the kernel changes on its own: neighbour
  // entries it learns, probes and ages (the device's and the missing
  // gateway's), keeping the static ones this test is about.
  Lines Tables() const {
    Lines lines;
    for (const std::string& line : Run("ip -n " + host_ + " neigh show")) {
      if (EndsWith(line, " PERMANENT") || EndsWith(line, " NOARP")) lines.push_back("neigh " + line);
    }
    for (const std::string& line : Run("ip -n " + host_ + " route show table all")) lines.push_back("route " + line);
    return lines;
  }

 private:
  std::string host_, device_, error_;
  bool unavailable_ = false;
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
    std::thread([&] { started = Network::Enter(g_network->device()) && device_->Start(); }).join();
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
  std::unique_ptr<Network> network;
  if (!darvtest::MachineRoot()) {
    g_skip = "needs root (outside any user namespace): creates named network namespaces";
  } else {
    if (!darvtest::InOwnNetworkNamespace()) {
      std::fprintf(stderr,
                   "refusing to run in the machine's own network namespace; run through tests/support/isolated.sh\n");
      return 2;
    }
    network = std::make_unique<Network>();
    if (network->unavailable()) {
      g_skip = network->error();
    } else if (!network->error().empty()) {
      std::fprintf(stderr, "%s\n", network->error().c_str());
      return 2;
    } else if (!Network::Enter(network->host()) || !network->InHost()) {
      std::fprintf(stderr, "cannot enter %s\n", network->host().c_str());
      return 2;
    } else if (!darv::LibraryLoad()) {
      std::fprintf(stderr, "library start-up failed in %s\n", network->host().c_str());
      return 2;
    } else {
      g_network = network.get();
    }
  }
  int rc = RUN_ALL_TESTS();
  if (g_network != nullptr) darv::LibraryUnload();
  g_network = nullptr;
  network.reset();
  return rc;
}
