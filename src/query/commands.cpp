// The locate command.
#include "query/commands.h"

#include "core/frame.h"

namespace darv {

int QueryLocate(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t,
                const LibOptions& options) {
  // The value's low 16 bits as they lie in memory.
  std::uint8_t payload[2];
  std::memcpy(payload, reinterpret_cast<const void*>(a), 2);
  std::uint8_t reply[kQueryHeaderSize];
  return QueryCall(kQueryLocate, set, target, record, payload, reply, options);
}

}  // namespace darv

extern "C" DARV_API int DARV_CALL dsc_Locate(int handle, int value) {
  return darv::QueryFrame(handle, darv::kNoPointers, darv::kQueryLocate, darv::Arg(&value), 0);
}
