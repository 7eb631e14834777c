// Handlers of the time settings commands, in the two command tables.
#pragma once

#include "config/transport.h"
#include "query/transport.h"

namespace darv {

int QueryTime(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t b,
              const LibOptions& options);
int QueryTimeServer(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                    std::uintptr_t b, const LibOptions& options);
int QueryTimeZone(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options);
int ConfigTime(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigTimeServer(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigTimeZone(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

}  // namespace darv
