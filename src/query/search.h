// The parts of a command 1 reply the search and the record refresh use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "darv.h"

namespace darv {

constexpr std::size_t kSearchReplySize = 24;

struct SearchReply {
  std::uint32_t productCode;
  std::uint16_t modelCode;
  std::uint8_t mac[6];
  std::uint32_t deviceAddress;
};

// False when the reply is too short to name a device and its address.
bool ParseSearchReply(const std::uint8_t* reply, std::size_t length, SearchReply* out);

// Completes `record` from the reply field by field; kStatusMismatch when an
// identity field the record holds differs (fields before it are filled).
int ReconcileRecord(DSINFO& record, const SearchReply& reply);

}  // namespace darv
