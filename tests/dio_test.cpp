// Digital I/O end to end: the line count and each handle's line limit, the
// range checks, the line bits on the wire both ways, the DIO port value and
// the commands that run without a login test.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "support/session.h"

namespace {

using darvsim::Bytes;
using darvtest::Session;

// A line reads as 0 or as one bit between 1 and 128, so an element that still holds this pattern
// was not written by the call.
constexpr int kUntouched = 0x5A5A5A5A;
// The high byte 0x41 is what makes this a four-line model; the low byte plays no part, as 0x4100
// and 0x41FF give 4 too.
constexpr std::uint16_t kFourLines = 0x4107;

// Ten elements are two more than the largest accepted read of 8 lines, so a write past the
// requested count shows up in a comparison.
std::vector<int> Untouched(std::size_t n = 10) { return std::vector<int>(n, kUntouched); }

TEST(Dio, MaxDioFollowsTheModelCodesHighByte) {
  struct Case {
    std::uint16_t model;
    int lines;
  } cases[] = {{0x4100, 4}, {0x41FF, 4}, {0x4142, 4}, {0x4200, 8}, {0x0041, 8}, {0x4000, 8}, {0x0102, 8}};
  for (const Case& c : cases) {
    Session s = darvtest::OpenSession({.login = false, .model = c.model});
    int count = 0;
    EXPECT_EQ(dsc_GetMaxDIO(s.h(), &count), DSC_OK) << std::hex << c.model;
    EXPECT_EQ(count, c.lines) << std::hex << c.model;
    EXPECT_TRUE(s.device->QueryLog().empty());
  }
}

TEST(Dio, LineLimitBelongsToTheHandle) {
  Session four = darvtest::OpenSession({.login = false, .model = kFourLines});
  Session eight = darvtest::OpenSession({.login = false});
  std::vector<int> v = Untouched();
  // Before dsc_GetMaxDIO every handle takes 8 lines.
  EXPECT_EQ(dsc_GetDIOState(four.h(), 0, 8, v.data()), DSC_OK);
  int count = 0;
  ASSERT_EQ(dsc_GetMaxDIO(four.h(), &count), DSC_OK);
  ASSERT_EQ(count, 4);
  four.device->ClearLogs();
  EXPECT_EQ(dsc_GetDIOState(four.h(), 0, 8, v.data()), DSC_EINVAL);
  EXPECT_EQ(dsc_GetDIOMode(four.h(), 1, 4, v.data()), DSC_EINVAL);
  EXPECT_TRUE(four.device->QueryLog().empty());
  EXPECT_EQ(dsc_GetDIOState(four.h(), 0, 4, v.data()), DSC_OK);
  // The other handle is not limited by the 4-line device.
  EXPECT_EQ(dsc_GetDIOState(eight.h(), 0, 8, v.data()), DSC_OK);
  EXPECT_EQ(dsc_GetDIOMode(eight.h(), 3, 5, v.data()), DSC_OK);
  EXPECT_EQ(eight.device->QueryLog().size(), 2u);
  // A new attach of the handle starts from 8 again.
  DSINFO r = darvtest::RecordFor(four.id);
  ASSERT_EQ(dsc_Detach(four.h()), DSC_OK);
  int again = -1;
  ASSERT_EQ(dsc_Attach(&r, &again), DSC_OK);
  EXPECT_EQ(dsc_LibSetTimeout(again, 150, 2), DSC_OK);
  EXPECT_EQ(dsc_GetDIOState(again, 0, 8, v.data()), DSC_OK);
  dsc_Detach(again);
}

TEST(Dio, QueryRequestCarriesFlagFirstLineAndCount) {
  struct Case {
    int first, count;
    std::uint8_t flag;
  } cases[] = {{0, 8, 1}, {0, 1, 0}, {2, 3, 1}, {0, 0, 0}, {7, 1, 0}, {3, 2, 1}};
  Session s = darvtest::OpenSession({.login = false});
  for (const Case& c : cases) {
    for (int code : {98, 99}) {
      s.device->ClearLogs();
      std::vector<int> v = Untouched();
      int r = code == 98 ? dsc_GetDIOMode(s.h(), c.first, c.count, v.data())
                         : dsc_GetDIOState(s.h(), c.first, c.count, v.data());
      ASSERT_EQ(r, DSC_OK) << code << " " << c.first << "," << c.count;
      auto log = s.device->QueryLog();
      ASSERT_EQ(log.size(), 1u);
      const Bytes& b = log[0].bytes;
      ASSERT_EQ(b.size(), 23u);
      EXPECT_EQ(b[0], code);
      EXPECT_EQ(b[2], 0);
      EXPECT_EQ(b[3], 23);
      EXPECT_EQ(Bytes(b.begin() + 20, b.end()),
                (Bytes{c.flag, static_cast<std::uint8_t>(c.first), static_cast<std::uint8_t>(c.count)}))
          << code << " " << c.first << "," << c.count;
    }
  }
}

TEST(Dio, ReplyBitsBecomeEachLinesOwnValue) {
  struct Case {
    std::uint16_t model;
    std::uint8_t bits;
    int first, count;
    std::vector<int> want;  // then untouched
  } cases[] = {
      {0x0102, 0x05, 0, 8, {1, 0, 4, 0, 0, 0, 0, 0}},
      {0x0102, 0xFF, 0, 8, {1, 2, 4, 8, 16, 32, 64, 128}},
      {0x0102, 0xA5, 2, 4, {4, 0, 0, 32}},  // lines 2 to 5
      {0x0102, 0x80, 7, 1, {128}},
      {0x0102, 0x01, 0, 1, {1}},
      {0x0102, 0xFF, 0, 0, {}},
      {kFourLines, 0xFF, 0, 4, {1, 2, 4, 8}},
      {kFourLines, 0xFF, 0, 8, {1, 2, 4, 8, 0, 0, 0, 0}},  // before dsc_GetMaxDIO; the device has no bits 4 to 7
  };
  for (const Case& c : cases) {
    Session s = darvtest::OpenSession({.login = false, .model = c.model});
    {
      auto lock = s.device->LockState();
      s.device->state().dio.state = c.bits;
      s.device->state().dio.mode = c.bits;
    }
    for (int code : {98, 99}) {
      std::vector<int> v = Untouched();
      int r = code == 98 ? dsc_GetDIOMode(s.h(), c.first, c.count, v.data())
                         : dsc_GetDIOState(s.h(), c.first, c.count, v.data());
      ASSERT_EQ(r, DSC_OK);
      std::vector<int> want = c.want;
      want.resize(v.size(), kUntouched);
      EXPECT_EQ(v, want) << code << " bits " << std::hex << int(c.bits) << std::dec << " " << c.first << "," << c.count;
    }
  }
}

TEST(Dio, RangesOutsideTheirBoundAreRefusedWithNothingSent) {
  struct Case {
    int first, count;
    bool query;    // within the query bound of 8 lines
    bool command;  // within the command bound of 4 lines
  } cases[] = {
      {0, 8, true, false},   {0, 4, true, true},         {3, 1, true, true},         {0, 5, true, false},
      {4, 1, true, false},   {1, 4, true, false},        {0, 9, false, false},       {5, 4, false, false},
      {8, 1, false, false},  {-1, 2, false, false},      {0, -1, false, false},      {-4, 8, false, false},
      {2, -2, false, false}, {INT_MAX, 1, false, false}, {1, INT_MAX, false, false}, {INT_MIN, INT_MIN, false, false},
  };
  for (std::uint16_t model : {std::uint16_t{0x0102}, kFourLines}) {
    Session s = darvtest::OpenSession({.model = model});
    for (const Case& c : cases) {
      std::vector<int> v(16, 1);
      const int query = c.query ? DSC_OK : DSC_EINVAL;
      const int command = c.command ? DSC_OK : DSC_EINVAL;
      s.device->ClearLogs();
      EXPECT_EQ(dsc_GetDIOMode(s.h(), c.first, c.count, v.data()), query) << c.first << "," << c.count;
      EXPECT_EQ(dsc_GetDIOState(s.h(), c.first, c.count, v.data()), query) << c.first << "," << c.count;
      EXPECT_EQ(s.device->QueryLog().size(), c.query ? 2u : 0u);
      EXPECT_EQ(dsc_SetDIOMode(s.h(), c.first, c.count, v.data()), command) << c.first << "," << c.count;
      EXPECT_EQ(dsc_SetDIOState(s.h(), c.first, c.count, v.data()), command) << c.first << "," << c.count;
      EXPECT_EQ(s.device->ConfigLog().size(), c.command ? 2u : 0u);
    }
  }
}

TEST(Dio, CommandPayloadPacksTheCallersLines) {
  struct Case {
    int first, count;
    std::vector<int> values;
    Bytes payload;
  } cases[] = {
      {0, 4, {1, 0, 7, 0}, {0x01, 0x00, 0x04, 0x05}}, {0, 4, {-1, 2, 0, 1}, {0x01, 0x00, 0x04, 0x0B}},
      {1, 2, {1, 1}, {0x01, 0x01, 0x02, 0x06}},       {2, 2, {0, 100}, {0x01, 0x02, 0x02, 0x08}},
      {0, 1, {9}, {0x00, 0x00, 0x01, 0x01}},          {3, 1, {1}, {0x00, 0x03, 0x01, 0x08}},
      {0, 0, {1}, {0x00, 0x00, 0x00, 0x00}},
  };
  Session s = darvtest::OpenSession();
  for (const Case& c : cases) {
    for (int code : {98, 99}) {
      s.device->ClearLogs();
      int r = code == 98 ? dsc_SetDIOMode(s.h(), c.first, c.count, c.values.data())
                         : dsc_SetDIOState(s.h(), c.first, c.count, c.values.data());
      ASSERT_EQ(r, DSC_OK);
      auto log = s.device->ConfigLog();
      ASSERT_EQ(log.size(), 1u);
      Bytes want = {static_cast<std::uint8_t>(code), 1, 0, 4};
      want.insert(want.end(), c.payload.begin(), c.payload.end());
      EXPECT_EQ(log[0].bytes, want) << code << " " << c.first << "," << c.count;
    }
  }
}

TEST(Dio, SetThenGetThroughTheDevice) {
  Session s = darvtest::OpenSession();
  {
    auto lock = s.device->LockState();
    s.device->state().dio.mode = 0;
    s.device->state().dio.state = 0xF0;
  }
  const int mode[4] = {1, 0, 1, 1};
  ASSERT_EQ(dsc_SetDIOMode(s.h(), 0, 4, mode), DSC_OK);
  const int state[2] = {1, 0};
  ASSERT_EQ(dsc_SetDIOState(s.h(), 1, 2, state), DSC_OK);  // lines 1 and 2 only
  std::vector<int> v = Untouched();
  ASSERT_EQ(dsc_GetDIOMode(s.h(), 0, 8, v.data()), DSC_OK);
  EXPECT_EQ(std::vector<int>(v.begin(), v.begin() + 8), (std::vector<int>{1, 0, 4, 8, 0, 0, 0, 0}));
  ASSERT_EQ(dsc_GetDIOState(s.h(), 0, 8, v.data()), DSC_OK);
  EXPECT_EQ(std::vector<int>(v.begin(), v.begin() + 8), (std::vector<int>{0, 2, 0, 0, 16, 32, 64, 128}));
  ASSERT_EQ(dsc_GetDIOState(s.h(), 1, 2, v.data()), DSC_OK);
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], 0);

  const std::uint32_t values[] = {0x12345678u, 0, 0xFFFFFFFFu};
  for (std::uint32_t value : values) {
    ASSERT_EQ(dsc_SetDIOPort(s.h(), &value), DSC_OK);
    std::uint32_t got = ~value;
    ASSERT_EQ(dsc_GetDIOPort(s.h(), &got), DSC_OK);
    EXPECT_EQ(got, value);
    auto lock = s.device->LockState();
    EXPECT_EQ(s.device->state().dio.port, value);
  }
}

TEST(Dio, PortValueBytesAsTheyLieInMemory) {
  Session s = darvtest::OpenSession();
  const std::uint8_t bytes[4] = {0x34, 0x12, 0x00, 0x00};
  std::uint32_t value;
  std::memcpy(&value, bytes, 4);
  ASSERT_EQ(dsc_SetDIOPort(s.h(), &value), DSC_OK);
  auto log = s.device->ConfigLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].bytes, (Bytes{102, 1, 0, 4, 0x34, 0x12, 0x00, 0x00}));

  Bytes reply = darvtest::QueryReplyOfLength(102, 24);
  reply[20] = 0x78;
  reply[21] = 0x56;
  reply[22] = 0x34;
  reply[23] = 0x12;
  s.device->SetQuery(102, darvtest::Raw(reply));
  std::uint32_t got = 0;
  ASSERT_EQ(dsc_GetDIOPort(s.h(), &got), DSC_OK);
  EXPECT_EQ(got, 0x12345678u);
  auto q = s.device->QueryLog();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].bytes.size(), 20u);
  EXPECT_EQ(q[0].bytes[0], 102);
  EXPECT_EQ(q[0].bytes[3], 20);
}

// Short replies: tests/short_reply_test.cpp.
TEST(Dio, FailedRepliesLeaveOutputsUntouched) {
  struct Case {
    const char* what;
    darvsim::Behaviour behaviour;
    int result;
  } cases[] = {
      {"silent", darvtest::Silent(), DSC_ETIMEOUT},
  };
  for (Case& c : cases) {
    Session s = darvtest::OpenSession({.login = false, .timeoutMs = 40, .retries = 1});
    for (int code : {98, 99, 102}) {
      darvsim::Behaviour b = c.behaviour;
      if (!b.raw.empty()) b.raw[0] = static_cast<std::uint8_t>(code | 0x80);
      s.device->SetQuery(code, b);
    }
    std::vector<int> v = Untouched();
    EXPECT_EQ(dsc_GetDIOMode(s.h(), 0, 8, v.data()), c.result) << c.what;
    EXPECT_EQ(dsc_GetDIOState(s.h(), 0, 8, v.data()), c.result) << c.what;
    EXPECT_EQ(v, Untouched()) << c.what;
    std::uint32_t port = 0xABCD;
    EXPECT_EQ(dsc_GetDIOPort(s.h(), &port), c.result) << c.what;
    EXPECT_EQ(port, 0xABCDu) << c.what;
  }
}

TEST(Dio, CommandsWithoutLoginFailAtTheSocket) {
  Session s = darvtest::OpenSession({.login = false});
  const int values[4] = {1, 1, 1, 1};
  const std::uint32_t port = 7;
  EXPECT_EQ(dsc_SetDIOMode(s.h(), 0, 4, values), DSC_ENET);
  EXPECT_EQ(dsc_SetDIOState(s.h(), 0, 4, values), DSC_ENET);
  EXPECT_EQ(dsc_SetDIOPort(s.h(), &port), DSC_ENET);
  // Ranges and pointers are tested first: tests/arguments_test.cpp.
  darv::plat::SleepMs(20);
  EXPECT_EQ(s.device->ConnectionsOpened(), 0);
  EXPECT_TRUE(s.device->ConfigLog().empty());
  // After a logout as before any login.
  ASSERT_EQ(dsc_Login(s.h(), "pw"), DSC_OK);
  ASSERT_EQ(dsc_SetDIOPort(s.h(), &port), DSC_OK);
  ASSERT_EQ(dsc_Logout(s.h()), DSC_OK);
  EXPECT_EQ(dsc_SetDIOPort(s.h(), &port), DSC_ENET);
}

TEST(Dio, DeviceStatusBytesMapToResults) {
  struct Case {
    int status;
    int result;
  } cases[] = {{0, DSC_EFAIL},      {2, DSC_EFAIL},     {251, DSC_EINVAL}, {252, DSC_EDEV252},
               {253, DSC_ETIMEOUT}, {254, DSC_EDEV254}, {255, DSC_EDEV252}};
  Session s = darvtest::OpenSession();
  const int values[1] = {1};
  for (const Case& c : cases) {
    darvsim::Behaviour b;
    b.status = c.status;
    s.device->SetConfig(99, b);
    EXPECT_EQ(dsc_SetDIOState(s.h(), 0, 1, values), c.result) << c.status;
  }
}

}  // namespace
