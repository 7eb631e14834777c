// Handlers of the network settings commands, in the two command tables.
#pragma once

#include "config/transport.h"
#include "query/transport.h"

namespace darv {

int QueryIP(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t b,
            const LibOptions& options);
int QueryNetmask(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options);
int QueryGateway(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options);
int QueryIPConfig(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options);
int QueryIPLocation(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                    std::uintptr_t b, const LibOptions& options);
int QueryIfConfig(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options);
int QueryDNS(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t b,
             const LibOptions& options);
int QuerySNMP(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t b,
              const LibOptions& options);
int QueryPHYStatus(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                   std::uintptr_t b, const LibOptions& options);
int ConfigIP(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigNetmask(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigGateway(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigIPConfig(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigIPLocation(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigDNS(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigSNMP(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigPhyMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

}  // namespace darv
