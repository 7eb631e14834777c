// Queries end to end against simulated devices: the request on the wire,
// re-sends, time-outs, which replies count, and the progress callback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/fixture.h"

namespace {

using darvsim::Action;
using darvsim::Behaviour;
using darvtest::Handle;
using darvtest::ProgressLog;

// The request has 22 bytes: 8 of header, 12 of identity (product code 4, model code 2, MAC 6) and
// the 16-bit value, low byte first, so 0x1234 arrives as 0x34 0x12. The identity is compared with
// the host's own memory, which means it is sent in host byte order.
TEST(Query, LocateSendsHeaderIdentityAndValue) {
  auto id = darvtest::NewIdentity(0xa1b2c3d4, 0x4142);
  auto device = darvtest::StartDevice(id);
  Handle h(darvtest::RecordFor(id));
  ASSERT_EQ(dsc_Locate(h, 0x1234), DSC_OK);
  auto log = device->QueryLog();
  ASSERT_EQ(log.size(), 1u);
  const darvsim::Bytes& b = log[0].bytes;
  ASSERT_EQ(b.size(), 22u);
  const std::uint8_t head[8] = {2, 0, 0, 22, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b.data(), head, 8), 0);
  EXPECT_EQ(std::memcmp(b.data() + 8, &id.productCode, 4), 0);
  EXPECT_EQ(std::memcmp(b.data() + 12, &id.modelCode, 2), 0);
  EXPECT_EQ(std::memcmp(b.data() + 14, id.mac, 6), 0);
  EXPECT_EQ(b[20], 0x34);
  EXPECT_EQ(b[21], 0x12);
  EXPECT_FALSE(log[0].broadcast);
}

TEST(Query, SilentDeviceIsSentMaxOfRetriesAndOneTimes) {
  struct Case {
    int retries;
    std::size_t sends;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {5, 5}};
  for (const Case& c : cases) {
    auto id = darvtest::NewIdentity();
    auto device = darvtest::StartDevice(id);
    Behaviour silent;
    silent.action = Action::kSilent;
    device->SetQuery(2, silent);
    Handle h(darvtest::RecordFor(id), 30, c.retries);
    std::uint32_t start = darv::plat::TickMs();
    EXPECT_EQ(dsc_Locate(h, 0), DSC_ETIMEOUT) << c.retries;
    std::uint32_t elapsed = darv::plat::TickMs() - start;
    // The simulator logs a datagram on its own thread, which a loaded machine
    // may run only after the 30 ms wait has ended: allow it that long.
    for (int i = 0; i < 200 && device->QueryLog().size() < c.sends; ++i) darv::plat::SleepMs(5);
    EXPECT_EQ(device->QueryLog().size(), c.sends) << c.retries;
    EXPECT_GE(elapsed + 2, 30u * c.sends) << c.retries;  // a full wait after every send
  }
}

// A reply to command 2 counts only with command byte 0x82 (2 plus 0x80), status 0 and sequence 0.
// Each case breaks one of these. The call must go on waiting and then send again, hence
// DSC_ETIMEOUT and not a separate error.
TEST(Query, RepliesThatDoNotCountAreIgnored) {
  struct Case {
    const char* what;
    Behaviour reply;
  } cases[4];
  cases[0].what = "status 1";
  cases[0].reply.status = 1;
  cases[1].what = "echo without 0x80";
  cases[1].reply.commandByte = 2;
  cases[2].what = "sequence not 0";
  cases[2].reply.sequence = 0x01000000;
  cases[3].what = "another command's reply";
  cases[3].reply.commandByte = 0x81;
  for (const Case& c : cases) {
    auto id = darvtest::NewIdentity();
    auto device = darvtest::StartDevice(id);
    device->SetQuery(2, c.reply);
    Handle h(darvtest::RecordFor(id), 40, 2);
    EXPECT_EQ(dsc_Locate(h, 0), DSC_ETIMEOUT) << c.what;
    EXPECT_EQ(device->QueryLog().size(), 2u) << c.what;
  }
}

TEST(Query, StraysBeforeTheReplyDoNotHideIt) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Behaviour b;
  // Four datagrams arrive ahead of the reply: one with the right command byte but only 8 bytes
  // long, a single byte, an empty one and 3000 bytes of 0x82. An empty datagram is a valid one in
  // UDP, so a receive of length 0 must not end the wait.
  b.before = {{0x82, 1, 0, 20, 0, 0, 0, 0}, {0x02}, {}, darvsim::Bytes(3000, 0x82)};
  device->SetQuery(2, b);
  // With a single send there is no second chance; the reply has to be found behind the strays.
  Handle h(darvtest::RecordFor(id), 200, 1);
  EXPECT_EQ(dsc_Locate(h, 0), DSC_OK);
  EXPECT_EQ(device->QueryLog().size(), 1u);
}

TEST(Query, ReplyFromAnotherAddressIsNotTheDevicesReply) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Behaviour b;
  b.replyFrom = darvtest::NextDeviceAddress();
  device->SetQuery(2, b);
  Handle h(darvtest::RecordFor(id), 40, 2);
  EXPECT_EQ(dsc_Locate(h, 0), DSC_ETIMEOUT);
  // Back to the default behaviour: the same handle succeeds now, so the sender's address was what
  // made the replies above not count.
  device->SetQuery(2, Behaviour{});
  EXPECT_EQ(dsc_Locate(h, 0), DSC_OK);
}

TEST(Query, OversizedReplyIsLostAndALaterOneCounts) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Behaviour big;
  big.padTo = 4121;
  // Limits the behaviour to one reply, after which the device answers normally. The -1 further
  // down sets no limit, so both sends go unanswered there.
  big.times = 1;
  device->SetQuery(2, big);
  Handle h(darvtest::RecordFor(id), 60, 2);
  EXPECT_EQ(dsc_Locate(h, 0), DSC_OK);
  EXPECT_EQ(device->QueryLog().size(), 2u);  // the first reply was lost, the re-send answered

  big.times = -1;
  device->SetQuery(2, big);
  EXPECT_EQ(dsc_Locate(h, 0), DSC_ETIMEOUT);
  // One byte less than the size that was lost, which pins the limit from both sides: 4120 passes,
  // 4121 does not.
  big.padTo = 4120;  // the largest reply that fits
  device->SetQuery(2, big);
  EXPECT_EQ(dsc_Locate(h, 0), DSC_OK);
}

TEST(Query, LongReplyIsAccepted) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Behaviour b;
  // Far more than a Locate reply needs; the extra bytes must not make it invalid.
  b.padTo = 1500;
  device->SetQuery(2, b);
  Handle h(darvtest::RecordFor(id));
  EXPECT_EQ(dsc_Locate(h, 0), DSC_OK);
}

TEST(Query, ProgressIsCalledWhileWaitingAndCanAbort) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Behaviour silent;
  silent.action = Action::kSilent;
  device->SetQuery(2, silent);
  Handle h(darvtest::RecordFor(id), 100, 3);

  // The log keeps its counts outside the handle, so it is reset before each call that is measured.
  ProgressLog::Reset();
  ASSERT_EQ(dsc_LibSetProc(h, ProgressLog::Proc, 77), DSC_OK);
  EXPECT_EQ(dsc_Locate(h, 0), DSC_ETIMEOUT);
  // About every 10 ms over three waits of 100 ms.
  EXPECT_GE(ProgressLog::calls(), 15);
  // Around 30 calls are expected in 300 ms. The bounds of half and double leave room for a busy
  // machine.
  EXPECT_LE(ProgressLog::calls(), 60);
  EXPECT_EQ(ProgressLog::lastCode(), 2);
  EXPECT_EQ(ProgressLog::lastUser(), 77);

  device->ClearLogs();
  // Makes the callback ask for an abort on its first call. The query must then end within 50 ms,
  // well before even one wait of 100 ms is over.
  ProgressLog::Reset(1);
  std::uint32_t start = darv::plat::TickMs();
  EXPECT_EQ(dsc_Locate(h, 0), DSC_EABORT);
  EXPECT_LT(darv::plat::TickMs() - start, 50u);
  EXPECT_EQ(ProgressLog::calls(), 1);
  // The call can return before the device has logged the request, so the test waits for it before
  // counting.
  EXPECT_TRUE(device->WaitQueries(1, 200));
  EXPECT_EQ(device->QueryLog().size(), 1u);  // sent once, then aborted
}

// The device answers at once here, yet the abort wins: the callback gets its turn before a reply
// is accepted.
TEST(Query, AbortBeatsAReplyAlreadyThere) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Handle h(darvtest::RecordFor(id));
  ProgressLog::Reset(1);
  ASSERT_EQ(dsc_LibSetProc(h, ProgressLog::Proc, 0), DSC_OK);
  EXPECT_EQ(dsc_Locate(h, 0), DSC_EABORT);
}

TEST(Query, DelayedReplyWithinTheWaitCounts) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Behaviour slow;
  slow.delayMs = 60;
  device->SetQuery(2, slow);
  Handle h(darvtest::RecordFor(id), 300, 1);
  std::uint32_t start = darv::plat::TickMs();
  EXPECT_EQ(dsc_Locate(h, 0), DSC_OK);
  std::uint32_t elapsed = darv::plat::TickMs() - start;
  EXPECT_GE(elapsed, 55u);
  // Below the 300 ms wait, so the call returned on the reply and did not sit out the time.
  EXPECT_LT(elapsed, 250u);
}

// The source port is chosen anew for each call on the same handle: 13316 first, then steps of
// 4096, giving 17412 and 21508. Binding 13316 here also requires that the finished query has
// released it.
TEST(Query, NextPortCandidateWhenTheFirstIsTaken) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Handle h(darvtest::RecordFor(id));
  ASSERT_EQ(dsc_Locate(h, 0), DSC_OK);
  EXPECT_EQ(device->QueryLog().back().fromPort, 13316);

  darv::plat::Socket blockers[2];
  blockers[0] = darv::plat::UdpSocket();
  ASSERT_TRUE(darv::plat::Bind(blockers[0], 0, 13316));
  ASSERT_EQ(dsc_Locate(h, 0), DSC_OK);
  EXPECT_EQ(device->QueryLog().back().fromPort, 13316 + 4096);

  blockers[1] = darv::plat::UdpSocket();
  ASSERT_TRUE(darv::plat::Bind(blockers[1], 0, 13316 + 4096));
  ASSERT_EQ(dsc_Locate(h, 0), DSC_OK);
  EXPECT_EQ(device->QueryLog().back().fromPort, 13316 + 2 * 4096);
  for (auto s : blockers) darv::plat::Close(s);
}

TEST(Query, NoFreePortCandidateTakesASystemChosenPort) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Handle h(darvtest::RecordFor(id));
  std::vector<darv::plat::Socket> blockers;
  for (int k = 0; k < 13; ++k) {
    darv::plat::Socket s = darv::plat::UdpSocket();
    ASSERT_TRUE(darv::plat::Bind(s, 0, static_cast<std::uint16_t>(13316 + 4096 * k))) << k;
    blockers.push_back(s);
  }
  EXPECT_EQ(dsc_Locate(h, 0), DSC_OK);
  ASSERT_EQ(device->QueryLog().size(), 1u);
  EXPECT_NE((device->QueryLog().back().fromPort - 13316) % 4096, 0);
  darv::plat::Close(blockers.back());
  blockers.pop_back();
  EXPECT_EQ(dsc_Locate(h, 0), DSC_OK);
  EXPECT_EQ(device->QueryLog().back().fromPort, 13316 + 4096 * 12);
  for (auto s : blockers) darv::plat::Close(s);
}

TEST(Query, QueriesNeedNoLogin) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Handle h(darvtest::RecordFor(id));
  EXPECT_EQ(dsc_Locate(h, 5), DSC_OK);
  // Restart is a command and needs a login. It is refused locally: the device sees neither a frame
  // nor a connection.
  EXPECT_EQ(dsc_Restart(h), DSC_ENOLOGIN);
  EXPECT_TRUE(device->ConfigLog().empty());
  EXPECT_EQ(device->ConnectionsOpened(), 0);
}

TEST(Query, TwelveThreadsOnTwelveHandlesAtOnce) {
  constexpr int kThreads = 12;
  darvtest::LocateFleet fleet(kThreads, 20, 500, 2);
  auto& devices = fleet.devices;
  EXPECT_EQ(fleet.Run(5), kThreads * 5);
  for (int i = 0; i < kThreads; ++i) {
    auto log = devices[i]->QueryLog();
    EXPECT_EQ(log.size(), 5u) << i;  // nobody needed a re-send
    for (const auto& r : log) EXPECT_EQ(r.bytes.at(20), i) << i;
  }
}

}  // namespace
