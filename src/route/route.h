// Temporary host route and static ARP entry around each exchange with a
// device whose direct bit is clear, so that a device found by broadcast on
// a foreign subnet can be reached by unicast.
#pragma once

#include <cstdint>

#include "darv.h"
#include "platform/platform.h"

namespace darv {

void RouteSetUp(const DSINFO& record);
void RouteTearDown(const DSINFO& record);

void AddArpEntry(std::uint32_t device, const std::uint8_t mac[6], std::uint32_t host);
void DeleteArpEntry(std::uint32_t device, std::uint32_t host, const std::uint8_t mac[6]);
void AddHostRoute(std::uint32_t destination, std::uint32_t mask, std::uint32_t nextHop, std::uint32_t host);
void DeleteHostRoutes(std::uint32_t destination);

// RouteSetUp for the length of a scope and RouteTearDown on every way out,
// both from one copy of the record: what is removed is what was made, even
// when the caller's record changes during the exchange.
class RouteScope {
 public:
  explicit RouteScope(const DSINFO& record) : record_(record) { RouteSetUp(record_); }
  ~RouteScope() { RouteTearDown(record_); }
  RouteScope(const RouteScope&) = delete;
  RouteScope& operator=(const RouteScope&) = delete;

 private:
  DSINFO record_;
};

namespace testing {
// Replaces the host table operations (nullptr: the system's again). Only
// in darv_static (core/seams_testing.cpp).
void SetRouteOps(const plat::RouteOps* ops);
}  // namespace testing

}  // namespace darv
