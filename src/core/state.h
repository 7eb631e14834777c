// The library's process-wide state: the device handle table, the host's
// addresses, the search options and the three locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "darv.h"
#include "platform/platform.h"

namespace darv {

constexpr int kSlotCount = DSC_MAX_HANDLES;
constexpr int kMaxLocalAddresses = 16;
constexpr std::uint16_t kQueryPort = 4800;
constexpr std::uint16_t kConfigPort = 4900;

struct LibOptions {
  std::uint32_t timeoutMs = 1000;
  std::int32_t retries = 5;
  ProgressProc progressProc = nullptr;
  std::int32_t userValue = 0;
  std::uint32_t upgradeTimeoutMs = 60000;
};

struct DeviceSlot {
  std::int32_t inUse = 0;
  DSINFO* record = nullptr;
  plat::Socket loginSocket = plat::kNoSocket;
  char password[17] = {};
  std::uint8_t challenge[4] = {};
  // What this handle's own latest login sent: 1 the password itself, 0 the
  // digest. Per handle, so one device's login form never decides how a
  // secret is sent to another.
  std::uint8_t plainLogin = 0;
  // Highest DIO line count accepted on this handle: 8 until dsc_GetMaxDIO
  // learns the device's own. Per handle, so a small device never limits
  // requests to a larger one.
  std::uint8_t dioLimit = 8;
  LibOptions options;
};

struct LocalAddressTable {
  int count = 0;
  std::uint32_t address[kMaxLocalAddresses] = {};
  // The netmask of each address's interface; 0 where it is not known.
  std::uint32_t netmask[kMaxLocalAddresses] = {};
};

// Shared by every thread without a lock; relaxed atomics keep it race-free.
struct SearchOptionsTable {
  std::atomic<std::uint32_t> timeoutMs{1000};
  std::atomic<std::int32_t> passes{5};
};

extern DeviceSlot g_slots[kSlotCount];
extern LocalAddressTable g_localAddresses;
extern SearchOptionsTable g_searchOptions;
extern plat::Lock g_searchLock;
extern plat::Lock g_arpLock;
extern plat::Lock g_routeLock;

// Process attach and detach. Load returns false (and leaves nothing set up)
// when the socket layer cannot start or the host has no IPv4 address.
bool LibraryLoad();
void LibraryUnload();
// False after a failed load: every export then fails with DSC_ENET.
bool LibraryUsable();

inline bool HandleInRange(int handle) { return handle >= 0 && handle < kSlotCount; }
inline bool HandleValid(int handle) { return HandleInRange(handle) && g_slots[handle].inUse != 0; }

// Calls the caller's ProgressProc; false when it asks to abort.
inline bool Progress(const LibOptions& options, std::uint32_t code, int phase, int percent) {
  if (options.progressProc == nullptr) return true;
  return options.progressProc(static_cast<int>(code), phase, percent, options.userValue) != 0;
}

// Overwrites `length` bytes with zeros through a volatile pointer, so the
// stores survive even when the memory is never read again (a secret on the
// stack just before it goes out of scope).
void WipeBytes(void* bytes, std::size_t length);

// Clears the login secrets a slot holds: the password and the challenge.
// Called when the login ends, when the slot is detached and at unload.
void WipeSecrets(DeviceSlot& slot);

// The one heap allocation of the library: a device record copy. Returns
// nullptr when memory is short (or a test asked for a failure). Seams
// (core/seams.h): the tests' library can make them fail.
DSINFO* AllocRecord();
void FreeRecord(DSINFO* record);

namespace testing {
// The next `count` record allocations fail after `skip` succeed. Only in
// darv_static (core/seams_testing.cpp).
void FailRecordAllocations(int skip, int count);
}  // namespace testing

}  // namespace darv
