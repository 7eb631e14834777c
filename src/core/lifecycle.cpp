// Library set-up exports: the handle table and the options.
#include <cstring>

#include "core/frame.h"

using namespace darv;

extern "C" {

// Takes the lowest free slot, so a detached handle's number is reused first: with 0 and 2
// attached, the next handle is 1. On failure `*handle` tells the cases apart: -2 for a full table,
// -1 for no memory. It is left unwritten when the library is unusable or an argument is null.
DARV_API int DARV_CALL dsc_Attach(const DSINFO* record, int* handle) {
  if (!LibraryUsable()) return DSC_ENET;
  if (record == nullptr || handle == nullptr) return DSC_EINVAL;
  int free = -1;
  for (int i = 0; i < kSlotCount; ++i) {
    if (g_slots[i].inUse == 0) {
      free = i;
      break;
    }
  }
  if (free < 0) {
    *handle = -2;
    return DSC_ESLOTS;
  }
  // Allocated before the slot is touched, so a failure here leaves the slot free for the next
  // attach.
  DSINFO* copy = AllocRecord();
  if (copy == nullptr) {
    *handle = -1;
    return DSC_ENOMEM;
  }
  std::memcpy(copy, record, sizeof(DSINFO));
  DeviceSlot& slot = g_slots[free];
  slot.record = copy;
  slot.loginSocket = plat::kNoSocket;
  slot.dioLimit = 8;  // a new device's line count is not known yet
  slot.inUse = 1;
  *handle = free;
  return DSC_OK;
}

DARV_API int DARV_CALL dsc_Detach(int handle) {
  return TurnSlotFrame(handle, [handle](DeviceSlot& slot) {
    if (slot.loginSocket != plat::kNoSocket) dsc_Logout(handle);
    WipeSecrets(slot);
    FreeRecord(slot.record);
    slot.record = nullptr;
    slot.inUse = 0;
    return DSC_OK;
  });
}

DARV_API int DARV_CALL dsc_UpdateDSINFO(int handle, const DSINFO* record) {
  return SlotFrame(handle, NonNull(record), [handle, record](DeviceSlot& slot) {
    SlotTurn turn(handle);
    if (!turn.ok()) return DSC_EFAIL;
    if (slot.loginSocket != plat::kNoSocket) return DSC_EFAIL;
    std::memcpy(slot.record, record, sizeof(DSINFO));
    return DSC_OK;
  });
}

DARV_API int DARV_CALL dsc_LibSetTimeout(int handle, int timeoutMs, int retries) {
  return SlotFrame(handle, [=](DeviceSlot& slot) {
    // A negative argument keeps the current value, while 0 is stored: (-1, 3) changes only the
    // retries.
    if (timeoutMs >= 0) slot.options.timeoutMs = static_cast<std::uint32_t>(timeoutMs);
    if (retries >= 0) slot.options.retries = retries;
    return DSC_OK;
  });
}

DARV_API int DARV_CALL dsc_LibSetProc(int handle, ProgressProc proc, int userValue) {
  return SlotFrame(handle, [=](DeviceSlot& slot) {
    // A null `proc` turns progress reports off; Progress then always answers to go on.
    slot.options.progressProc = proc;
    slot.options.userValue = userValue;
    return DSC_OK;
  });
}

DARV_API int DARV_CALL dsc_LibSetUpgTimeout(int handle, int upgradeTimeoutMs) {
  return SlotFrame(handle, [=](DeviceSlot& slot) {
    slot.options.upgradeTimeoutMs = static_cast<std::uint32_t>(upgradeTimeoutMs);
    return DSC_OK;
  });
}

DARV_API void DARV_CALL dsc_SetSearchOpt(int timeoutMs, int passes) {
  // These options belong to the process, not to a handle. The two stores are separate, so a
  // concurrent search may see the new timeout with the old passes.
  if (timeoutMs >= 0) g_searchOptions.timeoutMs.store(static_cast<std::uint32_t>(timeoutMs), std::memory_order_relaxed);
  if (passes >= 0) g_searchOptions.passes.store(passes, std::memory_order_relaxed);
}

}  // extern "C"
