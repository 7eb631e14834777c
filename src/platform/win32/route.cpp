// Host neighbour and routing tables through IP Helper. The tables are read
// fresh for every operation. Set* only modifies an existing row on current
// Windows, so every write tries Create* first and falls back to Set* for a
// row that is already there.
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

// Every ordinary host's table fits this: read into it on the stack, so an
// exchange takes nothing from the heap. Only a larger table is read into a
// heap buffer of the size the first call reported.
constexpr ULONG kStackTableBytes = 16384;

template <typename Table>
class TableRead {
 public:
  TableRead(DWORD(WINAPI* get)(Table*, PULONG, BOOL), BOOL sorted) {
    ULONG size = sizeof local_;
    DWORD r = get(reinterpret_cast<Table*>(local_), &size, sorted);
    if (r == NO_ERROR) {
      table_ = reinterpret_cast<Table*>(local_);
      return;
    }
    if (r != ERROR_INSUFFICIENT_BUFFER || size == 0) return;
    heap_ = static_cast<Table*>(std::malloc(size));
    if (heap_ != nullptr && get(heap_, &size, sorted) == NO_ERROR) table_ = heap_;
  }
  ~TableRead() { std::free(heap_); }
  TableRead(const TableRead&) = delete;
  TableRead& operator=(const TableRead&) = delete;
  // nullptr when the table cannot be had.
  const Table* get() const { return table_; }

 private:
  alignas(8) unsigned char local_[kStackTableBytes];
  Table* heap_ = nullptr;
  Table* table_ = nullptr;
};

bool FindInterface(std::uint32_t host, std::uint32_t* ifIndex, std::uint32_t* netmask) {
  TableRead<MIB_IPADDRTABLE> read(&GetIpAddrTable, FALSE);
  const MIB_IPADDRTABLE* table = read.get();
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
  TableRead<MIB_IPFORWARDTABLE> read(&GetIpForwardTable, TRUE);
  const MIB_IPFORWARDTABLE* table = read.get();
  if (table == nullptr) return;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    if (table->table[i].dwForwardDest != destination) continue;
    MIB_IPFORWARDROW row = table->table[i];
    if (DeleteIpForwardEntry(&row) != NO_ERROR) break;
  }
}

const RouteOps kOps{FindInterface, SetNeighbour, DeleteNeighbour, AddHostRoute, DeleteRoutesTo};

}  // namespace

const RouteOps& SystemRouteOps() { return kOps; }

}  // namespace darv::plat
