// Handlers of the port operating modes commands, in the two command tables.
#pragma once

#include "config/transport.h"
#include "query/transport.h"

namespace darv {

int QueryOpMode(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                std::uintptr_t b, const LibOptions& options);
int QueryDataPacking(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                     std::uintptr_t b, const LibOptions& options);
int QueryInactivityTime(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                        std::uintptr_t b, const LibOptions& options);
int QueryTCPAliveTime(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                      std::uintptr_t b, const LibOptions& options);
int QueryDriverMode(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                    std::uintptr_t b, const LibOptions& options);
int QueryTCPServerMode(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                       std::uintptr_t b, const LibOptions& options);
int QueryTCPClientMode(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                       std::uintptr_t b, const LibOptions& options);
int QueryUDPMode(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options);
int ConfigOpMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigDataPacking(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigInactivityTime(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigTCPAlive(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigDriverMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigTCPServerMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigTCPClientMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigUDPMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

}  // namespace darv
