// darvctl over transports under strain: processes that share the host's
// query ports, an off-path host spraying search replies, a write whose
// reply never comes whole, a device whose login takes the password itself.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ctl/ctl.h"
#include "support/sprayer.h"

namespace ctltest {
namespace {

using Json = nlohmann::json;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string NameOf(darvsim::Device& d) {
  auto lock = d.LockState();
  return d.state().identity.name;
}

TEST(DarvctlTransport, ThreeProcessesAtOnceOverManyDevicesAllSucceed) {
  Fleet f(32);
  std::vector<std::unique_ptr<Child>> runs;
  for (int i = 0; i < 3; ++i) {
    runs.push_back(std::make_unique<Child>(
        std::vector<std::string>{g_darvctl, "--timeout", "1000", "--retries", "3", "--workers", "32", "info", f.List()},
        Environment{{"DARV_PASSWORD", kPassword}}));
  }
  for (auto& run : runs) {
    Result r = run->Wait(120000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "32 of 32 devices succeeded")) << r.err;
  }
}

// The Ethernet address is looked for by a broadcast, which anyone may
// answer: the login goes to the address the device has, confirmed there,
// also when a poser's reply came first.
TEST(DarvctlTransport, EthernetAddressTargetNeverLogsIntoAPoser) {
  Fleet f(1);
  darvsim::Behaviour slow;
  slow.delayMs = 40;
  f[0].SetQuery(1, slow);
  darvtest::Sprayer poser(f[0].identity(), false, false);
  for (int i = 0; i < 3; ++i) {
    const std::string name = "posed-" + std::to_string(i);
    Result r = Ctl({"--quiet-ms", "300", "--passes", "1", "set", MacOf(f[0].identity()), "name", name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(NameOf(f[0]), name);
  }
  EXPECT_EQ(poser.connections(), 0);
}

// The write went out; the reply did not come whole: it may have been
// applied, and darvctl says so rather than "not written".
TEST(DarvctlTransport, WriteWhoseConnectionEndsIsUnconfirmed) {
  for (darvsim::Action end : {darvsim::Action::kClose, darvsim::Action::kReset}) {
    SCOPED_TRACE(end == darvsim::Action::kClose ? "closed" : "reset");
    Fleet f(1);
    darvsim::Behaviour b;
    b.action = end;
    f[0].SetConfig(16, b);
    Result r = Ctl({"set", f.Address(0), "name", "maybe"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Has(r.err, "network failure")) << r.err;
    EXPECT_TRUE(Has(r.err, "unconfirmed (sent, no answer): name")) << r.err;
    EXPECT_FALSE(Has(r.err, "not written: name")) << r.err;

    r = Ctl({"set", "--json", f.Address(0), "name", "maybe"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    Json j = Json::parse(r.out);
    ASSERT_TRUE(j.is_array() && j.size() == 1) << r.out;
    EXPECT_EQ(j[0]["error"]["code"], DSC_ENET) << r.out;
    EXPECT_EQ(j[0]["data"]["unconfirmed"].size(), 1u) << r.out;
  }
}

TEST(DarvctlTransport, LoginThatSendsThePasswordInTheClearIsAnnounced) {
  struct Case {
    std::uint32_t product;
    bool inClear;
  } cases[] = {{0x80004012, true}, {0x80004000, true}, {0x80014000, false}, {0x00011234, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    auto id = darvtest::NewIdentity(c.product);
    auto device = darvtest::StartDevice(id, darvtest::WithPassword(kPassword));
    const std::string address = Text(id.address);
    Result r = Ctl({"set", address, "name", "warned"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Has(r.err, "sends the password in the clear"), c.inClear) << r.err;

    // Another value: an unchanged one is not written, and needs no login.
    r = Ctl({"set", "--json", address, "name", "warned-again"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Json j = Json::parse(r.out);
    ASSERT_TRUE(j.is_array() && j.size() == 1) << r.out;
    EXPECT_EQ(j[0].value("password_in_clear", false), c.inClear) << r.out;
    // A read needs no login: nothing to warn of.
    r = Ctl({"get", address, "name"});
    EXPECT_FALSE(Has(r.err, "in the clear")) << r.err;
  }
}

}  // namespace
}  // namespace ctltest
