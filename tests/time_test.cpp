// Time settings through the simulated device: the clock in both forms and
// their conversions, the time server, the time zone by pair and by index
// (bad arguments and short replies: arguments_test, short_reply_test).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform/platform.h"
#include "support/session.h"

namespace {

using darvsim::Bytes;
using darvtest::Guarded;
using darvtest::LastConfig;
using darvtest::PayloadOf;
using darvtest::QueryReply;
using darvtest::ReplyWith;
using darvtest::Session;

// Lays out the 16-bit fields as they travel, low byte first: 999 becomes E7 03.
Bytes Le16s(std::initializer_list<std::uint16_t> values) {
  Bytes out;
  for (std::uint16_t v : values) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

// Stops the simulated clock, so that a later read gives back exactly what was set, milliseconds
// included.
void Freeze(darvsim::Device& device) {
  auto lock = device.LockState();
  device.state().time.running = false;
}

TEST(Time, DeviceFormRoundTrip) {
  Session d = darvtest::OpenSession({.password = "secret"});
  Freeze(*d.device);
  const TimeRecord set = {124, 1, 4, 29, 23, 59, 58, 999};  // 29 February 2024
  ASSERT_EQ(dsc_SetTime(d, &set), DSC_OK);
  Bytes frame = LastConfig(*d.device);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{26, 1, 0, 16}));
  EXPECT_EQ(PayloadOf(frame), Le16s({124, 1, 4, 29, 23, 59, 58, 999}));
  TimeRecord got;
  std::memset(&got, 0xCC, sizeof got);
  ASSERT_EQ(dsc_GetTime(d, &got), DSC_OK);
  EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0);
}

// The device's clock runs on from what was set.
TEST(Time, ClockAdvancesFromWhatWasSet) {
  Session d = darvtest::OpenSession({.password = "secret"});
  const TimeRecord set = {123, 11, 0, 31, 23, 59, 57, 0};  // 31 December 2023, 23:59:57
  ASSERT_EQ(dsc_SetTime(d, &set), DSC_OK);
  {
    auto lock = d->LockState();
    d->state().time.setAtMs -= 5000;
  }
  TimeRecord got;
  ASSERT_EQ(dsc_GetTime(d, &got), DSC_OK);
  EXPECT_EQ(got.year, 124);
  EXPECT_EQ(got.month, 0);
  EXPECT_EQ(got.day, 1);
  EXPECT_EQ(got.dayOfWeek, 1);
  EXPECT_EQ(got.hour, 0);
  EXPECT_EQ(got.minute, 0);
  // Five seconds on, plus the little time the exchanges took.
  EXPECT_GE(got.second, 2);
  EXPECT_LE(got.second, 4);
}

TEST(WinTime, SetSendsTheConvertedCopy) {
  Session d = darvtest::OpenSession({.password = "secret"});
  struct Case {
    const char* name;
    std::uint16_t year, month;
    std::uint16_t sentYear, sentMonth;
  } cases[] = {
      {"2024 January", 2024, 1, 124, 0},
      {"1901 December", 1901, 12, 1, 11},
      {"1900", 1900, 6, 0, 5},
      {"1899", 1899, 2, 0, 1},
      {"year 0, month 0", 0, 0, 0, 0},
      {"month 0", 2024, 0, 124, 0},
      {"largest values", 0xFFFF, 0xFFFF, 0xFFFF - 1900, 0xFFFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DARV_SYSTEMTIME given = {c.year, c.month, 3, 17, 8, 30, 15, 250};
    DARV_SYSTEMTIME time = given;
    ASSERT_EQ(dsc_SetWinTime(d, &time), DSC_OK);
    EXPECT_EQ(PayloadOf(LastConfig(*d.device)), Le16s({c.sentYear, c.sentMonth, 3, 17, 8, 30, 15, 250}));
    EXPECT_EQ(std::memcmp(&time, &given, sizeof time), 0) << "the caller's structure changed";
  }
}

// A retry after a time-out sends the same time again.
TEST(WinTime, RetryAfterATimeOutSendsTheSameTime) {
  Session d = darvtest::OpenSession({.password = "secret"});
  darvsim::Behaviour silent;
  silent.action = darvsim::Action::kSilent;
  silent.times = 1;
  d->SetConfig(26, silent);
  DARV_SYSTEMTIME time = {2024, 3, 5, 14, 12, 0, 0, 0};
  EXPECT_EQ(dsc_SetWinTime(d, &time), DSC_ETIMEOUT);
  ASSERT_EQ(dsc_SetWinTime(d, &time), DSC_OK);
  std::vector<Bytes> sent;
  for (const auto& r : d->ConfigLog()) {
    if (r.bytes[0] == 26) sent.push_back(PayloadOf(r.bytes));
  }
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_EQ(sent[1], Le16s({124, 2, 5, 14, 12, 0, 0, 0}));
}

TEST(WinTime, GetConvertsTheDeviceForm) {
  Session d = darvtest::OpenSession({.password = "secret", .login = false});
  Freeze(*d.device);
  struct Case {
    const char* name;
    std::uint16_t year, month;
    std::uint16_t wYear, wMonth;
  } cases[] = {
      {"124, 0", 124, 0, 2024, 1},
      {"0, 11", 0, 11, 1900, 12},
      {"16-bit wrap", 0xFFFF, 0xFFFF, 1899, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto lock = d->LockState();
      d->state().time.clock = {c.year, c.month, 2, 9, 10, 11, 12, 13};
    }
    DARV_SYSTEMTIME got;
    ASSERT_EQ(dsc_GetWinTime(d, &got), DSC_OK);
    const DARV_SYSTEMTIME want = {c.wYear, c.wMonth, 2, 9, 10, 11, 12, 13};
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
  }
}

TEST(WinTime, RoundTrip) {
  Session d = darvtest::OpenSession({.password = "secret"});
  Freeze(*d.device);
  const DARV_SYSTEMTIME set = {2031, 7, 2, 15, 6, 5, 4, 3};
  ASSERT_EQ(dsc_SetWinTime(d, &set), DSC_OK);
  DARV_SYSTEMTIME got;
  ASSERT_EQ(dsc_GetWinTime(d, &got), DSC_OK);
  EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0);
}

#if defined(_WIN32)
// The Windows structure itself goes in and out through a pointer cast.
TEST(WinTime, TheWindowsStructureFitsTheRecord) {
  static_assert(sizeof(SYSTEMTIME) == sizeof(DARV_SYSTEMTIME));
  static_assert(offsetof(SYSTEMTIME, wYear) == offsetof(DARV_SYSTEMTIME, wYear));
  static_assert(offsetof(SYSTEMTIME, wMonth) == offsetof(DARV_SYSTEMTIME, wMonth));
  static_assert(offsetof(SYSTEMTIME, wDayOfWeek) == offsetof(DARV_SYSTEMTIME, wDayOfWeek));
  static_assert(offsetof(SYSTEMTIME, wDay) == offsetof(DARV_SYSTEMTIME, wDay));
  static_assert(offsetof(SYSTEMTIME, wHour) == offsetof(DARV_SYSTEMTIME, wHour));
  static_assert(offsetof(SYSTEMTIME, wMinute) == offsetof(DARV_SYSTEMTIME, wMinute));
  static_assert(offsetof(SYSTEMTIME, wSecond) == offsetof(DARV_SYSTEMTIME, wSecond));
  static_assert(offsetof(SYSTEMTIME, wMilliseconds) == offsetof(DARV_SYSTEMTIME, wMilliseconds));
  Session d = darvtest::OpenSession({.password = "secret"});
  Freeze(*d.device);
  SYSTEMTIME set = {};
  set.wYear = 2025;
  set.wMonth = 6;
  set.wDay = 30;
  set.wHour = 12;
  ASSERT_EQ(dsc_SetWinTime(d, reinterpret_cast<const DARV_SYSTEMTIME*>(&set)), DSC_OK);
  EXPECT_EQ(PayloadOf(LastConfig(*d.device)), Le16s({125, 5, 0, 30, 12, 0, 0, 0}));
  SYSTEMTIME got = {};
  ASSERT_EQ(dsc_GetWinTime(d, reinterpret_cast<DARV_SYSTEMTIME*>(&got)), DSC_OK);
  EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0);
}
#endif

TEST(TimeServer, RoundTripAndLength) {
  Session d = darvtest::OpenSession({.password = "secret"});
  const std::string s39(39, 's');
  struct Case {
    const char* name;
    std::string text;
    int result;
  } cases[] = {
      {"empty", "", DSC_OK},
      {"name", "ntp.example.org", DSC_OK},
      {"39 characters", s39, DSC_OK},
      {"40 characters", s39 + "x", DSC_EINVAL},
      {"400 characters", std::string(400, 'z'), DSC_EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d->ClearLogs();
    ASSERT_EQ(dsc_SetTimeServer(d, c.text.c_str()), c.result);
    if (c.result != DSC_OK) {
      EXPECT_TRUE(d->ConfigLog().empty());
      continue;
    }
    Bytes field(40, 0);
    std::memcpy(field.data(), c.text.data(), c.text.size());
    Bytes frame = LastConfig(*d.device);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{27, 1, 0, 40}));
    EXPECT_EQ(PayloadOf(frame), field);
    Guarded got(44);
    ASSERT_EQ(dsc_GetTimeServer(d, got.as<char>()), DSC_OK);
    EXPECT_EQ(Bytes(got.bytes.begin(), got.bytes.begin() + 40), field);
    EXPECT_TRUE(got.UntouchedFrom(40));
  }
}

TEST(TimeServer, DeviceTextIsCutAndTerminated) {
  Session d = darvtest::OpenSession({.password = "secret", .login = false});
  {
    auto lock = d->LockState();
    d->state().time.server = std::string(45, 'T');
  }
  Guarded got(44);
  ASSERT_EQ(dsc_GetTimeServer(d, got.as<char>()), DSC_OK);
  EXPECT_EQ(std::string(got.as<char>()), std::string(39, 'T'));
  EXPECT_EQ(got.bytes[39], 0);
  EXPECT_TRUE(got.UntouchedFrom(40));
}

TEST(TimeZone, PairRoundTripUnchecked) {
  Session d = darvtest::OpenSession({.password = "secret"});
  struct Case {
    int offset;
    int index;
    Bytes payload;
  } cases[] = {
      {5, 99, {5, 0, 0, 0, 99, 0, 0, 0}},
      {-18000, 11, {0xB0, 0xB9, 0xFF, 0xFF, 11, 0, 0, 0}},
      {0x7FFFFFFF, -1, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    ASSERT_EQ(dsc_SetTimeZone(d, c.offset, c.index), DSC_OK);
    EXPECT_EQ(PayloadOf(LastConfig(*d.device)), c.payload);
    int offset = 0;
    int index = 0;
    ASSERT_EQ(dsc_GetTimeZone(d, &offset, &index), DSC_OK);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(index, c.index);
  }
}

TEST(TimeZone, ByIndexSendsTheTableOffset) {
  Session d = darvtest::OpenSession({.password = "secret"});
  struct Case {
    int index;
    int result;
    Bytes payload;
  } cases[] = {
      {17, DSC_OK, {0xC8, 0xCE, 0xFF, 0xFF, 0x11, 0, 0, 0}},  // -12600
      {0, DSC_OK, {0, 0, 0, 0, 0, 0, 0, 0}},
      {22, DSC_OK, {0, 0, 0, 0, 22, 0, 0, 0}},
      {64, DSC_OK, {0, 0, 0, 0, 64, 0, 0, 0}},
      {69, DSC_OK, {0, 0, 0, 0, 69, 0, 0, 0}},
      {1, DSC_OK, {0x40, 0x57, 0xFF, 0xFF, 1, 0, 0, 0}},  // -43200
      {63, DSC_OK, {0xC0, 0xA8, 0, 0, 63, 0, 0, 0}},      // 43200
      {70, DSC_EINVAL, {}},
      {-1, DSC_EINVAL, {}},
      {0x10000, DSC_EINVAL, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    d->ClearLogs();
    ASSERT_EQ(dsc_Set_TimeZone_Index(d, c.index), c.result);
    if (c.result != DSC_OK) {
      EXPECT_TRUE(d->ConfigLog().empty());
      continue;
    }
    EXPECT_EQ(LastConfig(*d.device), darvtest::Frame(28, c.payload));
    int index = -1;
    ASSERT_EQ(dsc_Get_TimeZone_Index(d, &index), DSC_OK);
    EXPECT_EQ(index, c.index);
  }
}

TEST(TimeZone, IndexReadsZeroAfterAFailure) {
  Session d = darvtest::OpenSession({.password = "secret", .login = false});
  int index = 77;
  EXPECT_EQ(dsc_Get_TimeZone_Index(DSC_MAX_HANDLES, &index), DSC_EINVAL);
  EXPECT_EQ(index, 0);
  index = 77;
  ASSERT_EQ(dsc_Detach(*d.handle), DSC_OK);
  EXPECT_EQ(dsc_Get_TimeZone_Index(*d.handle, &index), DSC_EINVAL);
  EXPECT_EQ(index, 0);
}

TEST(TimeZone, IndexReadsZeroAfterATimeOut) {
  Session d = darvtest::OpenSession({.password = "secret", .login = false});
  darvsim::Behaviour silent;
  silent.action = darvsim::Action::kSilent;
  d->SetQuery(28, silent);
  int index = 77;
  EXPECT_EQ(dsc_Get_TimeZone_Index(d, &index), DSC_ETIMEOUT);
  EXPECT_EQ(index, 0);
}

}  // namespace
