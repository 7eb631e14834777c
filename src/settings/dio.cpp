// Digital I/O: the line count, the mode and state of a range of lines (one
// bit per line on the wire, one integer per line for the caller) and the
// 32-bit DIO port value.
#include "settings/dio.h"

#include "config/commands.h"
#include "core/fields.h"
#include "core/frame.h"
#include "query/commands.h"

namespace darv {
namespace {

constexpr int kWireLines = 8;  // one byte of line bits
constexpr std::size_t kLinesReply = kQueryHeaderSize + 4;
constexpr std::size_t kLinesAt = 23;  // reply byte of the line bits

// Payload of both forms: multi-line flag, first line, line count.
void PutRange(std::uint8_t* p, const DioRange& range) {
  p[0] = range.count > 1 ? 1 : 0;
  p[1] = static_cast<std::uint8_t>(range.first);
  p[2] = static_cast<std::uint8_t>(range.count);
}

int QueryLines(int command, const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
               std::uintptr_t b, const LibOptions& options) {
  const DioRange& range = *reinterpret_cast<const DioRange*>(a);
  std::uint8_t payload[3];
  PutRange(payload, range);
  std::uint8_t reply[kLinesReply];
  std::size_t received = 0;
  int status = QueryCall(command, set, target, record, payload, reply, options, &received);
  if (status != kStatusOk) return status;
  return DecodeDioLines(reply, received, range, reinterpret_cast<std::int32_t*>(b));
}

// Both users test this before shifting by `line`, because a shift by a negative or too large
// amount is undefined in C++. Lines from 8 up have no bit in the single wire byte.
bool HasBit(int line) { return line >= 0 && line < kWireLines; }

}  // namespace

// Only bits 8 to 15 of the model code are compared. A code of 0x4137 is masked to 0x4100 and gives
// 4 lines; 0x5137 gives 8.
int DioLineCount(const DSINFO& record) { return (record.modelCode & 0xFF00u) == 0x4100u ? 4 : kDioLines; }

// The sum is taken in 64 bits, since a first line of 2147483647 plus a count of 1 would overflow
// 32 bits and could pass the test. A count of 0 is valid, even with `first` equal to the limit.
bool DioRangeValid(const DioRange& range, int limit) {
  // Negative lines are refused: with them the entries the caller's array
  // must hold would not be bounded by the limit.
  return range.first >= 0 && range.count >= 0 &&
         static_cast<std::int64_t>(range.first) + static_cast<std::int64_t>(range.count) <= limit;
}

int DecodeDioLines(const std::uint8_t* reply, std::size_t received, const DioRange& range, std::int32_t* values) {
  if (!ReplyHolds(received, kLinesAt + 1)) return kStatusRejected;
  const std::uint8_t bits = reply[kLinesAt];
  for (std::int32_t k = 0; k < range.count; ++k) {
    const int line = range.first + k;
    values[k] = HasBit(line) && (bits >> line & 1) != 0 ? 1 << line : 0;
  }
  return kStatusOk;
}

int DecodeDioPort(const std::uint8_t* reply, std::size_t received, std::uint32_t* value) {
  if (!ReplyHolds(received, kDioPortReply)) return kStatusRejected;
  *value = GetLittleEndian32(reply + kQueryHeaderSize);
  return kStatusOk;
}

std::uint8_t PackDioLines(const DioRange& range, const std::int32_t* values) {
  std::uint8_t bits = 0;
  for (std::int32_t k = 0; k < range.count; ++k) {
    const int line = range.first + k;
    if (HasBit(line) && values[k] != 0) bits = static_cast<std::uint8_t>(bits | 1u << line);
  }
  return bits;
}

int QueryDIOMode(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options) {
  return QueryLines(kQueryDIOMode, set, target, record, a, b, options);
}

int QueryDIOState(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options) {
  return QueryLines(kQueryDIOState, set, target, record, a, b, options);
}

void LayDioLines(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  const DioRange& range = *reinterpret_cast<const DioRange*>(a);
  PutRange(payload, range);
  payload[3] = PackDioLines(range, reinterpret_cast<const std::int32_t*>(b));
}

void LayDioPort(std::uint8_t* payload, std::uintptr_t, std::uintptr_t b) {
  PutLittleEndian32(payload, *reinterpret_cast<const std::uint32_t*>(b));
}

}  // namespace darv

using namespace darv;

extern "C" {

DARV_API int DARV_CALL dsc_GetMaxDIO(int handle, int* count) {
  return SlotFrame(handle, [&](DeviceSlot& slot) {
    // The null test comes before the slot is changed, so a refused call leaves its line limit as
    // it was.
    if (count == nullptr) return DSC_EINVAL;
    const int lines = DioLineCount(*slot.record);
    // dsc_GetDIOMode and dsc_GetDIOState check their ranges against this stored limit, so this
    // call changes what they accept on the handle. The count comes from the slot's record, without
    // an exchange with the device.
    slot.dioLimit = static_cast<std::uint8_t>(lines);
    *count = lines;
    return DSC_OK;
  });
}

DARV_API int DARV_CALL dsc_GetDIOMode(int handle, int first, int count, int* values) {
  const DioRange range{first, count};
  // The limit is read from the slot inside the check, so it is the one last stored for this
  // handle. With a limit of 4, first 2 and count 2 pass, while first 3 and count 2 fail.
  return QueryFrame(handle, NonNull(values), kQueryDIOMode, Arg(&range), Arg(values),
                    [&](const DeviceSlot& slot) { return DioRangeValid(range, slot.dioLimit); });
}

DARV_API int DARV_CALL dsc_GetDIOState(int handle, int first, int count, int* values) {
  const DioRange range{first, count};
  return QueryFrame(handle, NonNull(values), kQueryDIOState, Arg(&range), Arg(values),
                    [&](const DeviceSlot& slot) { return DioRangeValid(range, slot.dioLimit); });
}

DARV_API int DARV_CALL dsc_GetDIOPort(int handle, std::uint32_t* value) {
  return QueryFrame(handle, NonNull(value), kQueryDIOPort, 0, Arg(value));
}

DARV_API int DARV_CALL dsc_SetDIOMode(int handle, int first, int count, const int* values) {
  const DioRange range{first, count};
  return UncheckedLoginConfigFrame(handle, NonNull(values), kConfigDIOMode, Arg(&range), Arg(values),
                                   [&](const DeviceSlot&) { return DioRangeValid(range, kDioCommandLimit); });
}

DARV_API int DARV_CALL dsc_SetDIOState(int handle, int first, int count, const int* values) {
  const DioRange range{first, count};
  return UncheckedLoginConfigFrame(handle, NonNull(values), kConfigDIOState, Arg(&range), Arg(values),
                                   [&](const DeviceSlot&) { return DioRangeValid(range, kDioCommandLimit); });
}

DARV_API int DARV_CALL dsc_SetDIOPort(int handle, const std::uint32_t* value) {
  return UncheckedLoginConfigFrame(handle, NonNull(value), kConfigDIOPort, 0, Arg(value));
}

}  // extern "C"
