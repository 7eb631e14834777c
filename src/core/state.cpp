#include "core/state.h"

#include <cstring>

#include "core/frame.h"

namespace darv {

DeviceSlot g_slots[kSlotCount];
LocalAddressTable g_localAddresses;
SearchOptionsTable g_searchOptions;
plat::Lock g_searchLock;
plat::Lock g_arpLock;
plat::Lock g_routeLock;

namespace {

std::atomic<bool> g_usable{false};

// Per slot, the thread whose call holds it (nullptr: none); a thread is
// named by the address of its own token.
std::atomic<const void*> g_turnOwner[kSlotCount];
thread_local const char t_turnToken = 0;

}  // namespace

SlotTurn::SlotTurn(int handle) : handle_(handle) {
  const void* expected = nullptr;
  if (g_turnOwner[handle_].compare_exchange_strong(expected, &t_turnToken, std::memory_order_acquire)) {
    ok_ = owner_ = true;
  } else {
    ok_ = expected == &t_turnToken;  // this thread already holds it
  }
}

SlotTurn::~SlotTurn() {
  if (owner_) g_turnOwner[handle_].store(nullptr, std::memory_order_release);
}

bool LibraryLoad() {
  // A repeated load changes nothing, so attached handles survive it.
  if (g_usable.load()) return true;
  if (!plat::Startup()) return false;
  g_searchLock.Init();
  g_arpLock.Init();
  g_routeLock.Init();
  for (DeviceSlot& slot : g_slots) slot = DeviceSlot{};
  g_localAddresses = LocalAddressTable{};
  g_localAddresses.count = plat::LocalAddresses(g_localAddresses.address, kMaxLocalAddresses);
  for (int i = 0; i < g_localAddresses.count; ++i) {
    std::uint32_t ifIndex = 0, netmask = 0;
    // When the lookup fails, the netmask keeps the 0 set by the reset above.
    if (plat::SystemRouteOps().findInterface(g_localAddresses.address[i], &ifIndex, &netmask)) {
      g_localAddresses.netmask[i] = netmask;
    }
  }
  // Without an address the load is undone in reverse order. A negative count is also brought to 0,
  // so loops over the table stay empty.
  if (g_localAddresses.count <= 0) {
    g_localAddresses.count = 0;
    g_routeLock.Destroy();
    g_arpLock.Destroy();
    g_searchLock.Destroy();
    plat::Cleanup();
    return false;
  }
  g_usable.store(true);
  return true;
}

void LibraryUnload() {
  // The exchange lets one caller at most do the teardown, and makes unload after a failed load do
  // nothing, as that load has already cleaned up.
  if (!g_usable.exchange(false)) return;
  // Handles still attached at unload: their connections, records and
  // secrets go with the library rather than staying behind in memory.
  for (DeviceSlot& slot : g_slots) {
    // Closes the connection directly, without dsc_Logout, since the library already counts as
    // unusable.
    if (slot.loginSocket != plat::kNoSocket) plat::Close(slot.loginSocket);
    slot.loginSocket = plat::kNoSocket;
    WipeSecrets(slot);
    // Free slots pass through here too; their null record is harmless to free.
    FreeRecord(slot.record);
    slot.record = nullptr;
    slot.inUse = 0;
  }
  plat::Cleanup();
  g_searchLock.Destroy();
  g_arpLock.Destroy();
  g_routeLock.Destroy();
}

bool LibraryUsable() { return g_usable.load(std::memory_order_relaxed); }

void WipeBytes(void* bytes, std::size_t length) {
  volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < length; ++i) p[i] = 0;
}

void WipeSecrets(DeviceSlot& slot) {
  WipeBytes(slot.password, sizeof slot.password);
  WipeBytes(slot.challenge, sizeof slot.challenge);
}

}  // namespace darv
