// Login, logout and restart over the login connection, and how the
// configuration transport judges a device's reply.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/fixture.h"

namespace {

using darvsim::Action;
using darvsim::Behaviour;
using darvtest::Handle;
using darvtest::ProgressLog;

// Runs the library's dsc_ calls against a simulated device and checks both the returned code and
// what the device recorded. A login leaves two entries in the device's log, the challenge request
// and the credential, so the first command after it is entry 2 and a log of size 2 means nothing
// followed. Tests script the reply to one command byte with SetConfig (0 for the challenge, 2 for
// a restart) before making the call under test. Connection counts then show whether a login was
// kept, replaced or closed.
constexpr std::uint32_t kPlainProduct = 0x80004012;  // low byte is free

// Members are destroyed in reverse order, so the handle detaches while the device still exists.
// Keep handle declared after device.
struct Logged {
  darvsim::Identity id;
  std::unique_ptr<darvsim::Device> device;
  std::unique_ptr<Handle> handle;
};

// The one password goes to both the device and dsc_Login, so the login is expected to succeed.
// ASSERT_ macros need a void function, so a failed login here is recorded but does not stop the
// calling test.
Logged LoggedIn(const std::string& password = "secret", std::uint32_t product = 0x00011234) {
  Logged l;
  l.id = darvtest::NewIdentity(product);
  l.device = darvtest::StartDevice(l.id, darvtest::WithPassword(password.c_str()));
  l.handle = std::make_unique<Handle>(darvtest::RecordFor(l.id), 150, 2);
  EXPECT_EQ(dsc_Login(*l.handle, password.c_str()), DSC_OK);
  return l;
}

TEST(Login, BothCredentialFormsAreAccepted) {
  struct Case {
    std::uint32_t product;
    const char* password;
    // True when the product code is 0x80004000 once its low byte is masked off: 0x800040ff
    // qualifies, 0x80004100 does not. Only then are the credential bytes compared with the
    // password; otherwise just the header and the device's acceptance are checked.
    bool plain;
  } cases[] = {
      {0x00011234, "secret", false}, {0x00011234, "", false},       {0x00011234, "fifteen-chars-x", false},
      {0x80004000, "secret", true},  {0x800040ff, "", true},        {kPlainProduct, "fifteen-chars-x", true},
      {0x80014000, "secret", false},  // differs above the low byte
      {0x80004100, "secret", false}, {0x00004000, "secret", false},
  };
  for (const Case& c : cases) {
    auto id = darvtest::NewIdentity(c.product);
    auto device = darvtest::StartDevice(id, darvtest::WithPassword(c.password));
    Handle h(darvtest::RecordFor(id));
    EXPECT_EQ(dsc_Login(h, c.password), DSC_OK) << std::hex << c.product << " '" << c.password << "'";
    EXPECT_TRUE(device->LoggedIn());
    auto log = device->ConfigLog();
    ASSERT_EQ(log.size(), 2u);
    // The last header byte equals the number of bytes that follow: 0 here, 16 for the credential
    // below, 2 for a restart.
    const std::uint8_t challenge[4] = {0, 1, 0, 0};
    ASSERT_EQ(log[0].bytes.size(), 4u);
    EXPECT_EQ(std::memcmp(log[0].bytes.data(), challenge, 4), 0);
    const darvsim::Bytes& cred = log[1].bytes;
    ASSERT_EQ(cred.size(), 20u);
    const std::uint8_t head[4] = {1, 1, 0, 16};
    EXPECT_EQ(std::memcmp(cred.data(), head, 4), 0);
    if (c.plain) {
      // The password is padded with zeros to 16 bytes. The longest one here has 15 characters,
      // which leaves one zero at the end.
      std::uint8_t want[16] = {};
      std::memcpy(want, c.password, std::strlen(c.password));
      EXPECT_EQ(std::memcmp(cred.data() + 4, want, 16), 0) << std::hex << c.product;
    }
    EXPECT_EQ(dsc_Logout(h), DSC_OK);
    EXPECT_TRUE(device->WaitClosed(1, 1000));
  }
}

// The passwords refused: tests/arguments_test.cpp.
TEST(Login, RefusedPasswordLeavesTheHandleLoggedOut) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Handle h(darvtest::RecordFor(id));
  EXPECT_EQ(dsc_Login(h, "sixteen-chars-xx"), DSC_EINVAL);
  EXPECT_EQ(dsc_Logout(h), DSC_ENOLOGIN);
}

TEST(Login, WrongPasswordIsRefusedAndClosesTheConnection) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, darvtest::WithPassword("right"));
  Handle h(darvtest::RecordFor(id));
  EXPECT_EQ(dsc_Login(h, "wrong"), DSC_EFAIL);
  EXPECT_TRUE(device->WaitClosed(1, 1000));
  EXPECT_EQ(dsc_Logout(h), DSC_ENOLOGIN);
  EXPECT_EQ(dsc_Restart(h), DSC_ENOLOGIN);
}

TEST(Login, RestartAndSaveAndRestartBytes) {
  Logged l = LoggedIn();
  ASSERT_EQ(dsc_Restart(*l.handle), DSC_OK);
  ASSERT_EQ(dsc_SaveAndRestart(*l.handle), DSC_OK);
  auto log = l.device->ConfigLog();
  ASSERT_EQ(log.size(), 4u);
  // The fifth byte is the restart mode: 2 for a plain restart, 0 for save and restart. The device
  // reports the same two values through RestartModes.
  EXPECT_EQ(log[2].bytes, (darvsim::Bytes{2, 1, 0, 2, 2, 0}));
  EXPECT_EQ(log[3].bytes, (darvsim::Bytes{2, 1, 0, 2, 0, 0}));
  EXPECT_EQ(l.device->RestartModes(), (std::vector<int>{2, 0}));
  EXPECT_EQ(log[2].connection, log[0].connection);  // the same login connection
  EXPECT_EQ(l.device->ConnectionsOpened(), 1);
}

TEST(Login, LogoutTwiceAndUpdateWhileLoggedIn) {
  Logged l = LoggedIn();
  DSINFO r = darvtest::RecordFor(l.id);
  // The record cannot be replaced during a login; the same call succeeds once logged out, and does
  // not bring the login back.
  EXPECT_EQ(dsc_UpdateDSINFO(*l.handle, &r), DSC_EFAIL);
  EXPECT_EQ(dsc_Logout(*l.handle), DSC_OK);
  EXPECT_TRUE(l.device->WaitClosed(1, 1000));
  EXPECT_EQ(dsc_Logout(*l.handle), DSC_ENOLOGIN);
  EXPECT_EQ(dsc_UpdateDSINFO(*l.handle, &r), DSC_OK);
  EXPECT_EQ(dsc_Restart(*l.handle), DSC_ENOLOGIN);
  EXPECT_EQ(l.device->ConfigLog().size(), 2u);  // nothing after the login
}

TEST(Login, RecordRefreshNeedsNoLogoutAndKeepsTheLogin) {
  Logged l = LoggedIn();
  DSINFO r;
  std::memset(&r, 0, sizeof r);
  r.targetAddress = l.id.address;
  // Only the address and this flag are filled in, so the product code checked below has to come
  // from the call.
  r.flags = DSC_FLAG_DIRECT;
  EXPECT_EQ(dsc_GetDSINFO(*l.handle, &r), DSC_OK);
  EXPECT_EQ(r.productCode, l.id.productCode);
  EXPECT_EQ(dsc_Restart(*l.handle), DSC_OK);  // still logged in
}

TEST(Login, DetachLogsOutFirst) {
  Logged l = LoggedIn();
  int handle = *l.handle;
  ASSERT_EQ(dsc_Detach(handle), DSC_OK);
  EXPECT_TRUE(l.device->WaitClosed(1, 1000));
  DSINFO r = darvtest::RecordFor(l.id);
  int again = -1;
  ASSERT_EQ(dsc_Attach(&r, &again), DSC_OK);
  // The number is reused, so login state left behind under it would let the restart below succeed.
  EXPECT_EQ(again, handle);
  EXPECT_EQ(dsc_Restart(again), DSC_ENOLOGIN);  // a new attachment starts logged out
  ASSERT_EQ(dsc_Detach(again), DSC_OK);
  ASSERT_EQ(dsc_Attach(&r, &again), DSC_OK);  // so the Handle's own detach succeeds
}

TEST(Login, SecondLoginClosesTheFirstConnection) {
  Logged l = LoggedIn();
  ASSERT_EQ(dsc_Login(*l.handle, "secret"), DSC_OK);
  EXPECT_TRUE(l.device->WaitClosed(1, 1000));
  EXPECT_EQ(l.device->ConnectionsOpened(), 2);
  ASSERT_EQ(dsc_Restart(*l.handle), DSC_OK);
  // Connections are numbered from 1, so 2 means the command went out on the new login's
  // connection.
  EXPECT_EQ(l.device->ConfigLog().back().connection, 2);
}

TEST(Login, StatusByteDecidesTheResult) {
  Logged l = LoggedIn();
  struct Case {
    int status, result;
  } cases[] = {
      {1, DSC_OK},       {0, DSC_EFAIL},     {2, DSC_EFAIL},      {100, DSC_EFAIL},   {250, DSC_EFAIL},
      {251, DSC_EINVAL}, {252, DSC_EDEV252}, {253, DSC_ETIMEOUT}, {254, DSC_EDEV254}, {255, DSC_EDEV252},
  };
  for (const Case& c : cases) {
    Behaviour b;
    b.status = c.status;
    l.device->SetConfig(2, b);
    // All cases share one login, so a refused restart must not end it, or the next case would
    // return DSC_ENOLOGIN.
    EXPECT_EQ(dsc_Restart(*l.handle), c.result) << c.status;
  }
}

TEST(Login, RepliesThatDoNotFitAreRefused) {
  Logged l = LoggedIn();
  struct Case {
    const char* what;
    Behaviour b;
    int result;
  } cases[4];
  cases[0] = {"wrong command byte", {}, DSC_EFAIL};
  cases[0].b.commandByte = 3;
  cases[1] = {"8 bytes, length field 2", {}, DSC_EFAIL};
  cases[1].b.lengthField = 2;
  cases[1].b.padTo = 8;
  cases[2] = {"split in two writes", {}, DSC_OK};  // a stream: read whole
  cases[2].b.splitAt = 2;
  cases[2].b.splitGapMs = 30;
  cases[3] = {"a byte beyond what the reply holds", {}, DSC_OK};
  cases[3].b.padTo = 5;
  cases[3].b.lengthField = 0;
  for (const Case& c : cases) {
    l.device->SetConfig(2, c.b);
    EXPECT_EQ(dsc_Restart(*l.handle), c.result) << c.what;
    // What was left of the reply does not spoil the next command.
    l.device->SetConfig(2, Behaviour{});
    darv::plat::SleepMs(150);  // the rest of a split reply has arrived by now
    EXPECT_EQ(dsc_Restart(*l.handle), DSC_OK) << c.what;
  }
}

TEST(Login, NoReplyWaitsRetriesPlusOneTimes) {
  Logged l = LoggedIn();
  Behaviour silent;
  silent.action = Action::kSilent;
  l.device->SetConfig(2, silent);
  ASSERT_EQ(dsc_LibSetTimeout(*l.handle, 40, 3), DSC_OK);
  ProgressLog::Reset();
  ASSERT_EQ(dsc_LibSetProc(*l.handle, ProgressLog::Proc, 9), DSC_OK);
  std::uint32_t start = darv::plat::TickMs();
  EXPECT_EQ(dsc_Restart(*l.handle), DSC_ETIMEOUT);
  std::uint32_t elapsed = darv::plat::TickMs() - start;
  EXPECT_EQ(ProgressLog::calls(), 4);
  EXPECT_EQ(static_cast<std::uint32_t>(ProgressLog::lastCode()), 0x80000002u);
  EXPECT_EQ(ProgressLog::lastUser(), 9);
  // Three retries make four waits of 40 ms, 160 ms in all; the 2 allows for the coarseness of the
  // tick counter.
  EXPECT_GE(elapsed + 2, 4u * 40u);
  // Two login entries plus one restart: retries lengthen the wait and do not resend the command.
  EXPECT_EQ(l.device->ConfigLog().size(), 3u);  // sent once
  // The connection stays open and logged in.
  l.device->SetConfig(2, Behaviour{});
  EXPECT_EQ(dsc_Restart(*l.handle), DSC_OK);
}

TEST(Login, AbortAtTheFirstCallKeepsTheConnectionUsable) {
  Logged l = LoggedIn();
  Behaviour late;
  // The reply is due after 80 ms, beyond the first 30 ms wait, so it is still outstanding when the
  // progress procedure aborts at its first call.
  late.delayMs = 80;
  l.device->SetConfig(2, late);
  ASSERT_EQ(dsc_LibSetTimeout(*l.handle, 30, 3), DSC_OK);
  ProgressLog::Reset(1);
  ASSERT_EQ(dsc_LibSetProc(*l.handle, ProgressLog::Proc, 0), DSC_OK);
  EXPECT_EQ(dsc_Restart(*l.handle), DSC_EABORT);
  EXPECT_EQ(ProgressLog::calls(), 1);
  // Without this the procedure would stay installed for the second restart, which has to run to
  // its end.
  ASSERT_EQ(dsc_LibSetProc(*l.handle, nullptr, 0), DSC_OK);
  ASSERT_EQ(dsc_LibSetTimeout(*l.handle, 300, 1), DSC_OK);
  darv::plat::SleepMs(100);  // the late reply to the aborted command arrives meanwhile
  l.device->SetConfig(2, Behaviour{});
  EXPECT_EQ(dsc_Restart(*l.handle), DSC_OK);
  EXPECT_EQ(l.device->ConnectionsOpened(), 1);
}

// The command was sent: a connection that ends before the reply is whole is
// a network failure (the device may have applied it), never its refusal.
TEST(Login, ClosedOrResetConnectionIsANetworkFailure) {
  struct Case {
    const char* what;
    Action action;
    std::size_t splitAt;  // > 0: this much of the reply, then the end
  } cases[] = {
      {"closed", Action::kClose, 0},
      {"reset", Action::kReset, 0},
  };
  for (const Case& c : cases) {
    Logged l = LoggedIn();
    Behaviour end;
    end.action = c.action;
    l.device->SetConfig(2, end);
    EXPECT_EQ(dsc_Restart(*l.handle), DSC_ENET) << c.what;
    EXPECT_EQ(dsc_Logout(*l.handle), DSC_OK) << c.what;
  }
}

TEST(Login, ChallengeFailuresLeaveTheHandleLoggedOut) {
  struct Case {
    const char* what;
    Behaviour b;
    int result;
  } cases[4];
  cases[0] = {"silent", {}, DSC_ETIMEOUT};
  cases[0].b.action = Action::kSilent;
  cases[1] = {"refused", {}, DSC_EFAIL};
  cases[1].b.status = 7;
  cases[2] = {"no challenge bytes", {}, DSC_EFAIL};
  cases[2].b.raw = {0, 1, 0, 0};
  cases[2].b.action = Action::kRaw;
  cases[3] = {"closed", {}, DSC_ENET};
  cases[3].b.action = Action::kClose;
  for (const Case& c : cases) {
    auto id = darvtest::NewIdentity();
    auto device = darvtest::StartDevice(id);
    device->SetConfig(0, c.b);
    Handle h(darvtest::RecordFor(id), 40, 1);
    EXPECT_EQ(dsc_Login(h, ""), c.result) << c.what;
    EXPECT_EQ(dsc_Logout(h), DSC_ENOLOGIN) << c.what;
    if (c.b.action != Action::kClose) {
      EXPECT_TRUE(device->WaitClosed(1, 1000)) << c.what;
    }
  }
}

TEST(Login, RefusedConnectionTimesOutAfterTheConnectLimit) {
  auto id = darvtest::NewIdentity();  // nothing listens there
  Handle h(darvtest::RecordFor(id), 50, 3);
  ProgressLog::Reset();
  ASSERT_EQ(dsc_LibSetProc(h, ProgressLog::Proc, 5), DSC_OK);
  std::uint32_t start = darv::plat::TickMs();
  EXPECT_EQ(dsc_Login(h, "x"), DSC_ETIMEOUT);
  std::uint32_t elapsed = darv::plat::TickMs() - start;
  // The connect limit is the wait times the retries, 50 x 3 = 150 ms. The upper bound leaves room
  // for a slow machine.
  EXPECT_GE(elapsed + 2, 150u);
  EXPECT_LT(elapsed, 600u);
  EXPECT_GE(ProgressLog::calls(), 5);
  EXPECT_LE(ProgressLog::calls(), 40);  // a short wait between looks, not a spin
  // Progress calls carry this code while connecting and 0x80000002 while waiting for a reply.
  EXPECT_EQ(static_cast<std::uint32_t>(ProgressLog::lastCode()), 0x80000001u);
  EXPECT_EQ(dsc_Logout(h), DSC_ENOLOGIN);

  // The procedure is still installed; the reset clears its count and makes it abort at the second
  // call, well before the connect limit.
  ProgressLog::Reset(2);
  EXPECT_EQ(dsc_Login(h, "x"), DSC_EABORT);
  EXPECT_EQ(ProgressLog::calls(), 2);
}

}  // namespace
