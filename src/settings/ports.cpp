#include "settings/ports.h"

#include "core/codes.h"

namespace darv {

int PortTableEntries(const std::uint8_t* reply, std::size_t received, int port, std::size_t entrySize) {
  if (received < kPortTableOffset) return -1;
  std::size_t n = 1;
  if (port == 0) n = reply[kPortCountOffset] < kMaxPorts ? reply[kPortCountOffset] : kMaxPorts;
  return received >= kPortTableOffset + n * entrySize ? static_cast<int>(n) : -1;
}

int PortTableQuery(int command, const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, int port,
                   bool withOption, int option, std::size_t entrySize, std::uint8_t* reply, int* entries,
                   const LibOptions& options) {
  std::uint8_t request[kQueryHeaderSize + 2];
  std::size_t length = kQueryHeaderSize + (withOption ? 2 : 1);
  QueryHeader(request, command, length, record);
  request[kQueryHeaderSize] = static_cast<std::uint8_t>(port);
  if (withOption) request[kQueryHeaderSize + 1] = static_cast<std::uint8_t>(option);
  std::size_t received = 0;
  int status =
      QueryExchange(command, set, target, request, length, reply, PortTableCapacity(entrySize), options, &received);
  if (status != kStatusOk) return status;
  int n = PortTableEntries(reply, received, port, entrySize);
  if (n < 0) return kStatusRejected;
  *entries = n;
  return kStatusOk;
}

}  // namespace darv
