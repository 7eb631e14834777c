// Query replies: the acceptance test of every reply, the search reply and
// the record refresh built on it, and the port-table count of the per-port
// queries.
#include "core/codes.h"
#include "fuzz/fuzz.h"
#include "query/search.h"
#include "query/transport.h"
#include "settings/ports.h"

namespace {

using darvfuzz::Require;

void Accepted(int command, const std::uint8_t* data, std::size_t size) {
  if (!darv::QueryReplyAcceptable(data, size, command, 0)) return;
  Require(size >= 8 && data[0] == static_cast<std::uint8_t>(command | 0x80) && data[1] == 0);
  darv::SearchReply reply;
  if (!darv::ParseSearchReply(data, size, &reply)) return;
  Require(size >= darv::kSearchReplySize);
  // A record holding only an address is completed; one holding a different
  // identity is refused.
  DSINFO empty;
  std::memset(&empty, 0, sizeof empty);
  Require(darv::ReconcileRecord(empty, reply) == darv::kStatusOk);
  Require(empty.productCode == reply.productCode && empty.modelCode == reply.modelCode &&
          std::memcmp(empty.macAddress, reply.mac, 6) == 0 && empty.deviceAddress == reply.deviceAddress);
  DSINFO full = empty;
  full.productCode = reply.productCode == 1 ? 3 : reply.productCode ^ 1;  // differs, and is not 0
  Require(darv::ReconcileRecord(full, reply) == darv::kStatusMismatch);
}

void PortTable(int port, std::size_t entrySize, const std::uint8_t* data, std::size_t size) {
  int n = darv::PortTableEntries(data, size, port, entrySize);
  if (n < 0) return;
  Require(n <= (port == 0 ? darv::kMaxPorts : 1));
  Require(darv::kPortTableOffset + static_cast<std::size_t>(n) * entrySize <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  darvfuzz::Input in(data, size);
  int which = in.Pick(2);
  int command = in.Byte();
  int port = in.Between(0, darv::kMaxPorts);
  std::size_t entrySize = 1 + in.Pick(48);
  std::size_t length = 0;
  const std::uint8_t* bytes = in.Rest(&length);
  if (which == 0) {
    Accepted(command, bytes, length);
  } else {
    PortTable(port, entrySize, bytes, length);
  }
  return 0;
}
