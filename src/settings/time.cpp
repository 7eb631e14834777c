// Time settings: the clock in the device's and the Windows form, the time
// server and the time zone.
#include "settings/time.h"

#include <cstring>

#include "config/commands.h"
#include "core/codes.h"
#include "core/fields.h"
#include "core/frame.h"
#include "query/commands.h"

namespace darv {
namespace {

constexpr std::size_t kPayload = kQueryHeaderSize;
constexpr std::size_t kTimeFields = 8;
constexpr std::uint16_t kYearBase = 1900;

// Seconds in an hour. Zones that are not whole hours stand in the table as plain seconds: -12600
// is -3.5 hours, 19800 is 5.5 hours.
constexpr std::int32_t kHour = 3600;
// UTC offsets of the device's zone list, by index.
constexpr std::int32_t kTimeZoneTable[] = {
    0,                                                                         // 0
    -12 * kHour, -11 * kHour, -10 * kHour, -9 * kHour, -8 * kHour,             // 1 to 5
    -7 * kHour,  -7 * kHour,                                                   // 6, 7
    -6 * kHour,  -6 * kHour,  -6 * kHour,                                      // 8 to 10
    -5 * kHour,  -5 * kHour,  -5 * kHour,                                      // 11 to 13
    -4 * kHour,  -4 * kHour,  -4 * kHour,                                      // 14 to 16
    -12600,                                                                    // 17
    -3 * kHour,  -3 * kHour,  -2 * kHour,  -1 * kHour,                         // 18 to 21
    0,           0,                                                            // 22, 23
    kHour,       kHour,       kHour,       kHour,                              // 24 to 27
    2 * kHour,   2 * kHour,   2 * kHour,   2 * kHour,  2 * kHour,  2 * kHour,  // 28 to 33
    3 * kHour,   3 * kHour,   3 * kHour,                                       // 34 to 36
    12600,                                                                     // 37
    4 * kHour,   4 * kHour,   16200,                                           // 38 to 40
    5 * kHour,   5 * kHour,   19800,                                           // 41 to 43
    6 * kHour,   6 * kHour,   7 * kHour,                                       // 44 to 46
    8 * kHour,   8 * kHour,   8 * kHour,   8 * kHour,                          // 47 to 50
    9 * kHour,   9 * kHour,   9 * kHour,                                       // 51 to 53
    34200,       34200,                                                        // 54, 55
    10 * kHour,  10 * kHour,  10 * kHour,  10 * kHour, 10 * kHour,             // 56 to 60
    11 * kHour,  12 * kHour,  12 * kHour,                                      // 61 to 63
    0,           0,           0,           0,          0,          0,          // 64 to 69
};
// TimeZoneIndexValid checks against kTimeZoneCount and TimeZoneOffset reads the table without a
// check, so the two sizes must stay equal. Adding or removing a row without changing the count
// stops the build here.
static_assert(sizeof kTimeZoneTable / sizeof kTimeZoneTable[0] == kTimeZoneCount, "70 time zones");

// The eight 16-bit fields, little-endian on the wire.
void PutTime(std::uint8_t* out, const TimeRecord& record) {
  // The array order is the wire order, with the day of the week ahead of the day. DecodeTimeReply
  // reads the same order, so a change in one needs the same change in the other.
  const std::uint16_t fields[kTimeFields] = {record.year, record.month,  record.dayOfWeek, record.day,
                                             record.hour, record.minute, record.second,    record.milliseconds};
  // Field i goes to bytes 2 * i and 2 * i + 1: the year to bytes 0 and 1, the milliseconds (i = 7)
  // to bytes 14 and 15.
  for (std::size_t i = 0; i < kTimeFields; ++i) PutLittleEndian16(out + 2 * i, fields[i]);
}

}  // namespace

// Several indexes share one offset (6 and 7 both give -25200), so an index cannot be recovered
// from its offset. That is why both values travel together in the time zone command and reply.
std::int32_t TimeZoneOffset(int index) { return kTimeZoneTable[index]; }

// Device year 125 and month 0 become 2025 and month 1. Nothing is range checked, so an odd value
// from the device reaches the caller shifted but not refused.
DARV_SYSTEMTIME WinTimeOf(const TimeRecord& device) {
  DARV_SYSTEMTIME win;
  // The sum is computed as int and then cut to 16 bits, so it wraps: 65535 + 1900 = 67435 is
  // stored as 1899.
  win.wYear = static_cast<std::uint16_t>(device.year + kYearBase);
  win.wMonth = static_cast<std::uint16_t>(device.month + 1);
  win.wDayOfWeek = device.dayOfWeek;
  win.wDay = device.day;
  win.wHour = device.hour;
  win.wMinute = device.minute;
  win.wSecond = device.second;
  win.wMilliseconds = device.milliseconds;
  return win;
}

// Year 2024 and month 3 become 124 and 2. This is not an exact inverse of WinTimeOf at the low
// end: years 1899 and 1900 both give 0, which converts back to 1900, and months 0 and 1 both come
// back as 1.
TimeRecord DeviceTimeOf(const DARV_SYSTEMTIME& win) {
  TimeRecord device;
  // Without the test, 1899 - 1900 = -1 would be stored as 65535.
  device.year = win.wYear <= kYearBase ? 0 : static_cast<std::uint16_t>(win.wYear - kYearBase);
  // Month 0 would likewise wrap to 65535.
  device.month = win.wMonth == 0 ? 0 : static_cast<std::uint16_t>(win.wMonth - 1);
  device.dayOfWeek = win.wDayOfWeek;
  device.day = win.wDay;
  device.hour = win.wHour;
  device.minute = win.wMinute;
  device.second = win.wSecond;
  device.milliseconds = win.wMilliseconds;
  return device;
}

int DecodeTimeReply(const std::uint8_t* reply, std::size_t length, TimeRecord* record) {
  // The length is tested before the first read, so a short reply leaves the record untouched.
  if (!ReplyHolds(length, kTimeReply)) return kStatusRejected;
  const std::uint8_t* p = reply + kPayload;
  // The values are taken as the device sent them, with no check that they form a real date or
  // time.
  record->year = GetLittleEndian16(p);
  record->month = GetLittleEndian16(p + 2);
  record->dayOfWeek = GetLittleEndian16(p + 4);
  record->day = GetLittleEndian16(p + 6);
  record->hour = GetLittleEndian16(p + 8);
  record->minute = GetLittleEndian16(p + 10);
  record->second = GetLittleEndian16(p + 12);
  record->milliseconds = GetLittleEndian16(p + 14);
  return kStatusOk;
}

int DecodeTimeZoneReply(const std::uint8_t* reply, std::size_t length, int* offset, int* index) {
  // One test covers both words, so the caller gets the offset and the index together or neither.
  // The offset is reinterpreted as signed: the word 0xFFFFB9B0 gives -18000, five hours behind
  // UTC.
  if (!ReplyHolds(length, kTimeZoneReply)) return kStatusRejected;
  *offset = static_cast<std::int32_t>(GetLittleEndian32(reply + kPayload));
  *index = static_cast<std::int32_t>(GetLittleEndian32(reply + kPayload + 4));
  return kStatusOk;
}

int DecodeTimeZoneInto(const std::uint8_t* reply, std::size_t length, TimeZoneArgs* args) {
  return DecodeTimeZoneReply(reply, length, args->offset, args->index);
}

void LayTime(std::uint8_t* payload, std::uintptr_t, std::uintptr_t b) {
  PutTime(payload, *reinterpret_cast<const TimeRecord*>(b));
}

void LayTimeZone(std::uint8_t* payload, std::uintptr_t, std::uintptr_t b) {
  const TimeZoneValues& values = *reinterpret_cast<const TimeZoneValues*>(b);
  PutLittleEndian32(payload, static_cast<std::uint32_t>(values.offset));
  PutLittleEndian32(payload + 4, static_cast<std::uint32_t>(values.index));
}

}  // namespace darv

using namespace darv;

extern "C" {

DARV_API int DARV_CALL dsc_GetTime(int handle, TimeRecord* record) {
  return QueryFrame(handle, NonNull(record), kQueryTime, 0, Arg(record));
}

// The reply is decoded into a local record and converted only on DSC_OK. The caller's structure is
// therefore unchanged after a failure, and the uninitialised local is not read.
DARV_API int DARV_CALL dsc_GetWinTime(int handle, DARV_SYSTEMTIME* time) {
  TimeRecord device;
  int result = QueryFrame(handle, NonNull(time), kQueryTime, 0, Arg(&device));
  if (result == DSC_OK) *time = WinTimeOf(device);
  return result;
}

DARV_API int DARV_CALL dsc_GetTimeServer(int handle, char* server) {
  return QueryFrame(handle, NonNull(server), kQueryTimeServer, 0, Arg(server));
}

DARV_API int DARV_CALL dsc_GetTimeZone(int handle, int* offset, int* index) {
  TimeZoneArgs args{offset, index};
  // Both pointers are tested because DecodeTimeZoneReply writes through both without a check of
  // its own.
  return QueryFrame(handle, NonNull(offset, index), kQueryTimeZone, 0, Arg(&args));
}

DARV_API int DARV_CALL dsc_Get_TimeZone_Index(int handle, int* index) {
  // The index reads 0 after every result but success.
  if (index != nullptr) *index = 0;
  // The decoder needs a place for the offset too, so a local takes the value this caller did not
  // ask for.
  int offset = 0;
  TimeZoneArgs args{&offset, index};
  return QueryFrame(handle, NonNull(index), kQueryTimeZone, 0, Arg(&args));
}

DARV_API int DARV_CALL dsc_SetTime(int handle, const TimeRecord* record) {
  return ConfigFrame(handle, NonNull(record), kConfigTime, 0, Arg(record));
}

DARV_API int DARV_CALL dsc_SetWinTime(int handle, const DARV_SYSTEMTIME* time) {
  // A copy is converted: the caller's structure stays as given, so a retry
  // sends the same time.
  const TimeRecord device = time != nullptr ? DeviceTimeOf(*time) : TimeRecord{};
  return ConfigFrame(handle, NonNull(time), kConfigTime, 0, Arg(&device));
}

DARV_API int DARV_CALL dsc_SetTimeServer(int handle, const char* server) {
  return ConfigFrame(handle, NonNull(server), kConfigTimeServer, 0, Arg(server),
                     [server](const DeviceSlot&) { return TextFits(server, kTimeServerLimit); });
}

DARV_API int DARV_CALL dsc_SetTimeZone(int handle, int offset, int index) {
  const TimeZoneValues values{offset, index};
  return ConfigFrame(handle, kNoPointers, kConfigTimeZone, 0, Arg(&values));
}

DARV_API int DARV_CALL dsc_Set_TimeZone_Index(int handle, int index) {
  const bool valid = TimeZoneIndexValid(index);
  const std::int32_t offset = valid ? TimeZoneOffset(index) : 0;
  const TimeZoneValues values{offset, index};
  return ConfigFrame(handle, kNoPointers, kConfigTimeZone, 0, Arg(&values),
                     [valid](const DeviceSlot&) { return valid; });
}

}  // extern "C"
