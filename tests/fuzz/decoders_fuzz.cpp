// Fuzz entry over every decoder of device bytes. The first input byte picks
// the decoder, the second is the command it judges for, the rest is what a
// device sent. Each decoder must stay within the bytes given and give one
// of its documented answers; anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/transport.h"
#include "core/codes.h"
#include "query/search.h"
#include "query/transport.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void QueryReply(int command, const std::uint8_t* data, std::size_t size) {
  if (!darv::QueryReplyAcceptable(data, size, command, 0)) return;
  Require(size >= 8 && data[0] == static_cast<std::uint8_t>(command | 0x80) && data[1] == 0);
  darv::SearchReply reply;
  if (!darv::ParseSearchReply(data, size, &reply)) return;
  Require(size >= darv::kSearchReplySize);
  // Refresh a record that holds only an address, and one that holds
  // everything: the first is completed, the second confirmed or refused.
  DSINFO empty;
  std::memset(&empty, 0, sizeof empty);
  Require(darv::ReconcileRecord(empty, reply) == darv::kStatusOk);
  Require(empty.productCode == reply.productCode && empty.modelCode == reply.modelCode &&
          std::memcmp(empty.macAddress, reply.mac, 6) == 0 && empty.deviceAddress == reply.deviceAddress);
  DSINFO full = empty;
  full.productCode = reply.productCode == 1 ? 3 : reply.productCode ^ 1;  // differs, and is not 0
  Require(darv::ReconcileRecord(full, reply) == darv::kStatusMismatch);
}

void ConfigReply(int command, const std::uint8_t* data, std::size_t size) {
  int status = darv::ConfigReplyStatus(command, data, static_cast<int>(size));
  switch (status) {
    case darv::kStatusOk:
    case darv::kStatusTimeout:
    case darv::kStatusDevice251:
    case darv::kStatusDevice254:
    case darv::kStatusDevice252:
      Require(size >= 4 && data[0] == static_cast<std::uint8_t>(command));
      break;
    case darv::kStatusRejected:
      break;
    default:
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int command = data[1];
  // Copy to a buffer of exactly the input's size, so a read past it is seen.
  std::uint8_t* bytes = static_cast<std::uint8_t*>(std::malloc(size - 2 > 0 ? size - 2 : 1));
  std::memcpy(bytes, data + 2, size - 2);
  if (data[0] % 2 == 0) {
    QueryReply(command, bytes, size - 2);
  } else {
    ConfigReply(command, bytes, size - 2);
  }
  std::free(bytes);
  return 0;
}
