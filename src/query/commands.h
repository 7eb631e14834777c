// Handlers of the query commands owned by the transport and the search.
#pragma once

#include "query/transport.h"

namespace darv {

int QueryDeviceInfo(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                    std::uintptr_t b, const LibOptions& options);
int QueryLocate(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                std::uintptr_t b, const LibOptions& options);

}  // namespace darv
