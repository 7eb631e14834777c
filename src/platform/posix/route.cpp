// Host neighbour and routing table operations (placeholder until the table
// backend lands: every operation finds no interface and changes nothing).
#include "platform/platform.h"

namespace darv::plat {
namespace {
bool FindInterface(std::uint32_t, std::uint32_t*, std::uint32_t*) { return false; }
void SetNeighbour(std::uint32_t, std::uint32_t, const std::uint8_t*) {}
void DeleteNeighbour(std::uint32_t, std::uint32_t, const std::uint8_t*) {}
void AddHostRoute(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void DeleteRoutesTo(std::uint32_t) {}
const RouteOps kOps{FindInterface, SetNeighbour, DeleteNeighbour, AddHostRoute, DeleteRoutesTo};
}  // namespace

const RouteOps& SystemRouteOps() { return kOps; }

}  // namespace darv::plat
