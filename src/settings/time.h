// Rows and handlers of the time settings commands, in the two command tables, the
// time zone table and the conversions to and from the Windows form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/transport.h"
#include "query/transport.h"
#include "settings/rows.h"

namespace darv {

constexpr int kTimeZoneCount = DSC_TIME_ZONES;
constexpr std::size_t kTimeServerLimit = 39;

// UTC offset in seconds of zone `index`; the caller has checked 0 to 69.
std::int32_t TimeZoneOffset(int index);
inline bool TimeZoneIndexValid(int index) { return index >= 0 && index < kTimeZoneCount; }

// The Windows form from the device's: 1900 added to the year, 1 to the
// month, both 16-bit; the other fields unchanged.
DARV_SYSTEMTIME WinTimeOf(const TimeRecord& device);
// The device's form from the Windows one: a year up to 1900 is 0, else
// year - 1900; month 0 stays 0, else month - 1 (unsigned 16-bit tests).
TimeRecord DeviceTimeOf(const DARV_SYSTEMTIME& win);

// Argument b of query 28.
struct TimeZoneArgs {
  int* offset;
  int* index;
};

// Argument b of command 28: the offset and the index.
struct TimeZoneValues {
  std::int32_t offset;
  std::int32_t index;
};

// Reply decoders, over a whole reply of `length` bytes (header included).
// Each writes its outputs only when it returns kStatusOk; a reply too short
// for what it reads is kStatusRejected.
int DecodeTimeReply(const std::uint8_t* reply, std::size_t length, TimeRecord* record);
int DecodeTimeZoneReply(const std::uint8_t* reply, std::size_t length, int* offset, int* index);
int DecodeTimeZoneInto(const std::uint8_t* reply, std::size_t length, TimeZoneArgs* args);

// Payload layers of commands 26 and 28, from `b`.
void LayTime(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LayTimeZone(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);

constexpr std::size_t kTimeReply = kQueryHeaderSize + sizeof(TimeRecord);
constexpr std::size_t kTimeZoneReply = kQueryHeaderSize + 8;

inline constexpr QueryRow<TimeRecord> kTimeQuery{Request::kNone, kTimeReply, DecodeTimeReply};
inline constexpr QueryRow<TimeZoneArgs> kTimeZoneQuery{Request::kNone, kTimeZoneReply, DecodeTimeZoneInto};
inline constexpr CommandRow kTimeCommand{sizeof(TimeRecord), LayTime};
inline constexpr CommandRow kTimeZoneCommand{8, LayTimeZone};

}  // namespace darv
