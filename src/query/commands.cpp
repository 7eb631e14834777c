// The query command table and the locate command.
#include "query/commands.h"

#include <cstring>

#include "core/frame.h"

namespace darv {

// Looked up front to back; the first equal code wins.
const QueryCommand kQueryCommandTable[] = {
    {1, QueryDeviceInfo},
    {2, QueryLocate},
    {0, nullptr},
};

int QueryLocate(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t,
                const LibOptions& options) {
  std::uint8_t request[kQueryHeaderSize + 2] = {};
  QueryHeader(request, 2, sizeof request, record);
  // The value's low 16 bits as they lie in memory.
  std::memcpy(request + kQueryHeaderSize, reinterpret_cast<const void*>(a), 2);
  std::uint8_t reply[kQueryHeaderSize];
  return QueryExchange(2, set, target, request, sizeof request, reply, sizeof reply, options);
}

}  // namespace darv

extern "C" DARV_API int DARV_CALL dsc_Locate(int handle, int value) {
  return darv::QueryFrame(handle, true, 2, darv::Arg(&value), 0);
}
