// Upgrades from files: whole files, two-section firmware images, the name
// check, the device's verdict, failures half-way, and firmware selection.
#include "support/transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

using darvsim::Bytes;
using darvtest::FirmwareImage;
using darvtest::ImageLayout;
using darvtest::Pattern;
using darvtest::ProgressRecord;
using darvtest::Session;
using darvtest::StartFrame;
using darvtest::TempFile;

using Export = int(DARV_CALL*)(int, const char*);

// Returns a copy made under the lock, so the tests can look at it while the device goes on
// running. Command 5 selects the firmware, 6 the file, and other values, 8 in these tests, the
// application.
darvsim::StoredImage Stored(darvsim::Device& device, int command) {
  auto lock = device.LockState();
  darvsim::TransferState& t = device.state().transfer;
  return command == 5 ? t.firmware : command == 6 ? t.file : t.application;
}

// Sets how the device treats transfers of one command; call it before the upgrade it is meant for.
void Script(darvsim::Device& device, int command, const darvsim::TransferScript& script) {
  auto lock = device.LockState();
  device.state().transfer.script[command] = script;
}

// Still logged in and in step: a plain command goes through.
bool InStep(int handle) { return dsc_RunOrStopUserAp(handle, 1) == DSC_OK; }

long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST(Upgrade, WholeFileWithEachCommand) {
  struct Case {
    const char* name;
    Export call;
    int command;
  } cases[] = {
      {"dsc_Upgrade", dsc_Upgrade, 5},
      {"dsc_UpgradeKernel", dsc_UpgradeKernel, 5},
      {"dsc_UpgradeAP", dsc_UpgradeAP, 8},
      {"dsc_UpgradeFile", dsc_UpgradeFile, 6},
  };
  const Bytes data = Pattern(1000);
  TempFile file(data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = darvtest::OpenSession();
    ASSERT_EQ(dsc_LibSetProc(l.h(), ProgressRecord::Proc, 77), DSC_OK);
    ProgressRecord::Reset();
    ASSERT_EQ(c.call(l.h(), file.path()), DSC_OK);
    auto frames = darvtest::FramesWith(*l.device, c.command);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, StartFrame(c.command, 1000));
    darvsim::StoredImage image = Stored(*l.device, c.command);
    EXPECT_EQ(image.uploads, 1);
    EXPECT_EQ(image.bytes, data);
    // Chunks of 256, 256, 256 and 232: percent in tens before each, then 100.
    EXPECT_EQ(ProgressRecord::Percents(20), (std::vector<int>{0, 20, 50, 70, 100}));
    std::vector<int> processing = ProgressRecord::Percents(40);
    ASSERT_FALSE(processing.empty());
    EXPECT_EQ(processing.back(), 100);
    for (const darvtest::ProgressCall& p : ProgressRecord::Calls()) {
      EXPECT_EQ(p.code, static_cast<int>(0x80000000u | static_cast<unsigned>(c.command)));
      EXPECT_EQ(p.user, 77);
    }
    EXPECT_TRUE(InStep(l.h()));
  }
}

TEST(Upgrade, EmptyFileAnnouncesZeroAndReportsOnce) {
  auto l = darvtest::OpenSession();
  TempFile file(Bytes{});
  ASSERT_EQ(dsc_LibSetProc(l.h(), ProgressRecord::Proc, 0), DSC_OK);
  ProgressRecord::Reset();
  ASSERT_EQ(dsc_UpgradeFile(l.h(), file.path()), DSC_OK);
  EXPECT_EQ(darvtest::FramesWith(*l.device, 6)[0].bytes, StartFrame(6, 0));
  EXPECT_EQ(ProgressRecord::Percents(20), (std::vector<int>{100}));
  darvsim::StoredImage image = Stored(*l.device, 6);
  EXPECT_EQ(image.uploads, 1);
  EXPECT_EQ(image.length, 0u);
  EXPECT_TRUE(InStep(l.h()));
}

TEST(Upgrade, LargeFileArrivesWhole) {
  auto l = darvtest::OpenSession();
  const Bytes data = Pattern(300 * 1024 + 17, 9);
  TempFile file(data);
  ASSERT_EQ(dsc_Upgrade(l.h(), file.path()), DSC_OK);
  darvsim::StoredImage image = Stored(*l.device, 5);
  EXPECT_EQ(image.length, data.size());
  std::uint8_t md5[16];
  darvsim::Md5(data.data(), data.size(), md5);
  EXPECT_EQ(std::memcmp(image.md5, md5, 16), 0);
  EXPECT_TRUE(InStep(l.h()));
}

TEST(Upgrade, VerdictStatusDecides) {
  struct Case {
    int status;
    int result;
  } cases[] = {
      {0, DSC_OK},        {1, DSC_OK},         {2, DSC_EFAIL},     {250, DSC_EFAIL},   {251, DSC_EINVAL},
      {252, DSC_EDEV252}, {253, DSC_ETIMEOUT}, {254, DSC_EDEV254}, {255, DSC_EDEV252},
  };
  TempFile file(Pattern(600));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    auto l = darvtest::OpenSession();
    darvsim::TransferScript script;
    script.verdictStatus = c.status;
    Script(*l.device, 5, script);
    EXPECT_EQ(dsc_Upgrade(l.h(), file.path()), c.result);
    // A well-formed verdict, whatever it says, leaves the login as it was.
    EXPECT_TRUE(InStep(l.h()));
  }
}

TEST(Upgrade, MalformedVerdictEndsTheLogin) {
  auto l = darvtest::OpenSession();
  darvsim::TransferScript script;
  script.verdictCommand = 7;
  Script(*l.device, 6, script);
  TempFile file(Pattern(300));
  EXPECT_EQ(dsc_UpgradeFile(l.h(), file.path()), DSC_EFAIL);
  EXPECT_EQ(dsc_RunOrStopUserAp(l.h(), 1), DSC_ENOLOGIN);
  EXPECT_TRUE(l.device->WaitClosed(1, 1000));
}

TEST(Upgrade, RefusedStartSendsNoData) {
  struct Case {
    int status;
    int result;
  } cases[] = {{2, DSC_EFAIL}, {251, DSC_EINVAL}, {254, DSC_EDEV254}};
  TempFile file(Pattern(700));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    auto l = darvtest::OpenSession();
    darvsim::Behaviour refuse;
    refuse.status = c.status;
    refuse.times = 1;
    l.device->SetConfig(8, refuse);
    EXPECT_EQ(dsc_UpgradeAP(l.h(), file.path()), c.result);
    EXPECT_EQ(Stored(*l.device, 8).uploads, 0);
    // The refused start leaves the connection in step: the next frame is
    // read as a frame, not as data.
    EXPECT_TRUE(InStep(l.h()));
  }
}

TEST(Upgrade, VerdictDeadlineIsTheUpgradeTimeoutPlusTwoSeconds) {
  auto l = darvtest::OpenSession();
  ASSERT_EQ(dsc_LibSetUpgTimeout(l.h(), 100), DSC_OK);
  darvsim::TransferScript script;
  script.noVerdict = true;
  Script(*l.device, 5, script);
  TempFile file(Pattern(500));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dsc_Upgrade(l.h(), file.path()), DSC_ETIMEOUT);
  long long spent = MsSince(start);
  EXPECT_GE(spent, 2090);  // the tick counter may run a few ms behind
  EXPECT_LT(spent, 3500);
  // The device still waits for nothing, but the library gave up before
  // its verdict: the login is closed.
  EXPECT_EQ(dsc_RunOrStopUserAp(l.h(), 1), DSC_ENOLOGIN);
  EXPECT_TRUE(l.device->WaitClosed(1, 1000));
}

TEST(Upgrade, VerdictWithinTheGraceSucceedsAndEndsTheCallAtOnce) {
  auto l = darvtest::OpenSession();
  ASSERT_EQ(dsc_LibSetUpgTimeout(l.h(), 100), DSC_OK);
  darvsim::TransferScript script;
  script.processingMs = 600;
  Script(*l.device, 5, script);
  TempFile file(Pattern(500));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dsc_Upgrade(l.h(), file.path()), DSC_OK);
  // Waiting for the verdict itself: no half-second sleep after it arrives.
  EXPECT_LT(MsSince(start), 950);
  EXPECT_TRUE(InStep(l.h()));
}

TEST(Upgrade, DeviceThatClosesHalfWay) {
  auto l = darvtest::OpenSession();
  darvsim::TransferScript script;
  script.stopAt = 1000;
  script.stopCloses = true;
  Script(*l.device, 6, script);
  TempFile file(Pattern(2 * 1024 * 1024));
  int result = dsc_UpgradeFile(l.h(), file.path());
  // The send fails, or the data fit the buffers and the closed connection
  // shows as a missing verdict: either way it ends, and the login with it.
  EXPECT_TRUE(result == DSC_ENET || result == DSC_EFAIL) << result;
  EXPECT_EQ(dsc_RunOrStopUserAp(l.h(), 1), DSC_ENOLOGIN);
  EXPECT_EQ(Stored(*l.device, 6).uploads, 0);
}

TEST(Upgrade, DeviceThatStallsHalfWay) {
  auto l = darvtest::OpenSession();
  ASSERT_EQ(dsc_LibSetUpgTimeout(l.h(), 100), DSC_OK);
  darvsim::TransferScript script;
  script.stopAt = 1000;
  Script(*l.device, 6, script);
  TempFile file(Pattern(2 * 1024 * 1024));
  auto start = std::chrono::steady_clock::now();
  // No writability for R + 1 waits, or no verdict within the deadline.
  EXPECT_EQ(dsc_UpgradeFile(l.h(), file.path()), DSC_ETIMEOUT);
  // About 2.1 s; the bound only says the call ends (a stalled device would
  // hold it forever without the deadline), with room for a loaded emulator.
  EXPECT_LT(MsSince(start), 10000);
  EXPECT_EQ(dsc_RunOrStopUserAp(l.h(), 1), DSC_ENOLOGIN);
}

TEST(Upgrade, AbortHalfWayEndsTheLogin) {
  auto l = darvtest::OpenSession();
  ASSERT_EQ(dsc_LibSetProc(l.h(), ProgressRecord::Proc, 0), DSC_OK);
  ProgressRecord::Reset(3);
  TempFile file(Pattern(1000));
  EXPECT_EQ(dsc_Upgrade(l.h(), file.path()), DSC_EABORT);
  EXPECT_EQ(ProgressRecord::Calls().size(), 3u);
  EXPECT_EQ(dsc_Logout(l.h()), DSC_ENOLOGIN);
  EXPECT_TRUE(l.device->WaitClosed(1, 1000));
  EXPECT_EQ(Stored(*l.device, 5).uploads, 0);
}

TEST(Upgrade, ImagesOfTheWrongFormAreRefusedBeforeTraffic) {
  auto l = darvtest::OpenSession({.keepLogin = true});
  ImageLayout good;
  good.a = Pattern(100);
  good.b = Pattern(40);
  auto image = [&](auto change) {
    Bytes b = FirmwareImage(good);
    change(b);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"wrong magic", image([](Bytes& b) { b[3] = 'X'; })},
      {"shorter than its header", image([](Bytes& b) { b.resize(95); })},
      {"only the magic", Bytes{'*', 'F', 'R', 'M'}},
      {"empty", Bytes{}},
      {"first kind 4", image([](Bytes& b) { darvtest::PutLe32(b, 64, 4); })},
      {"second kind 0", image([](Bytes& b) { darvtest::PutLe32(b, 80, 0); })},
      {"kind 4 with high bits", image([](Bytes& b) { darvtest::PutLe32(b, 80, 0x00010004); })},
      {"first section past the end", image([](Bytes& b) { darvtest::PutLe32(b, 72, 141); })},
      {"second section past the end", image([](Bytes& b) { darvtest::PutLe32(b, 84, 197); })},
      {"offset past the end", image([](Bytes& b) { darvtest::PutLe32(b, 68, 0xFFFFFFF0u); })},
      {"size wraps the offset", image([](Bytes& b) { darvtest::PutLe32(b, 88, 0xFFFFFFFFu); })},
  };
  for (const Case& c : cases) {
    TempFile file(c.bytes);
    EXPECT_EQ(dsc_UpgradeAPKernel(l.h(), file.path()), DSC_EDEV252) << c.what;
    EXPECT_EQ(dsc_Upgrade_WebKernel(l.h(), file.path(), nullptr), DSC_EDEV252) << c.what;
  }
  darv::plat::SleepMs(20);
  EXPECT_EQ(l.device->ConfigLog().size(), 2u);
  EXPECT_TRUE(InStep(l.h()));
}

TEST(Upgrade, TwoSectionsAreTwoTransfers) {
  struct Case {
    std::uint32_t kindA, kindB;
    int commandA, commandB;
  } cases[] = {
      {1, 3, 5, 8}, {2, 1, 6, 5}, {0x00070003, 0xFFFF0002, 8, 6},  // only the low 16 bits count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kindA);
    auto l = darvtest::OpenSession({.keepLogin = true});
    ImageLayout layout;
    layout.kindA = c.kindA;
    layout.kindB = c.kindB;
    layout.a = Pattern(3000, 1);
    layout.b = Pattern(1000, 2);
    TempFile file(FirmwareImage(layout));
    ASSERT_EQ(dsc_LibSetProc(l.h(), ProgressRecord::Proc, 0), DSC_OK);
    ProgressRecord::Reset();
    ASSERT_EQ(dsc_UpgradeAPKernel(l.h(), file.path()), DSC_OK);
    auto log = l.device->ConfigLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].bytes, StartFrame(c.commandA, 3000));
    EXPECT_EQ(log[3].bytes, StartFrame(c.commandB, 1000));
    EXPECT_EQ(Stored(*l.device, c.commandA).bytes, layout.a);
    EXPECT_EQ(Stored(*l.device, c.commandB).bytes, layout.b);
    // Each section reports from 0 to 100 under its own command, A first.
    std::vector<int> sendA, sendB;
    bool bStarted = false;
    for (const darvtest::ProgressCall& p : ProgressRecord::Calls()) {
      bool isB = p.code == static_cast<int>(0x80000000u | static_cast<unsigned>(c.commandB));
      if (isB) bStarted = true;
      EXPECT_TRUE(isB || (!bStarted && p.code == static_cast<int>(0x80000000u | static_cast<unsigned>(c.commandA))));
      if (p.phase == 20) (isB ? sendB : sendA).push_back(p.percent);
    }
    ASSERT_FALSE(sendA.empty());
    ASSERT_FALSE(sendB.empty());
    EXPECT_EQ(sendA.front(), 0);
    EXPECT_EQ(sendA.back(), 100);
    EXPECT_EQ(sendB.front(), 0);
    EXPECT_EQ(sendB.back(), 100);
    EXPECT_TRUE(InStep(l.h()));
  }
}

TEST(Upgrade, FailedFirstSectionStopsTheImage) {
  auto l = darvtest::OpenSession();
  darvsim::TransferScript script;
  script.verdictStatus = 2;
  Script(*l.device, 5, script);
  ImageLayout layout;
  layout.a = Pattern(300);
  layout.b = Pattern(200);
  TempFile file(FirmwareImage(layout));
  EXPECT_EQ(dsc_Upgrade_WebKernel(l.h(), file.path(), nullptr), DSC_EFAIL);
  EXPECT_TRUE(darvtest::FramesWith(*l.device, 8).empty());
  EXPECT_EQ(Stored(*l.device, 8).uploads, 0);
}

TEST(Upgrade, NameCheck) {
  auto named = [](const std::string& name, std::size_t size = 100) {
    Bytes a = Pattern(size);
    std::size_t n = name.size() < size ? name.size() : size;
    std::memcpy(a.data(), name.data(), n);
    if (n < size) a[n] = 0;
    return a;
  };
  const std::string long44(44, 'N');
  struct Case {
    const char* what;
    Bytes sectionA;
    std::uint32_t check;
    std::string expected;
    int result;
  } cases[] = {
      {"switch 0 ignores the names", named("ABC"), 0, "XYZ", DSC_OK},
      {"only the lowest byte switches", named("ABC"), 0x100, "XYZ", DSC_OK},
      {"ABC against ABCD", named("ABC"), 1, "ABCD", DSC_OK},
      {"ABC against ABC", named("ABC"), 1, "ABC", DSC_OK},
      {"ABC against AB", named("ABC"), 1, "AB", DSC_EDEV252},
      {"ABC against ABX", named("ABC"), 0xFF, "ABX", DSC_EDEV252},
      {"empty name passes", named(""), 1, "ANY", DSC_OK},
      {"44 characters without zero", named(long44), 1, long44, DSC_OK},
      {"44 characters, the last differs", named(long44), 1, std::string(43, 'N') + "M", DSC_EDEV252},
      {"name cut at a short section", named("ABCDEF", 3), 1, "ABCxyz", DSC_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto l = darvtest::OpenSession();
    ImageLayout layout;
    layout.a = c.sectionA;
    layout.b = Pattern(50);
    TempFile file(FirmwareImage(layout));
    ImageNameCheck check;
    std::memset(&check, 0, sizeof check);
    check.check = c.check;
    std::memcpy(check.name, c.expected.data(), c.expected.size() < 44 ? c.expected.size() : 44);
    EXPECT_EQ(dsc_Upgrade_WebKernel(l.h(), file.path(), &check), c.result);
    // Sent with the section's bytes, name included, or nothing at all.
    EXPECT_EQ(darvtest::FramesWith(*l.device, 5).size(), c.result == DSC_OK ? 1u : 0u);
    if (c.result == DSC_OK) {
      EXPECT_EQ(Stored(*l.device, 5).bytes, c.sectionA);
    }
  }
}

TEST(SetChangeFirmware, SendsTheValuesAsHeld) {
  auto l = darvtest::OpenSession();
  const std::uint32_t a1 = darvtest::Ip("192.168.1.10"), a2 = darvtest::Ip("10.0.0.1");
  ASSERT_EQ(dsc_SetChangeFirmware(l.h(), a1, 0x11223344, 0x55667788, a2, 0x101), DSC_OK);
  Bytes want{24, 1, 0, 17, 192, 168, 1, 10, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 10, 0, 0, 1, 1};
  EXPECT_EQ(l.device->ConfigLog().back().bytes, want);
  auto lock = l.device->LockState();
  EXPECT_EQ(l.device->state().transfer.changeFirmware, Bytes(want.begin() + 4, want.end()));
}

// The addresses and modes refused: tests/arguments_test.cpp.
TEST(SetChangeFirmware, BothModesAreAccepted) {
  auto l = darvtest::OpenSession();
  const std::uint32_t good = darvtest::Ip("192.168.1.10");
  for (int mode : {1, 2}) {
    l.Forget();
    EXPECT_EQ(dsc_SetChangeFirmware(l.h(), good, 0, 0, good, mode), DSC_OK) << mode;
    EXPECT_EQ(l.Commands().size(), 1u) << mode;
  }
}

}  // namespace
