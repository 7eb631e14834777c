// Handlers of the alerts, IP filter, mail and log clearing commands, in the two command tables.
#pragma once

#include "config/transport.h"
#include "query/transport.h"

namespace darv {

int QueryMailAlert(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                   std::uintptr_t b, const LibOptions& options);
int QueryIPFilter(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options);
int QueryAlert(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
               std::uintptr_t b, const LibOptions& options);
int QueryPortAlert(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                   std::uintptr_t b, const LibOptions& options);
int ConfigMailAlert(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigIPFilter(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigAlert(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigPortAlert(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigMailAcount(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigRetriveMailAcount(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigClearLog(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

}  // namespace darv
