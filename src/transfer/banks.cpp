// The user application's configuration: the whole record (commands 11 and
// 30), its banks up and down (20, 21) and the bank erase (29).
#include <cstring>

#include "config/commands.h"
#include "core/codes.h"
#include "core/fields.h"
#include "core/frame.h"
#include "transfer/transfer.h"

namespace darv {
namespace {

// The data length in four bytes, then the four-byte bank field.
constexpr std::size_t kBankRequestPayload = 8;
// Three four-byte words, laid out by the exported functions and copied unchanged by BankDownload.
constexpr std::size_t kDownloadRequestPayload = 12;
constexpr std::size_t kDownloadReplyPayload = 8;  // the reply is at most 12 bytes

// Presents one contiguous block as the chunk source that SendPhase pulls from; `at` is the number
// of bytes already handed out.
struct MemoryChunks {
  const std::uint8_t* data;
  std::size_t at;

  // Static, since ChunkSource takes a plain function pointer and a context. It returns a pointer
  // into the caller's data without copying, and does not know where the data end, so the lengths
  // requested must not add up to more than the transfer's count. Requests of 1000 and 500 bytes
  // return data and data + 1000 and leave `at` at 1500.
  static const std::uint8_t* Next(void* context, std::size_t length) {
    MemoryChunks* self = static_cast<MemoryChunks*>(context);
    const std::uint8_t* p = self->data + self->at;
    self->at += length;
    return p;
  }
};

// The length is required to be positive before it is cast to unsigned. ResultOf converts the
// exchange status here, while the bank functions return theirs unconverted.
int UploadConfig(int handle, const void* data, int length, int command) {
  return LoginFrame(handle, NonNull(data) && length > 0, [&](DeviceSlot& slot) {
    return ResultOf(OnLoginConnection(slot, [&](Link& link) {
      return BufferTransfer(command, link, static_cast<const std::uint8_t*>(data), static_cast<std::uint32_t>(length),
                            slot.options);
    }));
  });
}

// Both bank uploads; `bankField` as the request carries it. Exchange
// statuses unmapped.
int UploadBank(DeviceSlot& slot, const std::uint8_t bankField[4], const void* data, std::uint32_t length) {
  return OnLoginConnection(slot, [&](Link& link) {
    return BankUpload(link, bankField, static_cast<const std::uint8_t*>(data), length, slot.options);
  });
}

}  // namespace

// Runs three phases on one connection: the start frame with the byte count, the data in chunks,
// then the wait for the verdict. A failure in any phase ends the transfer with that status.
int BufferTransfer(int command, Link& link, const std::uint8_t* data, std::uint32_t count, const LibOptions& options) {
  // The scope object lives until the function returns, so every send and receive below runs under
  // it.
  NonBlockingScope mode(link.socket);
  if (!mode.ok()) return kStatusSocket;
  DiscardStale(link);  // a late reply would pass for the verdict
  std::uint8_t start[kConfigHeaderSize + 4];
  ConfigFrameHeader(start, command, 4);
  // The count is big-endian: 70000 goes out as 00 01 11 70.
  PutBigEndian32(start + kConfigHeaderSize, count);
  // One budget is shared by the start frame and all the data chunks.
  WaitBudget budget(options);
  // No answer to the start is awaited: the data follow at once.
  int status = SendWhole(link, start, sizeof start, options.timeoutMs, budget);
  if (status != kStatusOk) return status;
  MemoryChunks chunks{data, 0};
  const ChunkSource source{&MemoryChunks::Next, &chunks};
  status = SendPhase(command, link, source, count, false, options, budget);
  if (status != kStatusOk) return status;
  return AwaitVerdict(command, link, 0, false, options);
}

// Unlike BufferTransfer, this sends the data in one piece straight after the request and then
// expects a single reply.
int BankUpload(Link& link, const std::uint8_t bankField[4], const std::uint8_t* data, std::uint32_t length,
               const LibOptions& options) {
  NonBlockingScope mode(link.socket);
  if (!mode.ok()) return kStatusSocket;
  DiscardStale(link);
  std::uint8_t request[kConfigHeaderSize + kBankRequestPayload];
  ConfigFrameHeader(request, kConfigUploadBank, kBankRequestPayload);
  PutBigEndian32(request + kConfigHeaderSize, length);
  // Copied raw because the two exported uploads lay the field out differently. Bank 300 is 2C 01
  // 00 00 from dsc_UpgradeAPConfig_Bank but 2C 00 00 00 from dsc_UpgradeAPConfigBank.
  std::memcpy(request + kConfigHeaderSize + 4, bankField, 4);
  WaitBudget sendBudget(options);
  int status = SendWhole(link, request, sizeof request, options.timeoutMs, sendBudget);
  if (status != kStatusOk) return status;
  status = SendWhole(link, data, length, options.timeoutMs, sendBudget);
  if (status != kStatusOk) {
    link.outOfStep = true;  // the device waits for the rest of the data
    return status;
  }
  std::uint8_t header[kConfigHeaderSize];
  std::size_t payloadLength = 0;
  // A new budget, so what the sends used is not charged to the reply, which also gets
  // kBankReplyExtraMs on top of the normal timeout.
  WaitBudget replyBudget(options);
  status =
      ReceiveFrame(link, kConfigUploadBank, header, nullptr, 0, &payloadLength, options.timeoutMs + kBankReplyExtraMs,
                   replyBudget, kBankProgressCode, kStatusRejected, options);
  if (status != kStatusOk) return status;
  // An upload succeeds on result byte 1, whereas DecodeBankReply accepts 0 for a download. The two
  // tests must not be merged.
  return header[1] == 1 ? kStatusOk : kStatusRejected;
}

bool DecodeBankReply(const std::uint8_t header[4], const std::uint8_t* payload, std::size_t length,
                     std::uint32_t* count) {
  // Only the first four payload bytes are used, though up to eight are accepted. On false, `count`
  // is left as it was.
  if (header[1] != 0 || length < 4) return false;
  *count = GetBigEndian32(payload);
  return true;
}

int BankDownload(Link& link, const std::uint8_t words[12], std::uint8_t* buffer, std::uint32_t room,
                 std::uint32_t dataWaitMs, std::uint32_t* kept, const LibOptions& options) {
  *kept = 0;
  NonBlockingScope mode(link.socket);
  if (!mode.ok()) return kStatusSocket;
  DiscardStale(link);
  std::uint8_t request[kConfigHeaderSize + kDownloadRequestPayload];
  ConfigFrameHeader(request, kConfigDownloadBank, kDownloadRequestPayload);
  std::memcpy(request + kConfigHeaderSize, words, kDownloadRequestPayload);
  WaitBudget sendBudget(options);
  int status = SendWhole(link, request, sizeof request, options.timeoutMs, sendBudget);
  if (status != kStatusOk) return status;
  // The reply header and the payload length it announces, exactly: the
  // data follow on the same stream.
  std::uint8_t header[kConfigHeaderSize];
  std::uint8_t payload[kDownloadReplyPayload];
  std::size_t payloadLength = 0;
  WaitBudget budget(options);  // shared by the reply and the data
  status = ReceiveFrame(link, kConfigDownloadBank, header, payload, sizeof payload, &payloadLength, options.timeoutMs,
                        budget, kBankProgressCode, kStatusRejected, options);
  if (status != kStatusOk) return status;
  std::uint32_t count = 0;
  if (!DecodeBankReply(header, payload, payloadLength, &count)) return kStatusRejected;
  // With a count of 0 no data follow, so this is a success with nothing kept.
  if (count == 0) return kStatusOk;
  // More than the caller's room: keep what fits, read and drop the rest so
  // the connection stays in step.
  ReceivePlan plan;
  plan.buffer = buffer;
  // With a count of 5000 and room for 4096, 4096 bytes are kept and the last 904 are read and
  // dropped.
  plan.keep = count < room ? count : room;
  plan.total = count;
  plan.piece = plan.keep;
  plan.waitMs = dataWaitMs;
  // A receive error in the data is reported as a rejection here; ReceiveTransfer reports
  // kStatusSocket for the same case.
  plan.receiveError = kStatusRejected;
  status = ReceiveData(link, plan, options, budget);
  // Set only on full success. After a failure the caller sees 0, whatever the buffer holds by
  // then.
  if (status == kStatusOk) *kept = plan.keep;
  return status;
}

}  // namespace darv

using namespace darv;

extern "C" {

DARV_API int DARV_CALL dsc_UpgradeAPConfig(int handle, const void* data, int length) {
  return UploadConfig(handle, data, length, kConfigUpgradeAPConfig);
}

DARV_API int DARV_CALL dsc_UpgradeAPConfig_NoErase(int handle, const void* data, int length) {
  return UploadConfig(handle, data, length, kConfigUpgradeAPConfigNoErase);
}

DARV_API int DARV_CALL dsc_UpgradeAPConfig_Bank(int handle, int length, int bank, const void* data) {
  return LoginFrame(handle, NonNull(data), [&](DeviceSlot& slot) {
    // Refused before the route is set up: nothing is sent.
    std::uint32_t n = static_cast<std::uint32_t>(length);
    // A negative length is caught by the upper limit, since -1 becomes 4294967295. The cast makes
    // this return an int like the other one, as the lambda's deduced return type requires.
    if (n == 0 || n > kBankSize) return static_cast<int>(kStatusRejected);
    std::uint8_t field[4];
    PutLittleEndian32(field, static_cast<std::uint32_t>(bank));
    return UploadBank(slot, field, data, n);
  });
}

DARV_API int DARV_CALL dsc_UpgradeAPConfigBank(int handle, int bank, const void* data, int length) {
  return LoginFrame(handle, NonNull(data), [&](DeviceSlot& slot) {
    std::uint32_t n = static_cast<std::uint32_t>(length);
    // This variant lets a length of 0 through and answers an excessive one with a different status
    // from dsc_UpgradeAPConfig_Bank; callers may tell the two apart.
    if (n > kBankSize) return static_cast<int>(kStatusDevice251);
    const std::uint8_t field[4] = {static_cast<std::uint8_t>(bank), 0, 0, 0};
    return UploadBank(slot, field, data, n);
  });
}

DARV_API int DARV_CALL dsc_RecvAPConfig_Bank(int handle, std::uint32_t first, std::uint32_t second, std::uint32_t third,
                                             APConfigBankRecord* record) {
  return LoginFrame(handle, NonNull(record), [&](DeviceSlot& slot) {
    // Cleared before the exchange, so a failed download leaves zeros instead of old data.
    std::memset(record, 0, sizeof *record);
    std::uint8_t words[kDownloadRequestPayload];
    PutLittleEndian32(words, first);
    PutLittleEndian32(words + 4, second);
    PutLittleEndian32(words + 8, third);
    return OnLoginConnection(slot, [&](Link& link) {
      std::uint32_t kept = 0;
      int status = BankDownload(link, words, record->data, kBankSize, slot.options.timeoutMs, &kept, slot.options);
      // Runs after failures too, when `kept` is 0.
      record->count = kept;
      return status;
    });
  });
}

DARV_API int DARV_CALL dsc_RecvAPConfigBank(int handle, int bank, int offset, void* buffer, int length) {
  return LoginFrame(handle, NonNull(buffer), [&](DeviceSlot& slot) {
    std::uint32_t at = static_cast<std::uint32_t>(offset);
    std::uint32_t n = static_cast<std::uint32_t>(length);
    // Added in 64 bits so the sum cannot wrap: offset -1 with length 1 gives 4294967296 and is
    // refused, where 32 bits would give 0.
    if (static_cast<std::uint64_t>(at) + n > kBankSize) return static_cast<int>(kStatusDevice251);
    std::uint8_t words[kDownloadRequestPayload] = {static_cast<std::uint8_t>(bank), 0, 0, 0};
    PutLittleEndian32(words + 4, at);
    // The offset word is little-endian but the length word is big-endian; the mix is part of the
    // request layout.
    PutBigEndian32(words + 8, n);
    return OnLoginConnection(slot, [&](Link& link) {
      std::uint32_t kept = 0;
      // The data wait is half the configured timeout, against the full one in
      // dsc_RecvAPConfig_Bank. The wait for the reply itself is the same in both.
      return BankDownload(link, words, static_cast<std::uint8_t*>(buffer), n, slot.options.timeoutMs / 2, &kept,
                          slot.options);
    });
  });
}

DARV_API int DARV_CALL dsc_Erase_APConfig_Bank(int handle, int bank) {
  // ConfigEraseAPConfigBank sends only the lowest 8 bits, so bank 256 would travel as 0.
  return ConfigFrame(handle, kNoPointers, kConfigEraseAPConfigBank, static_cast<std::uintptr_t>(bank), 0);
}

}  // extern "C"
