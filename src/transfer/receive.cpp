// The device's log and its user application's configuration, read into the
// caller's memory; user application control.
#include "config/commands.h"
#include "core/codes.h"
#include "core/fields.h"
#include "core/frame.h"
#include "transfer/transfer.h"

namespace darv {
namespace {

// The start reply carries one big-endian 32-bit byte count.
constexpr std::size_t kCountPayload = 4;

int Receive(int handle, void* buffer, int capacity, std::uint32_t* total, int command) {
  // The capacity must be positive before the cast to unsigned below; a negative one would
  // otherwise become a huge limit.
  return LoginFrame(handle, NonNull(buffer, total) && capacity > 0, [&](DeviceSlot& slot) {
    return ResultOf(OnLoginConnection(slot, [&](Link& link) {
      return ReceiveTransfer(command, link, static_cast<std::uint8_t*>(buffer), static_cast<std::uint32_t>(capacity),
                             total, slot.options);
    }));
  });
}

}  // namespace

int DecodeReceiveStart(int command, const std::uint8_t header[4], const std::uint8_t* payload, std::size_t length,
                       std::uint32_t* count) {
  // The result byte is judged before the length, so a refusal that carries no count still returns
  // its own status.
  int status = ConfigStatusOf(command, header[1]);
  if (status != kStatusOk) return status;
  if (length < kCountPayload) return kStatusRejected;
  *count = GetBigEndian32(payload);
  return kStatusOk;
}

// Sends a bare header, reads the start reply with the byte count, then reads that many data bytes
// from the same connection.
int ReceiveTransfer(int command, Link& link, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* total,
                    const LibOptions& options) {
  NonBlockingScope mode(link.socket);
  if (!mode.ok()) return kStatusSocket;
  DiscardStale(link);
  std::uint8_t request[kConfigHeaderSize];
  ConfigFrameHeader(request, command, 0);
  WaitBudget sendBudget(options);
  int status = SendWhole(link, request, sizeof request, options.timeoutMs, sendBudget);
  if (status != kStatusOk) return status;
  // Exactly the 8-byte start reply: the data follow on the same stream.
  const std::uint32_t code = static_cast<std::uint32_t>(command) | kProgressBit;
  std::uint8_t header[kConfigHeaderSize];
  std::uint8_t payload[kCountPayload];
  std::size_t payloadLength = 0;
  // The request, the start reply and the data each get their own budget, while BankDownload shares
  // one between reply and data.
  WaitBudget replyBudget(options);
  status = ReceiveFrame(link, command, header, payload, sizeof payload, &payloadLength, options.timeoutMs, replyBudget,
                        code, kStatusRejected, options);
  if (status != kStatusOk) return status;
  std::uint32_t count = 0;
  status = DecodeReceiveStart(command, header, payload, payloadLength, &count);
  if (status != kStatusOk) return status;
  *total = count;  // stays even when the data fail
  ReceivePlan plan;
  plan.buffer = buffer;
  // With a count of 10000 and a capacity of 8192, 8192 bytes are kept but `total` says 10000,
  // which is how a caller of dsc_RecvLog can detect truncation.
  plan.keep = count < capacity ? count : capacity;
  plan.total = count;
  plan.piece = kTransferChunk;
  plan.waitMs = options.timeoutMs;
  // The same code, the command number with kProgressBit set, is given to ReceiveFrame for the
  // start reply.
  plan.progressCode = code;
  plan.receiveError = kStatusSocket;
  WaitBudget dataBudget(options);
  return ReceiveData(link, plan, options, dataBudget);
}

}  // namespace darv

using namespace darv;

extern "C" {

DARV_API int DARV_CALL dsc_RecvLog(int handle, void* buffer, int capacity, std::uint32_t* total) {
  return Receive(handle, buffer, capacity, total, kConfigRecvLog);
}

DARV_API int DARV_CALL dsc_RecvAPConfig(int handle, void* buffer, int capacity) {
  // ReceiveTransfer writes the total unconditionally, so a local must stand in for it. The caller
  // therefore cannot see from the result that the data exceeded the capacity.
  std::uint32_t total = 0;  // not reported
  return Receive(handle, buffer, capacity, &total, kConfigRecvAPConfig);
}

DARV_API int DARV_CALL dsc_RunOrStopUserAp(int handle, int value) {
  return ConfigFrame(handle, kNoPointers, kConfigRunOrStopUserAp, 0, static_cast<std::uintptr_t>(value));
}

DARV_API int DARV_CALL dsc_ClearUserAP(int handle) {
  return ConfigFrame(handle, kNoPointers, kConfigClearUserAP, 0, 0);
}

}  // extern "C"
