// Time settings of the simulated device: a clock that runs on from what
// was set, the time server and the time zone.
#include "sim/time.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "sim/identity.h"
#include "sim/state.h"
#include "sim/wire.h"

namespace darvsim {
namespace {

// Keeps the clock as the fields last set plus the tick at which they were set, and works out the
// present time on each read instead of running a timer. Command 26 stores both parts, and ClockNow
// adds the elapsed milliseconds by way of a day count, so month ends and leap years come out
// right. The time server and zone are plain stored values, written by commands 27 and 28 and read
// by the queries of the same numbers.
constexpr std::size_t kText = 40;
constexpr std::uint8_t kFrameRefused = 0;  // a frame of the wrong form

bool LeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `month0` counts from 0, so February is 1; it must be below 12, as it indexes the table.
int DaysIn(std::int64_t year, int month0) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month0 == 1 && LeapYear(year) ? 29 : kDays[month0];
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day at the end: January and February belong
  // to the year before. 1 January 2024 becomes year 2023, day 306, and the result is 19723.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Days before the month, counted from March, whose lengths follow a regular 31, 30, 31, 30, 31
  // pattern: April gives (153 * 1 + 2) / 5 = 31.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t* y, int* m, int* d) {
  // Undoes DaysFromCivil step by step: 19723 becomes era 5, day 8706 of the era, year 23 of it,
  // day 306, and so 1 January 2024.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far before dividing by 365; otherwise the last days of a
  // long era would count as a further year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// The month test comes first because DaysIn indexes with it. The day of week, c[2], is not
// checked, and a second of 60 makes the clock invalid.
bool Valid(const std::array<std::uint16_t, 8>& c) {
  return c[1] < 12 && c[3] >= 1 && c[3] <= DaysIn(1900 + c[0], c[1]) && c[4] < 24 && c[5] < 60 && c[6] < 60 &&
         c[7] < 1000;
}

}  // namespace

// The default clock starts to run from construction, not from the first query.
TimeState::TimeState() : setAtMs(darv::plat::TickMs()) {}

std::array<std::uint16_t, 8> ClockNow(const TimeState& state) {
  std::array<std::uint16_t, 8> c = state.clock;
  if (!state.running || !Valid(c)) return c;
  // The unsigned difference stays right when the 32-bit tick wraps, for spans below 2^32 ms, about
  // 49.7 days.
  const std::int64_t elapsed = static_cast<std::uint32_t>(darv::plat::TickMs() - state.setAtMs);
  const std::int64_t days0 = DaysFromCivil(1900 + c[0], c[1] + 1, c[3]);
  // May exceed one day: 23:59:59.500 plus 600 ms is 86400100, which carries one day and leaves 100
  // ms.
  std::int64_t ms = ((c[4] * 60 + c[5]) * 60 + c[6]) * 1000 + c[7] + elapsed;
  const std::int64_t days = days0 + ms / 86400000;
  ms %= 86400000;
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(days, &year, &month, &day);
  c[0] = static_cast<std::uint16_t>(year - 1900);
  c[1] = static_cast<std::uint16_t>(month - 1);
  // Moves on by the days passed, so the weekday follows what was set even if it does not match the
  // date. On the same day it is left as set, even when above 6.
  if (days != days0) c[2] = static_cast<std::uint16_t>((c[2] + (days - days0)) % 7);
  c[3] = static_cast<std::uint16_t>(day);
  c[4] = static_cast<std::uint16_t>(ms / 3600000);
  c[5] = static_cast<std::uint16_t>(ms / 60000 % 60);
  c[6] = static_cast<std::uint16_t>(ms / 1000 % 60);
  c[7] = static_cast<std::uint16_t>(ms % 1000);
  return c;
}

// Copies single fields rather than the whole default state, which would also set the clock back to
// its initial date.
void ResetTimeSettings(TimeState& state) {
  const TimeState defaults;
  state.server = defaults.server;
  state.zoneOffset = defaults.zoneOffset;
  state.zoneIndex = defaults.zoneIndex;
}

void RegisterTime(Registry& registry) {
  registry.query[26] = ForRequestsOf(kQueryHeaderBytes, [](const QueryRequest& r, Bytes& reply) {
    reply = QueryReplyTo(r.identity, r.bytes, kQueryHeaderBytes + 16);
    const std::array<std::uint16_t, 8> c = ClockNow(r.state.time);
    for (std::size_t i = 0; i < c.size(); ++i) PutLe16(reply.data() + kQueryHeaderBytes + 2 * i, c[i]);
    return true;
  });
  registry.query[27] = ForRequestsOf(kQueryHeaderBytes, [](const QueryRequest& r, Bytes& reply) {
    reply = QueryReplyTo(r.identity, r.bytes, kQueryHeaderBytes + kText);
    const std::string& server = r.state.time.server;
    std::memcpy(reply.data() + kQueryHeaderBytes, server.data(), std::min(server.size(), kText));
    return true;
  });
  registry.query[28] = ForRequestsOf(kQueryHeaderBytes, [](const QueryRequest& r, Bytes& reply) {
    reply = QueryReplyTo(r.identity, r.bytes, kQueryHeaderBytes + 8);
    PutLe32(reply.data() + kQueryHeaderBytes, static_cast<std::uint32_t>(r.state.time.zoneOffset));
    PutLe32(reply.data() + kQueryHeaderBytes + 4, static_cast<std::uint32_t>(r.state.time.zoneIndex));
    return true;
  });

  registry.config[26] = [](ConfigRequest& r, Bytes& reply) {
    if (r.frame.size() != kFrameHeaderBytes + 16) {
      reply = ConfigFrame(r.frame[0], kFrameRefused);
      return;
    }
    TimeState& t = r.state.time;
    for (std::size_t i = 0; i < t.clock.size(); ++i) t.clock[i] = GetLe16(r.frame.data() + kFrameHeaderBytes + 2 * i);
    t.setAtMs = darv::plat::TickMs();
    reply = ConfigFrame(r.frame[0], kConfigOk);
  };
  registry.config[27] = [](ConfigRequest& r, Bytes& reply) {
    if (r.frame.size() != kFrameHeaderBytes + kText) {
      reply = ConfigFrame(r.frame[0], kFrameRefused);
      return;
    }
    const char* text = reinterpret_cast<const char*>(r.frame.data() + kFrameHeaderBytes);
    r.state.time.server.assign(text, strnlen(text, kText));
    reply = ConfigFrame(r.frame[0], kConfigOk);
  };
  registry.config[28] = [](ConfigRequest& r, Bytes& reply) {
    if (r.frame.size() != kFrameHeaderBytes + 8) {
      reply = ConfigFrame(r.frame[0], kFrameRefused);
      return;
    }
    r.state.time.zoneOffset = static_cast<std::int32_t>(GetLe32(r.frame.data() + kFrameHeaderBytes));
    r.state.time.zoneIndex = static_cast<std::int32_t>(GetLe32(r.frame.data() + kFrameHeaderBytes + 4));
    reply = ConfigFrame(r.frame[0], kConfigOk);
  };
}

}  // namespace darvsim
