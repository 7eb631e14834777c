// The user application's configuration from memory (commands 11 and 30)
// and its banks up and down (20, 21), erased (29). The bank exports answer
// with exchange statuses, not result codes.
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

// Bank uploads and downloads report success as 1, so the 0 here is a refusal, and the negative
// values are the other ways an exchange can end. Erasing a bank answers with DSC_ codes instead.
constexpr int kRefused = 0, kTimeout = -11, kAborted = -13, kTooLong = -14;

// Replaces the command's whole script under the state lock, so nothing set by an earlier script
// for the same command lingers. Call it before the dsc_ call it is meant to shape.
void Script(darvsim::Device& device, int command, const darvsim::TransferScript& script) {
  auto lock = device.LockState();
  device.state().transfer.script[command] = script;
}

// Copies the bank under the lock, so the caller can compare it after the lock is gone. It uses
// find rather than [] because [] would create an entry for a bank that was never written; such a
// bank comes back empty.
Bytes BankOf(darvsim::Device& device, std::uint32_t number) {
  auto lock = device.LockState();
  auto& banks = device.state().transfer.banks;
  auto it = banks.find(number);
  return it == banks.end() ? Bytes{} : it->second;
}

// Puts content straight into the simulated device, so the download and erase tests do not depend
// on uploads working.
void SetBank(darvsim::Device& device, std::uint32_t number, const Bytes& bytes) {
  auto lock = device.LockState();
  device.state().transfer.banks[number] = bytes;
}

// Sends one more command on the same login. Bytes left unread from the exchange before would be
// taken for its reply, so DSC_OK shows that the connection was left at a frame boundary.
bool InStep(int handle) { return dsc_RunOrStopUserAp(handle, 1) == DSC_OK; }

TEST(ApConfig, UploadThenReadBack) {
  auto l = darvtest::OpenSession();
  const Bytes data = Pattern(1000, 3);
  ASSERT_EQ(dsc_LibSetProc(l.h(), ProgressRecord::Proc, 0), DSC_OK);
  ProgressRecord::Reset();
  // The percents expected below fit steps of 256 bytes cut to whole numbers: 256 of 1000 is 25.6,
  // 512 is 51.2 and 768 is 76.8, which gives 25, 51 and 76 before the final 100.
  ASSERT_EQ(dsc_UpgradeAPConfig(l.h(), data.data(), static_cast<int>(data.size())), DSC_OK);
  // Whole percents in the send phase.
  EXPECT_EQ(ProgressRecord::Percents(20), (std::vector<int>{0, 25, 51, 76, 100}));
  // Just the last report of phase 40 is pinned, not how many there are; back() needs at least one.
  EXPECT_EQ(ProgressRecord::Percents(40).back(), 100);
  auto frames = darvtest::FramesWith(*l.device, 11);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes, darvtest::StartFrame(11, 1000));
  {
    // The braces end the lock before the read back, when the device needs its state again to
    // answer.
    auto lock = l.device->LockState();
    EXPECT_EQ(l.device->state().transfer.apConfig, data);
  }
  // The buffer is 500 bytes longer than the configuration and filled with 0xEE, so byte 1000 shows
  // that the call stopped writing where the data ended.
  std::vector<std::uint8_t> back(1500, 0xEE);
  ASSERT_EQ(dsc_RecvAPConfig(l.h(), back.data(), static_cast<int>(back.size())), DSC_OK);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 1000), data);
  EXPECT_EQ(back[1000], 0xEE);
}

// Status 0 is success for command 11 but DSC_EFAIL for 30, while 1 is success for both. Each case
// opens its own session, and the login must stay usable after a refusal as well as after a
// success.
TEST(ApConfig, VerdictStatusZeroDependsOnTheCommand) {
  struct Case {
    int command;
    int status;
    int result;
  } cases[] = {
      {11, 0, DSC_OK}, {11, 1, DSC_OK},        {30, 0, DSC_EFAIL},
      {30, 1, DSC_OK}, {30, 252, DSC_EDEV252}, {11, 253, DSC_ETIMEOUT},
  };
  const Bytes data = Pattern(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " " << c.status);
    auto l = darvtest::OpenSession();
    darvsim::TransferScript script;
    script.verdictStatus = c.status;
    Script(*l.device, c.command, script);
    // One pointer serves both calls, which works because the two exports have the same signature.
    auto call = c.command == 11 ? dsc_UpgradeAPConfig : dsc_UpgradeAPConfig_NoErase;
    EXPECT_EQ(call(l.h(), data.data(), static_cast<int>(data.size())), c.result);
    EXPECT_TRUE(InStep(l.h()));
  }
}

// Four bytes go over the first four of the ten held, and the other six must keep their 0x11.
TEST(ApConfig, NoEraseKeepsWhatLiesBeyond) {
  auto l = darvtest::OpenSession();
  {
    auto lock = l.device->LockState();
    l.device->state().transfer.apConfig = Bytes(10, 0x11);
  }
  const Bytes data{1, 2, 3, 4};
  ASSERT_EQ(dsc_UpgradeAPConfig_NoErase(l.h(), data.data(), 4), DSC_OK);
  // Declared after the session, the lock is released before the session is torn down at the end of
  // the test.
  auto lock = l.device->LockState();
  EXPECT_EQ(l.device->state().transfer.apConfig, (Bytes{1, 2, 3, 4, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}));
}

TEST(ApConfig, ProcessingDeadlineHasNoGrace) {
  auto l = darvtest::OpenSession();
  ASSERT_EQ(dsc_LibSetUpgTimeout(l.h(), 200), DSC_OK);
  darvsim::TransferScript script;
  script.noVerdict = true;
  Script(*l.device, 11, script);
  const Bytes data = Pattern(100);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dsc_UpgradeAPConfig(l.h(), data.data(), 100), DSC_ETIMEOUT);
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The time-out is 200 ms; the lower bound leaves 10 ms for timer rounding.
  EXPECT_GE(spent.count(), 190);
  EXPECT_LT(spent.count(), 1500);
  EXPECT_EQ(dsc_Logout(l.h()), DSC_ENOLOGIN);  // given up before the verdict
}

// A full bank is 32768 bytes. The two variants turn down a bad length with different values,
// kTooLong against kRefused, and differ on 0: the byte variant sends an empty upload, the other
// refuses it without sending.
TEST(Banks, UploadLengthLimits) {
  auto l = darvtest::OpenSession();
  // One byte more than a bank, so the 32769 cases still point at memory that exists.
  const Bytes full = Pattern(32769, 4);
  struct Case {
    const char* what;
    bool byteVariant;  // dsc_UpgradeAPConfigBank
    int length;
    int result;
    bool sent;
  } cases[] = {
      {"32768", true, 32768, 1, true},         {"32769", true, 32769, kTooLong, false},
      {"negative", true, -1, kTooLong, false}, {"0 is sent", true, 0, 1, true},
      {"_Bank 32768", false, 32768, 1, true},  {"_Bank 32769", false, 32769, kRefused, false},
      {"_Bank 0", false, 0, kRefused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the frame count below would include uploads of earlier cases.
    l.device->ClearLogs();
    int got = c.byteVariant ? dsc_UpgradeAPConfigBank(l.h(), 7, full.data(), c.length)
                            : dsc_UpgradeAPConfig_Bank(l.h(), c.length, 7, full.data());
    EXPECT_EQ(got, c.result);
    // A sent case has already had its answer, so its frame is logged. That a frame was not sent
    // has no event to wait for, so 20 ms are left for a stray one to arrive.
    darv::plat::SleepMs(c.sent ? 0 : 20);
    EXPECT_EQ(darvtest::FramesWith(*l.device, 20).size(), c.sent ? 1u : 0u);
    if (c.sent && c.length > 0) {
      // The uploads that reach this line fill the whole bank, so it can be compared exactly. A
      // shorter one would still leave 32768 bytes stored, as the next test shows.
      EXPECT_EQ(BankOf(*l.device, 7), Bytes(full.begin(), full.begin() + c.length));
    }
  }
  EXPECT_TRUE(InStep(l.h()));
}

// The byte variant cuts the bank number to its low byte, so 0x103 goes out, and is stored, as 3.
// The other variant sends all four bytes, little-endian: 3, 1, 0, 0.
TEST(Banks, BankNumberInBothUploadVariants) {
  struct Case {
    bool byteVariant;
    int bank;
    Bytes field;
    std::uint32_t stored;
  } cases[] = {
      {false, 3, {3, 0, 0, 0}, 3},
      {true, 3, {3, 0, 0, 0}, 3},
      {false, 0x103, {3, 1, 0, 0}, 0x103},
      {true, 0x103, {3, 0, 0, 0}, 3},
  };
  const Bytes data = Pattern(500, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.byteVariant << " " << c.bank);
    auto l = darvtest::OpenSession();
    int got = c.byteVariant ? dsc_UpgradeAPConfigBank(l.h(), c.bank, data.data(), 500)
                            : dsc_UpgradeAPConfig_Bank(l.h(), 500, c.bank, data.data());
    ASSERT_EQ(got, 1);
    // The 8 counts the bytes that follow it: the length, big-endian (0x01F4 is 500), then the bank
    // number, little-endian.
    Bytes want{20, 1, 0, 8, 0, 0, 0x01, 0xF4};
    want.insert(want.end(), c.field.begin(), c.field.end());
    EXPECT_EQ(darvtest::FramesWith(*l.device, 20).at(0).bytes, want);
    Bytes stored = BankOf(*l.device, c.stored);
    // The device holds a bank at full size even after an upload of 500 bytes, so just the first
    // 500 are compared with the data.
    ASSERT_EQ(stored.size(), 32768u);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 500), data);
  }
}

TEST(Banks, DownloadRequestsAndData) {
  auto l = darvtest::OpenSession();
  const Bytes bank = Pattern(32768, 6);
  SetBank(*l.device, 5, bank);
  // The byte variant: bank's low byte, offset little-endian, length big-endian.
  std::vector<std::uint8_t> buffer(200);
  ASSERT_EQ(dsc_RecvAPConfigBank(l.h(), 0x105, 100, buffer.data(), 200), 1);
  EXPECT_EQ(darvtest::FramesWith(*l.device, 21).back().bytes,
            (Bytes{21, 1, 0, 12, 5, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 200}));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), Bytes(bank.begin() + 100, bank.begin() + 300));
  // The record variant passes the three words as they are.
  auto record = std::make_unique<APConfigBankRecord>();
  // Filled with 0xAA, so the count and data checked below can only come from the call.
  std::memset(record.get(), 0xAA, sizeof *record);
  // The length is passed byte-swapped on purpose: this variant writes the word little-endian, as
  // 0, 0, 0x80, 0, and read big-endian that is 0x00008000, or 32768.
  ASSERT_EQ(dsc_RecvAPConfig_Bank(l.h(), 5, 0, 0x00800000, record.get()), 1);
  EXPECT_EQ(darvtest::FramesWith(*l.device, 21).back().bytes,
            (Bytes{21, 1, 0, 12, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0}));
  // The count comes back in host order, unlike the length that was passed in.
  EXPECT_EQ(record->count, 32768u);
  EXPECT_EQ(Bytes(record->data, record->data + 32768), bank);
  EXPECT_TRUE(InStep(l.h()));
}

// Offset plus length may reach 32768 but not pass it: 32767 + 1 is sent, 32768 + 1 is not, and
// 32768 + 0 is still a valid empty read. The case 1 and -1 sums to 0, so negative values have to
// be caught apart from the sum.
TEST(Banks, DownloadLimits) {
  auto l = darvtest::OpenSession();
  std::uint8_t buffer[4] = {};
  struct Case {
    int offset, length, result;
    bool sent;
  } cases[] = {
      {32768, 1, kTooLong, false}, {32767, 1, 1, true},      {0, 32769, kTooLong, false},
      {-1, 1, kTooLong, false},    {1, -1, kTooLong, false}, {32768, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " + " << c.length);
    l.device->ClearLogs();
    EXPECT_EQ(dsc_RecvAPConfigBank(l.h(), 1, c.offset, buffer, c.length), c.result);
    darv::plat::SleepMs(c.sent ? 0 : 20);
    EXPECT_EQ(darvtest::FramesWith(*l.device, 21).size(), c.sent ? 1u : 0u);
  }
  EXPECT_TRUE(InStep(l.h()));
}

// An empty reply counts as success in both variants, but they treat the caller's memory
// differently: the record is cleared to zeros throughout, the plain buffer keeps its 0xAA.
TEST(Banks, ReplyOfNoBytes) {
  auto l = darvtest::OpenSession();
  darvsim::TransferScript script;
  script.announce = 0;
  Script(*l.device, 21, script);
  auto record = std::make_unique<APConfigBankRecord>();
  std::memset(record.get(), 0xAA, sizeof *record);
  ASSERT_EQ(dsc_RecvAPConfig_Bank(l.h(), 1, 2, 3, record.get()), 1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(record.get());
  EXPECT_EQ(std::count(bytes, bytes + sizeof *record, 0), static_cast<long>(sizeof *record));
  std::uint8_t buffer[16];
  std::memset(buffer, 0xAA, sizeof buffer);
  ASSERT_EQ(dsc_RecvAPConfigBank(l.h(), 1, 0, buffer, 16), 1);
  EXPECT_EQ(std::count(buffer, buffer + 16, 0xAA), 16);
  EXPECT_TRUE(InStep(l.h()));
}

// Both transfers turn a refusing status into 0. Even 252, which has a code of its own for command
// 30, is not mapped here.
TEST(Banks, RefusingRepliesGiveZero) {
  struct Case {
    const char* what;
    int command;
    int status;
  } cases[] = {
      {"download, status 1", 21, 1},
      {"download, status 2", 21, 2},
      {"download, status 251 (not mapped)", 21, 251},
      {"upload, status 0", 20, 0},
      {"upload, status 252 (not mapped)", 20, 252},
  };
  const Bytes data = Pattern(64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto l = darvtest::OpenSession();
    // A download is refused by the status of its reply, set through Behaviour; an upload by the
    // verdict that follows its data, set through the transfer script.
    if (c.command == 21) {
      darvsim::Behaviour b;
      b.status = c.status;
      b.times = 1;
      darvsim::TransferScript script;
      script.announce = 0;  // a refusal carries no data
      Script(*l.device, 21, script);
      l.device->SetConfig(21, b);
      std::uint8_t buffer[64];
      EXPECT_EQ(dsc_RecvAPConfigBank(l.h(), 1, 0, buffer, 64), kRefused);
    } else {
      darvsim::TransferScript script;
      script.verdictStatus = c.status;
      Script(*l.device, 20, script);
      EXPECT_EQ(dsc_UpgradeAPConfigBank(l.h(), 1, data.data(), 64), kRefused);
    }
    EXPECT_TRUE(InStep(l.h()));
  }
}

TEST(Banks, SilentUploadReportsAsCommand21) {
  auto l = darvtest::OpenSession({.timeoutMs = 10, .retries = 1});
  darvsim::TransferScript script;
  script.noVerdict = true;
  Script(*l.device, 20, script);
  ASSERT_EQ(dsc_LibSetProc(l.h(), ProgressRecord::Proc, 42), DSC_OK);
  ProgressRecord::Reset();
  const Bytes data = Pattern(100);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dsc_UpgradeAPConfig_Bank(l.h(), 100, 1, data.data()), kTimeout);
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // R + 1 = 2 waits of 1 s + T.
  EXPECT_GE(spent.count(), 2 * 1010 - 10);
  auto calls = ProgressRecord::Calls();
  // One progress report per wait: one retry makes two waits.
  ASSERT_EQ(calls.size(), 2u);
  for (const darvtest::ProgressCall& p : calls) {
    // The low byte 0x15 is 21, although the silent command was 20. Code that reads progress must
    // not take this number for the command sent.
    EXPECT_EQ(p.code, static_cast<int>(0x80000015u));
    EXPECT_EQ(p.phase, 0);
    EXPECT_EQ(p.percent, 0);
    EXPECT_EQ(p.user, 42);
  }
  // Every byte went out: no reply in time leaves the connection in step.
  EXPECT_TRUE(InStep(l.h()));
}

TEST(Banks, SilentDownloadAndAbort) {
  auto l = darvtest::OpenSession({.timeoutMs = 100});
  darvsim::Behaviour silent;
  silent.action = darvsim::Action::kSilent;
  l.device->SetConfig(21, silent);
  ASSERT_EQ(dsc_LibSetProc(l.h(), ProgressRecord::Proc, 0), DSC_OK);
  ProgressRecord::Reset();
  auto record = std::make_unique<APConfigBankRecord>();
  EXPECT_EQ(dsc_RecvAPConfig_Bank(l.h(), 1, 0, 0, record.get()), kTimeout);
  // With the session's default retries there are three waits, so three reports.
  EXPECT_EQ(ProgressRecord::Calls().size(), 3u);
  EXPECT_EQ(ProgressRecord::Calls().at(0).code, static_cast<int>(0x80000015u));
  // With this argument the callback asks for a stop at its first call, so the download ends as
  // kAborted after one report instead of running through its waits.
  ProgressRecord::Reset(1);
  std::uint8_t buffer[8];
  EXPECT_EQ(dsc_RecvAPConfigBank(l.h(), 1, 0, buffer, 8), kAborted);
  EXPECT_EQ(ProgressRecord::Calls().size(), 1u);
  l.device->ResetBehaviour();
  EXPECT_TRUE(InStep(l.h()));
}

TEST(Banks, MoreAnnouncedThanTheRoomIsKeptInPartAndDrained) {
  auto l = darvtest::OpenSession();
  const Bytes bank = Pattern(32768, 8);
  SetBank(*l.device, 2, bank);
  darvsim::TransferScript script;
  script.announce = 100;  // more than the 10 asked for
  Script(*l.device, 21, script);
  // Sized to the 10 bytes asked for. The other 90 announced must be read and dropped, or InStep
  // below would find them in place of its reply.
  std::vector<std::uint8_t> exact(10);  // a write past it would be caught
  ASSERT_EQ(dsc_RecvAPConfigBank(l.h(), 2, 0, exact.data(), 10), 1);
  EXPECT_EQ(Bytes(exact.begin(), exact.end()), Bytes(bank.begin(), bank.begin() + 10));
  EXPECT_TRUE(InStep(l.h()));

  // Of the 40000 bytes the record keeps 32768, and count gives what was kept, not what was
  // announced. The remaining 7232 are drained.
  script.announce = 40000;  // more than a record holds
  Script(*l.device, 21, script);
  auto record = std::make_unique<APConfigBankRecord>();
  ASSERT_EQ(dsc_RecvAPConfig_Bank(l.h(), 2, 0, 0x00800000, record.get()), 1);
  EXPECT_EQ(record->count, 32768u);
  EXPECT_EQ(Bytes(record->data, record->data + 32768), bank);
  EXPECT_TRUE(InStep(l.h()));
}

// Half of the announced 1000 bytes are missing. Silence ends in kTimeout and a closed connection
// in kRefused, but both must end the login: bytes that came late could otherwise be read as the
// next command's reply.
TEST(Banks, DeviceThatSendsLessThanItAnnounces) {
  struct Case {
    const char* what;
    bool closes;
    int result;
  } cases[] = {
      {"then nothing", false, kTimeout},
      {"then closes", true, kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto l = darvtest::OpenSession({.timeoutMs = 100});
    darvsim::TransferScript script;
    script.announce = 1000;
    script.sendOnly = 500;
    script.closeAfterData = c.closes;
    Script(*l.device, 21, script);
    std::vector<std::uint8_t> buffer(1000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dsc_RecvAPConfigBank(l.h(), 1, 0, buffer.data(), 1000), c.result);
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(spent.count(), 1500);
    // Data were owed: the login is closed.
    EXPECT_EQ(dsc_RunOrStopUserAp(l.h(), 1), DSC_ENOLOGIN);
  }
}

// The bank number is cut to its low byte, so 0x105 erases bank 5, and the erased bank reads as
// 32768 bytes of 0xFF.
TEST(Banks, Erase) {
  auto l = darvtest::OpenSession();
  SetBank(*l.device, 5, Pattern(32768));
  ASSERT_EQ(dsc_Erase_APConfig_Bank(l.h(), 0x105), DSC_OK);
  EXPECT_EQ(l.device->ConfigLog().back().bytes, (Bytes{29, 1, 0, 1, 5}));
  EXPECT_EQ(BankOf(*l.device, 5), Bytes(32768, 0xFF));
  darvsim::Behaviour refuse;
  refuse.status = 254;
  l.device->SetConfig(29, refuse);
  EXPECT_EQ(dsc_Erase_APConfig_Bank(l.h(), 5), DSC_EDEV254);  // mapped, as any command
  // A handle that has not logged in, to show that the login is checked for this handle and not for
  // the device.
  darvtest::Handle other(darvtest::RecordFor(l.id));
  EXPECT_EQ(dsc_Erase_APConfig_Bank(other, 5), DSC_ENOLOGIN);
}

}  // namespace
