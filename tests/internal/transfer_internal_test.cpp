// The transfers seen from inside: the decoders of images and replies, the
// send loop under partial sends and send errors, the split of the upgrade
// time-out, and where the checks fall relative to the route set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/codes.h"
#include "core/state.h"
#include "platform/platform.h"
#include "route/route.h"
#include "support/transfer.h"
#include "transfer/stream.h"
#include "transfer/transfer.h"

namespace {

using darvsim::Bytes;
using darvtest::Pattern;
using darvtest::Session;
using darvtest::TempFile;

// The image is a 96-byte header, section A of 100 bytes at 96 and section B of 40 bytes at 196, so
// 236 is the shortest file length that holds both.
TEST(TransferDecode, FirmwareImageHeader) {
  darvtest::ImageLayout layout;
  layout.a = Pattern(100);
  layout.b = Pattern(40);
  const Bytes good = darvtest::FirmwareImage(layout);
  auto changed = [&](std::size_t at, std::uint32_t value) {
    Bytes b = good;
    darvtest::PutLe32(b, at, value);
    return b;
  };
  struct Case {
    const char* what;
    Bytes header;
    std::uint64_t fileLength;
    bool ok;
  } cases[] = {
      {"well formed", good, good.size(), true},
      {"file shorter than the header", good, 95, false},
      {"section A ends at the end", good, 236, true},
      {"file one byte short", good, 235, false},
      {"kind outside the table", changed(64, 9), good.size(), false},
      {"kind with high bits", changed(80, 0xABCD0001u), good.size(), true},
      {"offset + size wraps in 32 bits", changed(72, 0xFFFFFFFFu), good.size(), false},
  };
  // With 0xFFFFFFFF at 72, a sum kept in 32 bits would wrap to a small number and pass the length
  // check, so the decoder has to refuse it.
  for (const Case& c : cases) {
    darv::ImageSection sections[2];
    EXPECT_EQ(darv::DecodeFirmwareImage(c.header.data(), c.header.size(), c.fileLength, sections), c.ok) << c.what;
  }
  darv::ImageSection sections[2];
  ASSERT_TRUE(darv::DecodeFirmwareImage(good.data(), good.size(), good.size(), sections));
  EXPECT_EQ(sections[0].command, 5);
  EXPECT_EQ(sections[0].offset, 96u);
  EXPECT_EQ(sections[0].size, 100u);
  EXPECT_EQ(sections[1].command, 8);
  EXPECT_EQ(sections[1].offset, 196u);
  EXPECT_EQ(sections[1].size, 40u);
  // Fewer header bytes than a header: refused without reading past them.
  EXPECT_FALSE(darv::DecodeFirmwareImage(good.data(), 95, good.size(), sections));
}

TEST(TransferDecode, KindsNamesAndShares) {
  EXPECT_EQ(darv::ImageKindCommand(1), 5);
  EXPECT_EQ(darv::ImageKindCommand(2), 6);
  EXPECT_EQ(darv::ImageKindCommand(3), 8);
  // The high half of a kind is ignored: 0x10003 gets the command of kind 3. A result of 0 means
  // the kind has no command.
  EXPECT_EQ(darv::ImageKindCommand(0x10003), 8);
  EXPECT_EQ(darv::ImageKindCommand(0), 0);
  EXPECT_EQ(darv::ImageKindCommand(4), 0);

  // The name in the image ends at the first zero or at the end of its area, and has to be a prefix
  // of the name given: ABC fits ABCD but not AB.
  const std::uint8_t abc[5] = {'A', 'B', 'C', 0, 'Z'};
  EXPECT_TRUE(darv::ImageNameMatches(abc, 5, "ABCD"));
  EXPECT_FALSE(darv::ImageNameMatches(abc, 5, "AB"));
  EXPECT_TRUE(darv::ImageNameMatches(abc, 2, "AB"));  // the area ends first
  EXPECT_TRUE(darv::ImageNameMatches(abc + 3, 2, ""));

  // A share is the total times the section's size over both sizes, rounded down: 60000 * 3000000 /
  // 4000000 gives 45000. Two empty sections get the whole time each, as there is nothing to divide
  // by. In the last row both the sum and the product exceed 32 bits.
  struct Share {
    std::uint32_t total, a, b, shareA, shareB;
  } shares[] = {
      {60000, 3000000, 1000000, 45000, 15000},
      {60000, 1, 2, 20000, 40000},
      {60000, 0, 0, 60000, 60000},
      {60000, 5, 0, 60000, 0},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu},
  };
  for (const Share& s : shares) {
    std::uint32_t a = 1, b = 1;
    darv::SplitUpgradeTimeout(s.total, s.a, s.b, &a, &b);
    EXPECT_EQ(a, s.shareA) << s.a << ":" << s.b;
    EXPECT_EQ(b, s.shareB) << s.a << ":" << s.b;
  }

  // With tens set, the percentage is cut down to a multiple of ten: 768 of 1000 is 76, reported as
  // 70. A total of 0 counts as 100, and done beyond total is held at 100.
  struct Percent {
    std::uint64_t done, total;
    bool tens;
    int percent;
  } percents[] = {
      {0, 1000, true, 0},
      {256, 1000, true, 20},
      {768, 1000, true, 70},
      {999, 1000, true, 90},
      {768, 1000, false, 76},
      {5, 0, false, 100},
      {3000000000u, 4000000000u, false, 75},
      {9, 5, false, 100},
  };
  for (const Percent& p : percents) {
    EXPECT_EQ(darv::TransferPercent(p.done, p.total, p.tens), p.percent) << p.done << "/" << p.total;
  }
}

// The second byte of a reply is its status. The count is big-endian, so 0, 0, 1, 0 reads as 256;
// it needs four bytes, and the nines after them are ignored.
TEST(TransferDecode, DownloadReplies) {
  const std::uint8_t count[8] = {0, 0, 1, 0, 9, 9, 9, 9};
  std::uint32_t n = 0;
  const std::uint8_t ok[4] = {21, 0, 0, 4}, refused[4] = {21, 1, 0, 4};
  EXPECT_TRUE(darv::DecodeBankReply(ok, count, 4, &n));
  EXPECT_EQ(n, 256u);
  EXPECT_TRUE(darv::DecodeBankReply(ok, count, 8, &n));
  EXPECT_FALSE(darv::DecodeBankReply(ok, count, 3, &n));
  EXPECT_FALSE(darv::DecodeBankReply(refused, count, 4, &n));

  // Status 1 is accepted for a start when the count comes with it and rejected without one; 254
  // keeps a status of its own even with a count there.
  const std::uint8_t zero[4] = {13, 0, 0, 4}, one[4] = {13, 1, 0, 4}, busy[4] = {13, 254, 0, 4};
  EXPECT_EQ(darv::DecodeReceiveStart(13, zero, count, 4, &n), darv::kStatusOk);
  EXPECT_EQ(darv::DecodeReceiveStart(13, one, count, 4, &n), darv::kStatusOk);
  EXPECT_EQ(darv::DecodeReceiveStart(13, one, count, 0, &n), darv::kStatusRejected);
  EXPECT_EQ(darv::DecodeReceiveStart(13, busy, count, 4, &n), darv::kStatusDevice254);
}

// Socket calls that take at most a few bytes per send, or fail.
struct FakeIo {
  static inline std::size_t cap = 0;  // 0: whatever the socket takes
  static inline int failAt = 0;       // the n-th send fails (0: none)
  static inline int writable = 1;     // what every writability wait says
  // The length offered in each call, noted before cap or failAt applies: what the send loop asked
  // for, not what went out.
  static inline std::vector<std::size_t> asked;
  static inline int sends = 0;

  // The members are static and outlive a test, so a test calls this before it sets its own limits.
  static void Reset() {
    cap = 0;
    failAt = 0;
    writable = 1;
    asked.clear();
    sends = 0;
  }
  static int SendSome(darv::plat::Socket s, const void* data, std::size_t length) {
    asked.push_back(length);
    // Sends are counted only while failAt is set, and from the chosen one on the later ones fail
    // too.
    if (failAt != 0 && ++sends >= failAt) return -1;
    // The shortened length goes to the real socket, so the loop sees a true partial count and the
    // device receives just those bytes.
    if (cap != 0 && length > cap) length = cap;
    return darv::plat::SendSome(s, data, length);
  }
  static int WaitWritable(darv::plat::Socket s, std::uint32_t ms) {
    if (writable != 1) {
      darv::plat::SleepMs(ms);
      return writable;
    }
    return darv::plat::WaitWritable(s, ms);
  }
};
const darv::StreamIo kFakeIo{&FakeIo::SendSome, &FakeIo::WaitWritable};

// UpgradeTransfer of a file on a logged-in handle through the fake calls.
int Upload(const Session& l, const Bytes& data, bool* outOfStep) {
  TempFile file(data);
  darv::plat::File f = darv::plat::FileOpen(file.path());
  EXPECT_NE(f, darv::plat::kNoFile);
  darv::Link link;
  link.socket = darv::g_slots[l.h()].loginSocket;
  link.io = &kFakeIo;
  int status = darv::UpgradeTransfer(6, link, f, static_cast<std::uint32_t>(data.size()), darv::g_slots[l.h()].options);
  darv::plat::FileClose(f);
  *outOfStep = link.outOfStep;
  return status;
}

Bytes StoredFile(darvsim::Device& device) {
  auto lock = device.LockState();
  return device.state().transfer.file.bytes;
}

TEST(TransferSend, ChunksOf256) {
  auto l = darvtest::OpenSession();
  FakeIo::Reset();
  bool outOfStep = true;
  ASSERT_EQ(Upload(l, Pattern(1000), &outOfStep), darv::kStatusOk);
  EXPECT_FALSE(outOfStep);
  EXPECT_EQ(FakeIo::asked, (std::vector<std::size_t>{256, 256, 256, 232}));
}

TEST(TransferSend, PartialSendsAreFinishedNeverSkipped) {
  for (std::size_t cap : {1u, 7u, 100u, 255u}) {
    SCOPED_TRACE(cap);
    auto l = darvtest::OpenSession();
    FakeIo::Reset();
    FakeIo::cap = cap;
    const Bytes data = Pattern(1500, static_cast<std::uint32_t>(cap));
    bool outOfStep = true;
    ASSERT_EQ(Upload(l, data, &outOfStep), darv::kStatusOk);
    EXPECT_EQ(StoredFile(*l.device), data);
    EXPECT_FALSE(outOfStep);
    // Each chunk's rest is offered again until it has gone.
    EXPECT_GT(FakeIo::asked.size(), 6u);
  }
}

TEST(TransferSend, SendErrorIsASocketFailure) {
  auto l = darvtest::OpenSession();
  FakeIo::Reset();
  FakeIo::failAt = 3;
  bool outOfStep = false;
  EXPECT_EQ(Upload(l, Pattern(1000), &outOfStep), darv::kStatusSocket);
  EXPECT_TRUE(outOfStep);
}

TEST(TransferSend, NoWritabilityForRPlusOneWaits) {
  auto l = darvtest::OpenSession({.timeoutMs = 20, .retries = 3});
  FakeIo::Reset();
  FakeIo::writable = 0;
  darv::g_slots[l.h()].options.progressProc = darvtest::ProgressRecord::Proc;
  darvtest::ProgressRecord::Reset();
  bool outOfStep = false;
  EXPECT_EQ(Upload(l, Pattern(1000), &outOfStep), darv::kStatusTimeout);
  EXPECT_TRUE(outOfStep);  // the start was accepted: the device waits for data
  // A progress call before each of the R + 1 waits, all at 0 %.
  EXPECT_EQ(darvtest::ProgressRecord::Percents(20), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_TRUE(FakeIo::asked.empty());
  FakeIo::writable = -1;
  darvtest::ProgressRecord::Reset();
  auto again = darvtest::OpenSession();
  EXPECT_EQ(Upload(again, Pattern(10), &outOfStep), darv::kStatusSocket);
  EXPECT_TRUE(outOfStep);
}

// The handle's upgradeTimeoutMs as each section's processing phase sees it.
std::vector<std::uint32_t> g_seen;
// The slot SeeTimeout reads. It must be set before the upgrade starts, since -1 would index in
// front of g_slots.
int g_handle = -1;

// Runs inside the progress calls, while a section's share is in force. Repeats are dropped, so
// many calls in one section leave one entry; two sections with equal shares would also leave one,
// so the test uses sizes that give different shares.
void SeeTimeout(const darvtest::ProgressCall& call) {
  if (call.phase != 40) return;
  std::uint32_t t = darv::g_slots[g_handle].options.upgradeTimeoutMs;
  if (g_seen.empty() || g_seen.back() != t) g_seen.push_back(t);
}

TEST(TransferImage, UpgradeTimeoutIsSplitAndRestored) {
  for (bool firstFails : {false, true}) {
    SCOPED_TRACE(firstFails);
    auto l = darvtest::OpenSession();
    if (firstFails) {
      auto lock = l.device->LockState();
      l.device->state().transfer.script[5].verdictStatus = 2;
    }
    g_handle = l.h();
    g_seen.clear();
    ASSERT_EQ(dsc_LibSetUpgTimeout(l.h(), 60000), DSC_OK);
    ASSERT_EQ(dsc_LibSetProc(l.h(), darvtest::ProgressRecord::Proc, 0), DSC_OK);
    darvtest::ProgressRecord::Reset(0, &SeeTimeout);
    darvtest::ImageLayout layout;
    layout.a = Pattern(3000);
    layout.b = Pattern(1000);
    TempFile file(darvtest::FirmwareImage(layout));
    EXPECT_EQ(dsc_UpgradeAPKernel(l.h(), file.path()), firstFails ? DSC_EFAIL : DSC_OK);
    EXPECT_EQ(g_seen, firstFails ? (std::vector<std::uint32_t>{45000}) : (std::vector<std::uint32_t>{45000, 15000}));
    EXPECT_EQ(darv::g_slots[l.h()].options.upgradeTimeoutMs, 60000u);
    darvtest::ProgressRecord::Reset();
  }
}

// Route set-ups around the transfers, counted through a recording table.
int g_setUps = 0, g_tearDowns = 0;
// Claims interface 1 for whatever address is asked, so a set-up goes ahead and reaches the
// counters.
bool FindLoopback(std::uint32_t, std::uint32_t* ifIndex, std::uint32_t* netmask) {
  *ifIndex = 1;
  *netmask = darvtest::Ip("255.0.0.0");
  return true;
}
void CountSetUp(std::uint32_t, std::uint32_t, const std::uint8_t*) { ++g_setUps; }
void CountTearDown(std::uint32_t, std::uint32_t, const std::uint8_t*) { ++g_tearDowns; }
void NoRoute(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void NoRoutes(std::uint32_t) {}
// The two route entries do nothing, so calls through this table leave the system's routes alone.
const darv::plat::RouteOps kCounting{FindLoopback, CountSetUp, CountTearDown, NoRoute, NoRoutes};

// TearDown runs even when an ASSERT ends the test early, so the counting table does not stay
// installed for later tests.
class TransferRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    g_setUps = g_tearDowns = 0;
    darv::testing::SetRouteOps(&kCounting);
  }
  void TearDown() override { darv::testing::SetRouteOps(nullptr); }
};

TEST_F(TransferRoute, ChecksComeBeforeTheRoute) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, darvtest::WithPassword("pw"));
  darvtest::Handle h(darvtest::RecordFor(id, false));
  ASSERT_EQ(dsc_Login(h, "pw"), DSC_OK);
  const Bytes data = Pattern(32769);
  std::uint8_t buffer[8];
  // Cleared again after the login, so that what follows counts the transfer calls alone.
  g_setUps = g_tearDowns = 0;
  // The calls run while the array is being filled, in the order of the rows; the loop below just
  // compares their results. 32769 is one byte more than the size accepted further down, and
  // reading 1 byte at 32768 passes the same limit.
  struct Case {
    const char* what;
    int got, result;
  } refused[] = {
      {"bank upload 32769", dsc_UpgradeAPConfigBank(h, 1, data.data(), 32769), -14},
      {"_Bank upload 32769", dsc_UpgradeAPConfig_Bank(h, 32769, 1, data.data()), 0},
      {"_Bank upload 0", dsc_UpgradeAPConfig_Bank(h, 0, 1, data.data()), 0},
      {"download past the bank", dsc_RecvAPConfigBank(h, 1, 32768, buffer, 1), -14},
      {"no such file", dsc_UpgradeFile(h, "no-such-file.bin"), DSC_EFILE},
      {"log, capacity 0", dsc_RecvLog(h, buffer, 0, nullptr), DSC_EINVAL},
  };
  for (const Case& c : refused) EXPECT_EQ(c.got, c.result) << c.what;
  EXPECT_EQ(g_setUps, 0);
  EXPECT_EQ(device->ConfigLog().size(), 2u);

  EXPECT_EQ(dsc_UpgradeAPConfigBank(h, 1, data.data(), 32768), 1);
  EXPECT_EQ(g_setUps, 1);
  EXPECT_EQ(g_tearDowns, 1);
  // The counters are not cleared after the bank upload, so its one set-up and the image's two
  // sections add up to 3.
  darvtest::ImageLayout layout;
  layout.a = Pattern(10);
  layout.b = Pattern(20);
  TempFile image(darvtest::FirmwareImage(layout));
  EXPECT_EQ(dsc_UpgradeAPKernel(h, image.path()), DSC_OK);
  EXPECT_EQ(g_setUps, 3);  // one around each section
  EXPECT_EQ(g_tearDowns, 3);
}

}  // namespace
