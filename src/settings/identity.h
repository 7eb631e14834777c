// Handlers of the 6.1 identity and system status commands, in the two command tables.
#pragma once

#include "config/transport.h"
#include "query/transport.h"

namespace darv {

int QueryName(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t b,
              const LibOptions& options);
int QueryFsInfo(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                std::uintptr_t b, const LibOptions& options);
int QueryWatchdog(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options);
int QueryDebug(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
               std::uintptr_t b, const LibOptions& options);
int QueryNetstat(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options);
int QueryAPInfo(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                std::uintptr_t b, const LibOptions& options);
int QueryKernelInfo(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                    std::uintptr_t b, const LibOptions& options);
int QueryAPStatus(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options);
int QueryEnvironmentMode(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                         std::uintptr_t b, const LibOptions& options);
int QueryConsole(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options);
int QueryNetstatPaged(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                      std::uintptr_t b, const LibOptions& options);
int ConfigName(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigPassword(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigWatchdog(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigDebug(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigConsole(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigPrivateKey(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigSDKDevFlag(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigFactoryDefault(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

}  // namespace darv
