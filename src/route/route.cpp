/*
 * Keeps a neighbour entry and a host route in the system's tables while a device is being talked
 * to. RouteSetUp adds the neighbour first and then the route; RouteTearDown removes them in
 * reverse, and both skip direct devices. Each step takes its own lock, and those that need an
 * interface look it up by the host address. The two locks are not held together. Nothing is
 * reported back, so an exchange goes ahead even when an entry could not be made.
 */
#include "route/route.h"

#include "core/seams.h"
#include "core/state.h"

namespace darv {
namespace {

// Neither value names a single device, so entries for them are refused.
constexpr std::uint32_t kNone = 0;
constexpr std::uint32_t kAll = 0xffffffffu;

// Read once per operation, so a table swapped by a test mid-way never mixes
// the interface of one with the write of the other.
const plat::RouteOps& Ops() { return HostTableOps(); }

bool Direct(const DSINFO& record) { return (record.flags & DSC_FLAG_DIRECT) != 0; }

class Held {
 public:
  // The lock is released on each way out, including the early return when no interface is found.
  explicit Held(plat::Lock& lock) : lock_(lock) { lock_.Enter(); }
  ~Held() { lock_.Leave(); }

 private:
  plat::Lock& lock_;
};

}  // namespace

void AddArpEntry(std::uint32_t device, const std::uint8_t mac[6], std::uint32_t host) {
  if (device == kNone || device == kAll) return;
  Held held(g_arpLock);
  const plat::RouteOps& ops = Ops();
  std::uint32_t ifIndex = 0, netmask = 0;
  if (!ops.findInterface(host, &ifIndex, &netmask)) return;
  ops.setNeighbour(ifIndex, device, mac);
}

void DeleteArpEntry(std::uint32_t device, std::uint32_t host, const std::uint8_t mac[6]) {
  if (device == kNone || device == kAll) return;
  Held held(g_arpLock);
  const plat::RouteOps& ops = Ops();
  std::uint32_t ifIndex = 0, netmask = 0;
  if (!ops.findInterface(host, &ifIndex, &netmask)) return;
  ops.deleteNeighbour(ifIndex, device, mac);
}

void AddHostRoute(std::uint32_t destination, std::uint32_t mask, std::uint32_t nextHop, std::uint32_t host) {
  if (destination == kNone || destination == kAll || nextHop == kNone || nextHop == kAll ||
      (destination & mask) != destination || host == kAll) {
    return;
  }
  Held held(g_routeLock);
  const plat::RouteOps& ops = Ops();
  std::uint32_t ifIndex = 0, netmask = 0;
  if (!ops.findInterface(host, &ifIndex, &netmask)) return;
  // The next hop must lie on that interface's subnet.
  if ((netmask & nextHop) != (netmask & host)) return;
  ops.addHostRoute(destination, mask, nextHop, ifIndex);
}

void DeleteHostRoutes(std::uint32_t destination) {
  if (destination == kNone || destination == kAll) return;
  Held held(g_routeLock);
  Ops().deleteRoutesTo(destination);
}

void RouteSetUp(const DSINFO& record) {
  if (Direct(record)) return;
  AddArpEntry(record.targetAddress, record.macAddress, record.localAddress);
  // The full mask limits the route to this one device. Using the host's own address as next hop
  // makes the device count as on-link, and it passes the subnet test by being equal to host.
  AddHostRoute(record.targetAddress, kAll, record.localAddress, record.localAddress);
}

void RouteTearDown(const DSINFO& record) {
  if (Direct(record)) return;
  DeleteHostRoutes(record.targetAddress);
  DeleteArpEntry(record.targetAddress, record.localAddress, record.macAddress);
}

}  // namespace darv
