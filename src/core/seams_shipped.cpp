// The seams as the shipped library has them: nothing but the real thing.
#include <cstdlib>

#include "core/seams.h"
#include "core/state.h"

namespace darv {

DSINFO* AllocRecord() { return static_cast<DSINFO*>(std::calloc(1, sizeof(DSINFO))); }

void FreeRecord(DSINFO* record) { std::free(record); }

int IdleWait(const plat::Socket* sockets, int count, std::uint32_t ms) { return WaitForReadable(sockets, count, ms); }

const plat::RouteOps& HostTableOps() { return plat::SystemRouteOps(); }

}  // namespace darv
