// The frames every export runs in: the query and the configuration frame,
// and the frames of the exports that run an exchange of their own, name no
// device or only touch the slot. Checks come first and cost nothing;
// nothing is sent when one fails. Only here are exchange statuses turned
// into result codes.
#pragma once

#include <cstdint>

#include "core/codes.h"
#include "core/state.h"

namespace darv {

int QueryDispatch(int command, const DSINFO& record, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigDispatch(int command, DeviceSlot& slot, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

inline bool NoChecks(const DeviceSlot&) { return true; }

// One call at a time on a handle. The caller serialises calls on one
// handle; one that does not (two threads on one handle) gets DSC_EFAIL at
// once on the second thread rather than two exchanges sharing one login
// connection or socket, where one would take the other's reply and the
// other wait for it forever. The thread that holds the turn may call in
// again (a ProgressProc on the same handle, a detach that logs out).
class SlotTurn {
 public:
  explicit SlotTurn(int handle);
  ~SlotTurn();
  SlotTurn(const SlotTurn&) = delete;
  SlotTurn& operator=(const SlotTurn&) = delete;
  bool ok() const { return ok_; }

 private:
  int handle_;
  bool ok_ = false;
  bool owner_ = false;
};

// The frames' pointer flag, named at the call site: NonNull(name, record)
// for the pointers an export tests early, kNoPointers when it has none.
constexpr bool kNoPointers = true;
template <typename... P>
constexpr bool NonNull(const P*... pointers) {
  return ((pointers != nullptr) && ...);
}

// Frame of the exports that run an exchange of their own on a handle
// (the login, the record refresh) and of the query frame below: pointers
// and handle range, slot in use, the export's own argument tests, then
// `body(slot)` gives the exchange status, mapped here.
template <typename Check, typename Body>
int ExchangeFrame(int handle, bool pointersOk, Check argsOk, Body body) {
  if (!LibraryUsable()) return DSC_ENET;
  if (!pointersOk || !HandleInRange(handle)) return DSC_EINVAL;
  DeviceSlot& slot = g_slots[handle];
  if (slot.inUse == 0) return DSC_EINVAL;
  if (!argsOk(slot)) return DSC_EINVAL;
  SlotTurn turn(handle);
  if (!turn.ok()) return DSC_EFAIL;
  return ResultOf(body(slot));
}

// Query frame: pointers and handle range, slot in use, the export's own
// argument tests, then one query. No login is needed.
template <typename Check = decltype(&NoChecks)>
int QueryFrame(int handle, bool pointersOk, int command, std::uintptr_t a, std::uintptr_t b, Check argsOk = &NoChecks) {
  return ExchangeFrame(handle, pointersOk, argsOk,
                       [&](DeviceSlot& slot) { return QueryDispatch(command, *slot.record, a, b, slot.options); });
}

// Configuration frame: handle range (and the pointers tested early), slot in
// use, login, the export's remaining tests, then one command.
template <typename Check = decltype(&NoChecks)>
int ConfigFrame(int handle, bool earlyPointersOk, int command, std::uintptr_t a, std::uintptr_t b,
                Check argsOk = &NoChecks) {
  if (!LibraryUsable()) return DSC_ENET;
  if (!earlyPointersOk || !HandleInRange(handle)) return DSC_EINVAL;
  DeviceSlot& slot = g_slots[handle];
  if (slot.inUse == 0) return DSC_EINVAL;
  if (slot.loginSocket == plat::kNoSocket) return DSC_ENOLOGIN;
  if (!argsOk(slot)) return DSC_EINVAL;
  SlotTurn turn(handle);
  if (!turn.ok()) return DSC_EFAIL;
  return ResultOf(ConfigDispatch(command, slot, a, b, slot.options));
}

// Configuration frame of the few exports that test no login. A handle
// without a login connection has no socket to send on: that is a socket
// failure (result -3), reached without sending anything or touching the
// host's tables.
template <typename Check = decltype(&NoChecks)>
int UncheckedLoginConfigFrame(int handle, bool pointersOk, int command, std::uintptr_t a, std::uintptr_t b,
                              Check argsOk = &NoChecks) {
  if (!LibraryUsable()) return DSC_ENET;
  if (!pointersOk || !HandleInRange(handle)) return DSC_EINVAL;
  DeviceSlot& slot = g_slots[handle];
  if (slot.inUse == 0) return DSC_EINVAL;
  if (!argsOk(slot)) return DSC_EINVAL;
  if (slot.loginSocket == plat::kNoSocket) return ResultOf(kStatusSocket);
  SlotTurn turn(handle);
  if (!turn.ok()) return DSC_EFAIL;
  return ResultOf(ConfigDispatch(command, slot, a, b, slot.options));
}

// The same for the exports that test the handle alone.
inline int HandleOnlyConfigFrame(int handle, int command, std::uintptr_t a, std::uintptr_t b) {
  return UncheckedLoginConfigFrame(handle, kNoPointers, command, a, b);
}

// Frame of the exports that only touch the slot: usable library and a
// valid handle, then `body(slot)` gives the result code.
template <typename Body>
int SlotFrame(int handle, Body body) {
  if (!LibraryUsable()) return DSC_ENET;
  if (!HandleValid(handle)) return DSC_EINVAL;
  return body(g_slots[handle]);
}

// The same for the exports that change the slot's record or login (detach,
// logout, the record update): they wait for no call on another thread.
template <typename Body>
int TurnSlotFrame(int handle, Body body) {
  return SlotFrame(handle, [&](DeviceSlot& slot) {
    SlotTurn turn(handle);
    if (!turn.ok()) return DSC_EFAIL;
    return body(slot);
  });
}

// The same for an export that also takes pointers: they and the handle are
// tested together, before the body runs.
template <typename Body>
int SlotFrame(int handle, bool pointersOk, Body body) {
  if (!LibraryUsable()) return DSC_ENET;
  if (!pointersOk || !HandleValid(handle)) return DSC_EINVAL;
  return body(g_slots[handle]);
}

// Frame of the exports that name no device (the search): usable library
// and pointers, then `body()` gives the exchange status, mapped here.
template <typename Body>
int LibraryFrame(bool pointersOk, Body body) {
  if (!LibraryUsable()) return DSC_ENET;
  if (!pointersOk) return DSC_EINVAL;
  return ResultOf(body());
}

// Frame of the exports that run their own exchanges on the login
// connection (the transfers): usable library, handle range and the
// pointers and values tested early, slot in use, login; then `body(slot)`
// makes the export's remaining tests and gives the result code.
template <typename Body>
int LoginFrame(int handle, bool earlyChecksOk, Body body) {
  if (!LibraryUsable()) return DSC_ENET;
  if (!earlyChecksOk || !HandleInRange(handle)) return DSC_EINVAL;
  DeviceSlot& slot = g_slots[handle];
  if (slot.inUse == 0) return DSC_EINVAL;
  if (slot.loginSocket == plat::kNoSocket) return DSC_ENOLOGIN;
  SlotTurn turn(handle);
  if (!turn.ok()) return DSC_EFAIL;
  return body(slot);
}

template <typename T>
std::uintptr_t Arg(T* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

}  // namespace darv
