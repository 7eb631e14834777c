// The time zone table and the conversions between the device's and the
// Windows form of a date, without sockets.
#include <gtest/gtest.h>

#include <cstring>

#include "settings/time.h"

namespace {

// The runs must join end to end: each starts where the one before it stopped, so a pass means no
// index was left out or listed twice. An index added to the table needs a place in a run here.
TEST(TimeZoneTable, EveryIndexHasItsOffset) {
  // Ranges of indexes sharing one offset, in hours and minutes east.
  struct Range {
    int first, last;
    int seconds;
  } ranges[] = {
      {0, 0, 0},       {1, 1, -43200},  {2, 2, -39600},   {3, 3, -36000},   {4, 4, -32400},   {5, 5, -28800},
      {6, 7, -25200},  {8, 10, -21600}, {11, 13, -18000}, {14, 16, -14400}, {17, 17, -12600}, {18, 19, -10800},
      {20, 20, -7200}, {21, 21, -3600}, {22, 23, 0},      {24, 27, 3600},   {28, 33, 7200},   {34, 36, 10800},
      {37, 37, 12600}, {38, 39, 14400}, {40, 40, 16200},  {41, 42, 18000},  {43, 43, 19800},  {44, 45, 21600},
      {46, 46, 25200}, {47, 50, 28800}, {51, 53, 32400},  {54, 55, 34200},  {56, 60, 36000},  {61, 61, 39600},
      {62, 63, 43200}, {64, 69, 0},
  };
  int next = 0;
  for (const Range& r : ranges) {
    ASSERT_EQ(r.first, next);
    for (int i = r.first; i <= r.last; ++i) EXPECT_EQ(darv::TimeZoneOffset(i), r.seconds) << "index " << i;
    next = r.last + 1;
  }
  // The last run ends at 69, so next is 70 here, which is also the first index refused below.
  EXPECT_EQ(next, darv::kTimeZoneCount);
  EXPECT_TRUE(darv::TimeZoneIndexValid(0));
  EXPECT_TRUE(darv::TimeZoneIndexValid(69));
  EXPECT_FALSE(darv::TimeZoneIndexValid(70));
  EXPECT_FALSE(darv::TimeZoneIndexValid(-1));
}

// The device counts years from 1900 and months from 0, so January 2024 becomes 124 and 0. A year
// before 1900 or a month of 0 is held at 0 and comes back as 1900 or 1, which is why those rows do
// not round-trip.
TEST(TimeConversion, BothDirections) {
  struct Case {
    std::uint16_t year, month;  // Windows form
    std::uint16_t deviceYear, deviceMonth;
    bool roundTrips;
  } cases[] = {
      {2024, 1, 124, 0, true}, {1901, 12, 1, 11, true}, {1900, 1, 0, 0, true},        {1900, 0, 0, 0, false},
      {1, 5, 0, 4, false},     {0, 0, 0, 0, false},     {65535, 13, 63635, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    const DARV_SYSTEMTIME win = {c.year, c.month, 6, 31, 23, 59, 59, 999};
    const TimeRecord device = darv::DeviceTimeOf(win);
    EXPECT_EQ(device.year, c.deviceYear);
    EXPECT_EQ(device.month, c.deviceMonth);
    // Twelve bytes are the six 16-bit fields from the day of the week to the milliseconds.
    EXPECT_EQ(std::memcmp(&device.dayOfWeek, &win.wDayOfWeek, 12), 0) << "the other six fields pass unchanged";
    const DARV_SYSTEMTIME back = darv::WinTimeOf(device);
    EXPECT_EQ(std::memcmp(&back, &win, sizeof back) == 0, c.roundTrips);
    EXPECT_EQ(std::memcmp(&back.wDayOfWeek, &win.wDayOfWeek, 12), 0);
  }
}

}  // namespace
