// Handlers of the dial-up, modem, routing and command state commands, in the two command tables.
#pragma once

#include "config/transport.h"
#include "query/transport.h"

namespace darv {

int QueryPPPStatus(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                   std::uintptr_t b, const LibOptions& options);
int QueryPPPStatistic(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                      std::uintptr_t b, const LibOptions& options);
int QueryRouting(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options);
int QueryCmdState(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options);
int QueryModemSetting(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                      std::uintptr_t b, const LibOptions& options);
int ConfigPPPConfig(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigGetPPPConfig(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigPPPAuthTable(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigGetPPPAuthTable(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigCmdState(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigModemSetting(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

}  // namespace darv
