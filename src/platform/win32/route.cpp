// Host neighbour and routing tables through IP Helper. The tables are read
// fresh for every operation and freed before it returns. Set* only
// modifies an existing row on current Windows, so every write tries Create*
// first and falls back to Set* for a row that is already there.
// Winsock before the other Windows headers.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace darv::plat {
namespace {

// Size call, then one call with a buffer of the size it reported. nullptr
// when the table cannot be had; the caller frees what it gets.
template <typename Table>
Table* ReadTable(DWORD(WINAPI* get)(Table*, PULONG, BOOL), BOOL sorted) {
  ULONG size = 0;
  if (get(nullptr, &size, sorted) != ERROR_INSUFFICIENT_BUFFER || size == 0) return nullptr;
  auto* table = static_cast<Table*>(std::malloc(size));
  if (table == nullptr) return nullptr;
  if (get(table, &size, sorted) != NO_ERROR) {
    std::free(table);
    return nullptr;
  }
  return table;
}

bool FindInterface(std::uint32_t host, std::uint32_t* ifIndex, std::uint32_t* netmask) {
  MIB_IPADDRTABLE* table = ReadTable(&GetIpAddrTable, FALSE);
  if (table == nullptr) return false;
  bool found = false;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    if (table->table[i].dwAddr == host) {
      *ifIndex = table->table[i].dwIndex;
      *netmask = table->table[i].dwMask;
      found = true;
      break;
    }
  }
  std::free(table);
  return found;
}

MIB_IPNETROW NeighbourRow(std::uint32_t ifIndex, std::uint32_t address, const std::uint8_t* mac) {
  MIB_IPNETROW row;
  std::memset(&row, 0, sizeof row);
  row.dwIndex = ifIndex;
  row.dwPhysAddrLen = 6;
  std::memcpy(row.bPhysAddr, mac, 6);
  row.dwAddr = address;
  row.dwType = MIB_IPNET_TYPE_STATIC;
  return row;
}

void SetNeighbour(std::uint32_t ifIndex, std::uint32_t address, const std::uint8_t* mac) {
  MIB_IPNETROW row = NeighbourRow(ifIndex, address, mac);
  if (CreateIpNetEntry(&row) != NO_ERROR) SetIpNetEntry(&row);
}

void DeleteNeighbour(std::uint32_t ifIndex, std::uint32_t address, const std::uint8_t* mac) {
  MIB_IPNETROW row = NeighbourRow(ifIndex, address, mac);
  DeleteIpNetEntry(&row);
}

void AddHostRoute(std::uint32_t destination, std::uint32_t mask, std::uint32_t nextHop, std::uint32_t ifIndex) {
  MIB_IPFORWARDROW row;
  std::memset(&row, 0, sizeof row);
  row.dwForwardDest = destination;
  row.dwForwardMask = mask;
  row.dwForwardNextHop = nextHop;
  row.dwForwardIfIndex = ifIndex;
  row.dwForwardType = MIB_IPROUTE_TYPE_DIRECT;
  row.dwForwardProto = MIB_IPPROTO_NETMGMT;
  row.dwForwardMetric1 = 20;
  row.dwForwardMetric2 = MIB_IPROUTE_METRIC_UNUSED;
  row.dwForwardMetric3 = MIB_IPROUTE_METRIC_UNUSED;
  row.dwForwardMetric4 = MIB_IPROUTE_METRIC_UNUSED;
  row.dwForwardMetric5 = 0;
  if (CreateIpForwardEntry(&row) != NO_ERROR) SetIpForwardEntry(&row);
}

void DeleteRoutesTo(std::uint32_t destination) {
  MIB_IPFORWARDTABLE* table = ReadTable(&GetIpForwardTable, TRUE);
  if (table == nullptr) return;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    if (table->table[i].dwForwardDest != destination) continue;
    MIB_IPFORWARDROW row = table->table[i];
    if (DeleteIpForwardEntry(&row) != NO_ERROR) break;
  }
  std::free(table);
}

const RouteOps kOps{FindInterface, SetNeighbour, DeleteNeighbour, AddHostRoute, DeleteRoutesTo};

}  // namespace

const RouteOps& SystemRouteOps() { return kOps; }

}  // namespace darv::plat
