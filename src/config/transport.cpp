#include "config/transport.h"

#include <cstring>

#include "config/commands.h"
#include "core/frame.h"
#include "query/transport.h"
#include "route/route.h"

namespace darv {
namespace {

constexpr std::uint32_t kConnectSliceMs = 10;

// Bytes a device sent after an exchange gave up on them (a late or split
// reply) would be taken for the answer to the next command. Drop them
// before a new request goes out, so the stream stays in step.
void DrainStale(plat::Socket socket) {
  std::uint8_t scratch[512];
  for (int i = 0; i < 64; ++i) {
    int index = 0;
    if (plat::WaitReadable(&socket, 1, 0, &index) != 1) return;
    if (plat::Receive(socket, scratch, sizeof scratch) <= 0) return;
  }
}

}  // namespace

int ConfigConnect(std::uint32_t address, plat::Socket* out, const LibOptions& options) {
  plat::Socket s = plat::TcpSocket();
  if (s == plat::kNoSocket) return kStatusSocket;
  if (!plat::SetNonBlocking(s, true)) {
    plat::Close(s);
    return kStatusSocket;
  }
  plat::Connect started = plat::ConnectStart(s, address, kConfigPort);
  if (started == plat::Connect::kFailed) {
    plat::Close(s);
    return kStatusSocket;
  }
  if (started == plat::Connect::kInProgress) {
    const std::uint32_t start = plat::TickMs();
    const std::uint64_t limit = static_cast<std::uint64_t>(options.timeoutMs) *
                                static_cast<std::uint64_t>(options.retries > 0 ? options.retries : 0);
    for (;;) {
      // Each look waits for writability for a short slice rather than
      // spinning; the callback still runs after every look.
      std::uint64_t elapsed = plat::TickMs() - start;
      std::uint64_t left = elapsed >= limit ? 0 : limit - elapsed;
      std::uint32_t slice = left < kConnectSliceMs ? static_cast<std::uint32_t>(left) : kConnectSliceMs;
      plat::ConnectWait w = plat::WaitConnected(s, slice);
      if (w == plat::ConnectWait::kFailed) {
        plat::Close(s);
        return kStatusSocket;
      }
      if (w == plat::ConnectWait::kConnected) break;
      if (static_cast<std::uint64_t>(plat::TickMs() - start) >= limit) {
        plat::Close(s);
        return kStatusTimeout;
      }
      if (!Progress(options, kConnectProgressCode, 0, 0)) {
        plat::Close(s);
        return kStatusAborted;
      }
    }
  }
  if (!plat::SetNonBlocking(s, false)) {
    plat::Close(s);
    return kStatusSocket;
  }
  *out = s;
  return kStatusOk;
}

int ConfigStatusOf(int command, std::uint8_t statusByte) {
  switch (statusByte) {
    case 1:
      return kStatusOk;
    case 0:
      // The transfer commands report success with 0.
      switch (command) {
        case kConfigUnsentTransfer:
        case kConfigUpgradeFirmware:
        case kConfigUpgradeFile:
        case kConfigUpgradeAP:
        case kConfigUpgradeAPConfig:
        case kConfigRecvAPConfig:
        case kConfigRecvLog:
          return kStatusOk;
        default:
          return kStatusRejected;
      }
    case 251:
      return kStatusDevice251;
    case 252:
    case 255:
      return kStatusDevice252;
    case 253:
      return kStatusTimeout;
    case 254:
      return kStatusDevice254;
    default:
      return kStatusRejected;
  }
}

int ConfigReplyStatus(int command, const std::uint8_t* reply, int received) {
  if (received < static_cast<int>(kConfigHeaderSize)) return kStatusRejected;
  if (reply[0] != static_cast<std::uint8_t>(command) ||
      GetBigEndian16(reply + 2) != static_cast<std::uint16_t>(received - static_cast<int>(kConfigHeaderSize))) {
    return kStatusRejected;
  }
  return ConfigStatusOf(command, reply[1]);
}

int ConfigExchange(int command, plat::Socket socket, const void* request, std::size_t requestLength,
                   std::uint8_t* reply, std::size_t replyCapacity, const LibOptions& options,
                   std::size_t* replyLength) {
  if (replyLength) *replyLength = 0;
  DrainStale(socket);
  plat::Send(socket, request, requestLength);  // a broken connection shows below
  const std::uint32_t code = static_cast<std::uint32_t>(command) | 0x80000000u;
  for (std::int32_t i = 0;; ++i) {
    int index = 0;
    int r = plat::WaitReadable(&socket, 1, options.timeoutMs, &index);
    if (r < 0) return kStatusSocket;
    if (r == 1) break;
    if (!Progress(options, code, 0, 0)) return kStatusAborted;
    if (i >= options.retries) return kStatusTimeout;
  }
  // The whole reply must come in this one receive.
  int n = plat::Receive(socket, reply, replyCapacity);
  if (replyLength && n > 0) *replyLength = static_cast<std::size_t>(n);
  return ConfigReplyStatus(command, reply, n);
}

int ConfigCall(int command, plat::Socket socket, std::span<const std::uint8_t> payload, std::span<std::uint8_t> reply,
               const LibOptions& options, std::size_t* length) {
  if (length) *length = 0;
  if (payload.size() > kMaxConfigPayload) return kStatusRejected;
  std::uint8_t request[kConfigHeaderSize + kMaxConfigPayload];
  ConfigFrameHeader(request, command, payload.size());
  if (!payload.empty()) std::memcpy(request + kConfigHeaderSize, payload.data(), payload.size());
  std::uint8_t header[kConfigHeaderSize];
  if (reply.empty()) reply = header;
  int status = ConfigExchange(command, socket, request, kConfigHeaderSize + payload.size(), reply.data(), reply.size(),
                              options, length);
  WipeBytes(request, kConfigHeaderSize + payload.size());
  return status;
}

int ConfigClose(plat::Socket socket) {
  plat::Close(socket);
  return kStatusOk;
}

void ConfigFrameHeader(std::uint8_t* buffer, int command, std::size_t payloadLength) {
  buffer[0] = static_cast<std::uint8_t>(command);
  buffer[1] = 1;
  PutBigEndian16(buffer + 2, payloadLength);
}

int ConfigDispatch(int command, DeviceSlot& slot, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  RouteScope route(*slot.record);
  for (const ConfigCommand* c = kConfigCommandTable; c->code != 0 || c->handler != nullptr; ++c) {
    if (static_cast<std::uint16_t>(c->code) == static_cast<std::uint16_t>(command)) {
      return c->handler(slot.loginSocket, a, b, options);
    }
  }
  return kStatusOk;
}

}  // namespace darv
