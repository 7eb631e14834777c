// Handlers of the digital I/O commands, in the two command tables.
#pragma once

#include "config/transport.h"
#include "query/transport.h"

namespace darv {

int QueryDIOMode(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options);
int QueryDIOState(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options);
int QueryDIOPort(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options);
int ConfigDIOMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigDIOState(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigDIOPort(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

}  // namespace darv
