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
  // At most 64 reads of 512 bytes (32768 in all), so a device that never stops sending cannot hold
  // the caller here.
  std::uint8_t scratch[512];
  for (int i = 0; i < 64; ++i) {
    int index = 0;
    if (plat::WaitReadable(&socket, 1, 0, &index) != 1) return;
    if (plat::Receive(socket, scratch, sizeof scratch) <= 0) return;
  }
}

}  // namespace

// Connects in non-blocking mode so that the wait can be limited and aborted. `*out` is written
// only on success; each failure after the socket exists closes it first.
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
    // The budget covers the whole connect: 1000 ms with 3 retries gives 3000 ms. With retries at 0
    // or below it is 0, so a pending connect gets a single look. The product is 64-bit so that
    // large settings cannot wrap.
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
  // Back to blocking mode for the exchanges that follow on this socket.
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
        // Commands 20, 21 and 30 also land here, so a 0 from them counts as a refusal.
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
  // The header size is cast to int because an unsigned comparison would turn a received count of
  // -1 into a huge value and let it pass.
  if (received < static_cast<int>(kConfigHeaderSize)) return kStatusRejected;
  if (reply[0] != static_cast<std::uint8_t>(command) ||
      GetBigEndian16(reply + 2) != static_cast<std::uint16_t>(received - static_cast<int>(kConfigHeaderSize))) {
    return kStatusRejected;
  }
  return ConfigStatusOf(command, reply[1]);
}

namespace {

// Waits up to `ms` for the socket to become readable: 1, 0 or -1.
int WaitForBytes(plat::Socket socket, std::uint32_t ms) {
  int index = 0;
  return plat::WaitReadable(&socket, 1, ms, &index);
}

}  // namespace

int ConfigExchange(int command, plat::Socket socket, const void* request, std::size_t requestLength,
                   std::uint8_t* reply, std::size_t replyCapacity, const LibOptions& options,
                   std::size_t* replyLength) {
  if (replyLength) *replyLength = 0;
  if (replyCapacity < kConfigHeaderSize) return kStatusRejected;
  DrainStale(socket);
  plat::Send(socket, request, requestLength);  // a broken connection shows below
  const std::uint32_t code = static_cast<std::uint32_t>(command) | 0x80000000u;
  // The reply is a stream: its header, then exactly the payload it
  // announces, in as many pieces as the network makes of it, all within the
  // R + 1 waits of T. The request has been sent, so a connection closed or
  // reset before the reply is whole is a network failure: the device may
  // well have applied it.
  const std::uint32_t start = plat::TickMs();
  const std::uint64_t limit = static_cast<std::uint64_t>(options.timeoutMs) *
                              static_cast<std::uint64_t>(options.retries > 0 ? options.retries + 1 : 1);
  std::size_t have = 0;
  std::size_t want = kConfigHeaderSize;
  std::int32_t emptyWaits = 0;
  while (have < want) {
    std::uint32_t slice = options.timeoutMs;
    if (have > 0) {
      // Once the reply has begun, the rest is owed within the whole wait.
      const std::uint64_t elapsed = static_cast<std::uint32_t>(plat::TickMs() - start);
      if (elapsed >= limit) return kStatusTimeout;
      if (limit - elapsed < slice) slice = static_cast<std::uint32_t>(limit - elapsed);
    }
    int r = WaitForBytes(socket, slice);
    if (r < 0) return kStatusSocket;
    if (r == 0) {
      if (!Progress(options, code, 0, 0)) return kStatusAborted;
      if (have > 0) continue;
      if (emptyWaits >= options.retries) return kStatusTimeout;
      ++emptyWaits;
      continue;
    }
    int n = plat::Receive(socket, reply + have, want - have);
    if (n <= 0) return kStatusSocket;  // closed or reset after the request went out
    have += static_cast<std::size_t>(n);
    if (have == kConfigHeaderSize && want == kConfigHeaderSize) {
      if (reply[0] != static_cast<std::uint8_t>(command)) return kStatusRejected;
      const std::size_t payload = GetBigEndian16(reply + 2);
      // A reply longer than the capacity cannot be the one asked for; its
      // rest is dropped before the next request.
      if (payload > replyCapacity - kConfigHeaderSize) return kStatusRejected;
      want = kConfigHeaderSize + payload;
    }
  }
  if (replyLength) *replyLength = have;
  // Bytes beyond the announced length that came with it and fit the
  // capacity: the length field does not count what the device sent. (What
  // lies beyond the capacity is cut, and dropped before the next request; a
  // close right after a whole reply leaves the reply as it is.)
  if (have < replyCapacity && WaitForBytes(socket, 0) == 1 &&
      plat::Receive(socket, reply + have, replyCapacity - have) > 0) {
    return kStatusRejected;
  }
  return ConfigStatusOf(command, reply[1]);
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

// Writes 4 bytes; command 1 with a 16-byte payload gives 01 01 00 10. Only the low 16 bits of the
// length are kept.
void ConfigFrameHeader(std::uint8_t* buffer, int command, std::size_t payloadLength) {
  buffer[0] = static_cast<std::uint8_t>(command);
  buffer[1] = 1;
  PutBigEndian16(buffer + 2, payloadLength);
}

int ConfigDispatch(int command, DeviceSlot& slot, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  RouteScope route(*slot.record);
  // Code 0 alone does not end the table, since the challenge command has that code; the null
  // handler marks the end.
  for (const ConfigCommand* c = kConfigCommandTable; c->code != 0 || c->handler != nullptr; ++c) {
    if (static_cast<std::uint16_t>(c->code) == static_cast<std::uint16_t>(command)) {
      return c->handler(slot.loginSocket, a, b, options);
    }
  }
  // A command without a table entry sends nothing and still yields kStatusOk.
  return kStatusOk;
}

}  // namespace darv
