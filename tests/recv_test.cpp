// The device log and the user application's configuration read into the
// caller's memory; starting, stopping and removing the user application.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "support/transfer.h"

namespace {

using darvsim::Bytes;
using darvtest::Pattern;
using darvtest::ProgressRecord;
using darvtest::Session;

// The lock lives to the end of the function, so the log is replaced as a whole before anything
// else that takes the state lock can look at it.
void SetLog(darvsim::Device& device, const Bytes& log) {
  auto lock = device.LockState();
  device.state().transfer.log = log;
}

void Script(darvsim::Device& device, int command, const darvsim::TransferScript& script) {
  auto lock = device.LockState();
  device.state().transfer.script[command] = script;
}

// Probes the connection with a complete further command. Log bytes left unread would be taken for
// this command's reply, so DSC_OK shows that the call before it consumed its whole transfer. The
// probe does clear the user application on the simulated device.
bool InStep(int handle) { return dsc_ClearUserAP(handle) == DSC_OK; }

TEST(RecvLog, KeepsWhatFitsAndDrainsTheRest) {
  // The pairs cover a log larger than, equal to and smaller than the buffer, the one-byte minimum,
  // and a log of many pieces of which only the first 65536 bytes fit.
  struct Case {
    std::size_t size, capacity;
  } cases[] = {{1000, 100}, {1000, 1000}, {1000, 5000}, {1, 1}, {300000, 65536}, {5000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " into " << c.capacity);
    auto l = darvtest::OpenSession();
    const Bytes log = Pattern(c.size, 11);
    SetLog(*l.device, log);
    // Exactly the caller's room, so a write past it is caught.
    std::vector<std::uint8_t> buffer(c.capacity, 0xEE);
    std::uint32_t total = 0;
    ASSERT_EQ(dsc_RecvLog(l.h(), buffer.data(), static_cast<int>(c.capacity), &total), DSC_OK);
    // The total is the size of the log on the device, not the number of bytes stored: 1000 into
    // 100 still reports 1000, which is how a caller learns that the log was cut.
    EXPECT_EQ(total, c.size);
    std::size_t kept = std::min(c.size, c.capacity);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kept)),
              Bytes(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(kept)));
    // Room beyond the log must keep its fill: with 1000 into 5000, exactly 4000 bytes of 0xEE
    // remain.
    EXPECT_EQ(std::count(buffer.begin() + static_cast<std::ptrdiff_t>(kept), buffer.end(), 0xEE),
              static_cast<long>(c.capacity - kept));
    EXPECT_EQ(darvtest::FramesWith(*l.device, 13).at(0).bytes, (Bytes{13, 1, 0, 0}));
    // Every announced byte was read: the next command is a command.
    EXPECT_TRUE(InStep(l.h()));
  }
}

TEST(RecvLog, EmptyLog) {
  auto l = darvtest::OpenSession();
  ASSERT_EQ(dsc_LibSetProc(l.h(), ProgressRecord::Proc, 0), DSC_OK);
  ProgressRecord::Reset();
  std::uint8_t buffer[16];
  std::memset(buffer, 0xAA, sizeof buffer);
  // A start value other than zero shows that the call itself writes the 0 expected below.
  std::uint32_t total = 99;
  ASSERT_EQ(dsc_RecvLog(l.h(), buffer, 16, &total), DSC_OK);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(std::count(buffer, buffer + 16, 0xAA), 16);
  EXPECT_TRUE(ProgressRecord::Calls().empty());
}

// Each percentage is the bytes already read, over the whole log, rounded down. With room for all
// 1000 bytes the calls come at 0, 256, 512 and 768 bytes, giving 0, 25, 51 and 76. With room for
// 100 the second call comes at 100 bytes, giving 10, and the other 900 follow as one piece.
TEST(RecvLog, ProgressBeforeEachPiece) {
  struct Case {
    std::size_t capacity;
    std::vector<int> percents;
  } cases[] = {
      {1000, {0, 25, 51, 76}},
      // 100 kept in one piece, then the rest in pieces of 1024 at most.
      {100, {0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    auto l = darvtest::OpenSession();
    SetLog(*l.device, Pattern(1000));
    ASSERT_EQ(dsc_LibSetProc(l.h(), ProgressRecord::Proc, 5), DSC_OK);
    ProgressRecord::Reset();
    std::vector<std::uint8_t> buffer(c.capacity);
    std::uint32_t total = 0;
    ASSERT_EQ(dsc_RecvLog(l.h(), buffer.data(), static_cast<int>(c.capacity), &total), DSC_OK);
    EXPECT_EQ(ProgressRecord::Percents(20), c.percents);
    for (const darvtest::ProgressCall& p : ProgressRecord::Calls()) {
      // The code is the command number 13 (0x0D) with the top bit set.
      EXPECT_EQ(p.code, static_cast<int>(0x8000000Du));
      EXPECT_EQ(p.user, 5);
    }
  }
}

// Both commands get the same status 0, so the different results come from the library's rule for
// each command and not from the device.
TEST(RecvLog, StartStatusZeroIsSuccess) {
  auto l = darvtest::OpenSession();
  SetLog(*l.device, Pattern(50));
  darvsim::Behaviour zero;
  zero.status = 0;
  l.device->SetConfig(13, zero);
  l.device->SetConfig(14, zero);
  std::uint8_t buffer[64];
  std::uint32_t total = 0;
  EXPECT_EQ(dsc_RecvLog(l.h(), buffer, 64, &total), DSC_OK);
  EXPECT_EQ(total, 50u);
  EXPECT_EQ(dsc_ClearUserAP(l.h()), DSC_EFAIL);  // only 1 is success for 14
}

TEST(RecvLog, RefusedStart) {
  struct Case {
    int status, result;
  } cases[] = {{2, DSC_EFAIL}, {251, DSC_EINVAL}, {253, DSC_ETIMEOUT}, {255, DSC_EDEV252}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    auto l = darvtest::OpenSession();
    // With an empty log no data can follow the reply, so the probe at the end of the loop judges
    // the handling of the refusal alone.
    SetLog(*l.device, Bytes{});
    darvsim::Behaviour refuse;
    refuse.status = c.status;
    refuse.times = 1;
    l.device->SetConfig(13, refuse);
    std::uint8_t buffer[8];
    std::uint32_t total = 0;
    EXPECT_EQ(dsc_RecvLog(l.h(), buffer, 8, &total), c.result);
    EXPECT_TRUE(InStep(l.h()));
  }
}

TEST(RecvLog, DeviceThatStopsHalfWay) {
  auto l = darvtest::OpenSession({.timeoutMs = 100});
  SetLog(*l.device, Pattern(1000));
  darvsim::TransferScript script;
  script.sendOnly = 500;
  Script(*l.device, 13, script);
  std::vector<std::uint8_t> buffer(1000);
  std::uint32_t total = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dsc_RecvLog(l.h(), buffer.data(), 1000, &total), DSC_ETIMEOUT);
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // R + 1 empty waits of T.
  EXPECT_GE(spent.count(), 290);
  // The lower bound is three waits of 100 ms less 10 ms of slack. The upper bound is loose for a
  // busy machine, but still fails if the waits pile up.
  EXPECT_LT(spent.count(), 1500);
  EXPECT_EQ(total, 1000u);  // known before the data failed
  // After a broken transfer the position in the stream is lost, so the session is gone and the
  // next command needs a new login.
  EXPECT_EQ(dsc_ClearUserAP(l.h()), DSC_ENOLOGIN);
  EXPECT_TRUE(l.device->WaitClosed(1, 1000));
}

TEST(RecvLog, DeviceThatClosesHalfWay) {
  auto l = darvtest::OpenSession();
  SetLog(*l.device, Pattern(1000));
  darvsim::TransferScript script;
  script.sendOnly = 300;
  script.closeAfterData = true;
  Script(*l.device, 13, script);
  // The device sends 300 bytes and the buffer holds 100, so the connection breaks after the buffer
  // is full, while the rest is being drained. That must fail the call too, although the caller's
  // part is complete.
  std::vector<std::uint8_t> buffer(100);
  std::uint32_t total = 0;
  EXPECT_EQ(dsc_RecvLog(l.h(), buffer.data(), 100, &total), DSC_EFAIL);
  EXPECT_EQ(dsc_ClearUserAP(l.h()), DSC_ENOLOGIN);
}

TEST(RecvLog, DataInSlowPieces) {
  auto l = darvtest::OpenSession({.timeoutMs = 300});
  const Bytes log = Pattern(2000, 12);
  SetLog(*l.device, log);
  darvsim::TransferScript script;
  // The 2000 bytes leave as six pieces of 300 and one of 200. Each gap of 30 ms is far below the
  // 300 ms time-out, so slow but steady data must succeed.
  script.piece = 300;
  script.gapMs = 30;
  Script(*l.device, 13, script);
  std::vector<std::uint8_t> buffer(2000);
  std::uint32_t total = 0;
  ASSERT_EQ(dsc_RecvLog(l.h(), buffer.data(), 2000, &total), DSC_OK);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), log);
  EXPECT_TRUE(InStep(l.h()));
}

TEST(RecvLog, AbortDuringTheData) {
  auto l = darvtest::OpenSession();
  SetLog(*l.device, Pattern(1000));
  ASSERT_EQ(dsc_LibSetProc(l.h(), ProgressRecord::Proc, 0), DSC_OK);
  ProgressRecord::Reset(2);
  std::vector<std::uint8_t> buffer(1000);
  std::uint32_t total = 0;
  EXPECT_EQ(dsc_RecvLog(l.h(), buffer.data(), 1000, &total), DSC_EABORT);
  // An abort leaves part of the log unread on the connection, so the session ends with it just as
  // it does after a failed transfer.
  EXPECT_EQ(dsc_ClearUserAP(l.h()), DSC_ENOLOGIN);
}

TEST(UserAp, RunOrStopAndClear) {
  auto l = darvtest::OpenSession();
  // Only the low byte of the value is sent: 0x101 goes out as 1.
  ASSERT_EQ(dsc_RunOrStopUserAp(l.h(), 0x101), DSC_OK);
  EXPECT_EQ(l.device->ConfigLog().back().bytes, (Bytes{9, 1, 0, 1, 1}));
  ASSERT_EQ(dsc_RunOrStopUserAp(l.h(), 0), DSC_OK);
  ASSERT_EQ(dsc_ClearUserAP(l.h()), DSC_OK);
  EXPECT_EQ(l.device->ConfigLog().back().bytes, (Bytes{14, 1, 0, 0}));
  {
    // The block releases the state lock before the next command needs the device to answer.
    auto lock = l.device->LockState();
    EXPECT_EQ(l.device->state().transfer.userApValue, 0);
    EXPECT_EQ(l.device->state().transfer.userApClears, 1);
  }
  darvsim::Behaviour zero;
  zero.status = 0;
  l.device->SetConfig(9, zero);
  // Command 9 does not share the exception made for the log: status 0 is a failure here.
  EXPECT_EQ(dsc_RunOrStopUserAp(l.h(), 1), DSC_EFAIL);
}

}  // namespace
