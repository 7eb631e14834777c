// Whatever a device sends, the library reads only the bytes received and
// answers with one of the documented results. Random replies from a fixed
// seed, bounded in count; the sanitizers catch any read out of bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "platform/platform.h"
#include "support/fixture.h"

namespace {

using darvsim::Action;
using darvsim::Behaviour;
using darvtest::Handle;

// A reply that looks like one often enough to get past the first checks.
darvsim::Bytes RandomReply(std::mt19937& rng, std::uint8_t code, std::size_t maxLength) {
  std::uniform_int_distribution<std::size_t> length(0, maxLength);
  std::uniform_int_distribution<int> byte(0, 255), coin(0, 3);
  darvsim::Bytes b(length(rng));
  for (auto& x : b) x = static_cast<std::uint8_t>(byte(rng));
  if (!b.empty() && coin(rng) != 0) b[0] = code;
  if (b.size() > 1 && coin(rng) != 0) b[1] = static_cast<std::uint8_t>(coin(rng) == 0 ? 1 : 0);
  if (b.size() > 3 && coin(rng) == 0) {
    b[2] = static_cast<std::uint8_t>((b.size() - 4) >> 8);
    b[3] = static_cast<std::uint8_t>(b.size() - 4);
  }
  if (b.size() > 7 && coin(rng) != 0) std::memset(b.data() + 4, 0, 4);
  return b;
}

TEST(Robustness, RandomQueryReplies) {
  std::mt19937 rng(20261222);
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Handle h(darvtest::RecordFor(id), 8, 1);
  const std::set<int> allowed = {DSC_OK, DSC_EFAIL, DSC_ETIMEOUT};
  for (int i = 0; i < 60; ++i) {
    Behaviour b;
    b.action = Action::kRaw;
    b.raw = RandomReply(rng, 0x82, 40);
    b.before = {RandomReply(rng, 0x82, 30), RandomReply(rng, 0x81, 30)};
    device->SetQuery(2, b);
    EXPECT_EQ(allowed.count(dsc_Locate(h, i)), 1u) << i;
    b.raw = RandomReply(rng, 0x81, 30);
    device->SetQuery(1, b);
    DSINFO r = darvtest::RecordFor(id);
    if (i % 2) std::memset(&r.productCode, 0, 4);
    EXPECT_EQ(allowed.count(dsc_GetDSINFO(h, &r)), 1u) << i;
  }
}

TEST(Robustness, RandomConfigurationReplies) {
  std::mt19937 rng(20261223);
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, darvtest::WithPassword("pw"));
  Handle h(darvtest::RecordFor(id), 15, 0);
  const std::set<int> allowed = {DSC_OK, DSC_EFAIL, DSC_ETIMEOUT, DSC_EINVAL, DSC_EDEV254, DSC_EDEV252};
  for (int i = 0; i < 40; ++i) {
    // The login's own replies.
    Behaviour b;
    b.action = Action::kRaw;
    b.raw = RandomReply(rng, static_cast<std::uint8_t>(i % 2), 24);
    device->SetConfig(i % 2, b);
    int login = dsc_Login(h, "pw");
    EXPECT_EQ(allowed.count(login), 1u) << i;
    device->ResetBehaviour();
    // The exchanges answered properly get time enough on a loaded machine;
    // only the random replies run on the short time-out.
    const auto patient = [&](auto call) {
      dsc_LibSetTimeout(h, 2000, 0);
      int result = call();
      dsc_LibSetTimeout(h, 15, 0);
      return result;
    };
    if (login != DSC_OK) {
      ASSERT_EQ(patient([&] { return dsc_Login(h, "pw"); }), DSC_OK) << i;
    }
    // A command's reply, then a command answered properly on the same
    // connection.
    b.raw = RandomReply(rng, 2, 24);
    device->SetConfig(2, b);
    EXPECT_EQ(allowed.count(dsc_Restart(h)), 1u) << i;
    device->ResetBehaviour();
    darv::plat::SleepMs(2);
    int next = patient([&] { return dsc_Restart(h); });
    EXPECT_TRUE(next == DSC_OK || next == DSC_EFAIL) << i << ": " << next;  // a late piece may still spoil one
    ASSERT_EQ(dsc_Logout(h), DSC_OK);
  }
}

}  // namespace
