#include "settings/ports.h"

#include "core/codes.h"

namespace darv {

std::size_t PutPortRequest(std::uint8_t payload[kMaxPortRequest], PortRequest shape, std::uintptr_t argument) {
  payload[0] = static_cast<std::uint8_t>(PortOf(argument));
  switch (shape) {
    case PortRequest::kPort:
      return 1;
    case PortRequest::kPortOption:
      payload[1] = static_cast<std::uint8_t>(OptionOf(argument));
      return 2;
    case PortRequest::kPortZeros:
      payload[1] = payload[2] = payload[3] = 0;
      return 4;
  }
  return 1;
}

int PortTableEntries(const std::uint8_t* reply, std::size_t received, int port, std::size_t entrySize) {
  if (received < kPortTableOffset) return -1;
  std::size_t n = 1;
  if (port == 0) n = reply[kPortCountOffset] < kMaxPorts ? reply[kPortCountOffset] : kMaxPorts;
  return received >= kPortTableOffset + n * entrySize ? static_cast<int>(n) : -1;
}

int PortTableQuery(int command, const QuerySocketSet& set, std::uint32_t target, const DSINFO& record,
                   PortRequest shape, std::uintptr_t argument, std::size_t entrySize, std::uint8_t* reply, int* entries,
                   const LibOptions& options, bool echoesPort) {
  std::uint8_t payload[kMaxPortRequest];
  const std::size_t length = PutPortRequest(payload, shape, argument);
  std::size_t received = 0;
  // A port table names its port at byte 20: one of another port is the
  // late reply to an earlier request, dropped like a stray datagram.
  const QueryEcho echo = echoesPort ? QueryEcho{kPortEchoOffset, payload[0]} : QueryEcho{};
  int status = QueryCall(command, set, target, record, {payload, length}, {reply, PortTableCapacity(entrySize)},
                         options, &received, echo);
  if (status != kStatusOk) return status;
  int n = PortTableEntries(reply, received, PortOf(argument), entrySize);
  if (n < 0) return kStatusRejected;
  *entries = n;
  return kStatusOk;
}

}  // namespace darv
