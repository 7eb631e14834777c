// The locate command.
#include "query/commands.h"

#include "core/frame.h"

namespace darv {

// `b` points at the value; its low 16 bits go as they lie in memory.
int QueryLocate(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t, std::uintptr_t b,
                const LibOptions& options) {
  std::uint8_t payload[2];
  std::memcpy(payload, reinterpret_cast<const void*>(b), 2);
  std::uint8_t reply[kQueryHeaderSize];
  return QueryCall(kQueryLocate, set, target, record, payload, reply, options);
}

}  // namespace darv

extern "C" DARV_API int DARV_CALL dsc_Locate(int handle, int value) {
  return darv::QueryFrame(handle, darv::kNoPointers, darv::kQueryLocate, 0, darv::Arg(&value));
}
