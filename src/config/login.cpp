// Login, logout and restart.
#include <cstring>

#include "config/commands.h"
#include "core/frame.h"
#include "route/route.h"

namespace darv {
namespace {

constexpr std::size_t kPasswordMax = 15;
constexpr std::size_t kCredentialSize = 16;

bool PlainForm(const DSINFO& record) { return (record.productCode & 0xffffff00u) == 0x80004000u; }

// Closes the login connection; the device learns of the logout from the
// closed connection.
void CloseLogin(DeviceSlot& slot) {
  {
    RouteScope route(*slot.record);
    ConfigClose(slot.loginSocket);
  }
  slot.loginSocket = plat::kNoSocket;
}

// Ends a login that failed at command 0 or 1.
int FailLogin(DeviceSlot& slot, int status) {
  plat::Socket s = slot.loginSocket;
  slot.loginSocket = plat::kNoSocket;
  ConfigClose(s);
  return ResultOf(status);
}

}  // namespace

int ConfigChallenge(plat::Socket socket, std::uintptr_t, std::uintptr_t b, const LibOptions& options) {
  std::uint8_t request[kConfigHeaderSize];
  ConfigFrameHeader(request, 0, 0);
  std::uint8_t reply[kConfigHeaderSize + 4];
  std::size_t length = 0;
  int status = ConfigExchange(0, socket, request, sizeof request, reply, sizeof reply, options, &length);
  if (status != kStatusOk) return status;
  // A reply that passes the checks without the 4 challenge bytes gives no
  // challenge to prove the password with.
  if (length != sizeof reply) return kStatusRejected;
  std::memcpy(reinterpret_cast<void*>(b), reply + kConfigHeaderSize, 4);
  return kStatusOk;
}

int ConfigCredential(plat::Socket socket, std::uintptr_t a, std::uintptr_t, const LibOptions& options) {
  std::uint8_t request[kConfigHeaderSize + kCredentialSize];
  ConfigFrameHeader(request, 1, kCredentialSize);
  std::memcpy(request + kConfigHeaderSize, reinterpret_cast<const void*>(a), kCredentialSize);
  std::uint8_t reply[kConfigHeaderSize];
  int status = ConfigExchange(1, socket, request, sizeof request, reply, sizeof reply, options);
  WipeBytes(request, sizeof request);  // the plain form carries the password itself
  return status;
}

int ConfigRestart(plat::Socket socket, std::uintptr_t a, std::uintptr_t, const LibOptions& options) {
  std::uint8_t request[kConfigHeaderSize + 2];
  ConfigFrameHeader(request, 2, 2);
  request[4] = static_cast<std::uint8_t>(a);
  request[5] = 0;
  std::uint8_t reply[kConfigHeaderSize];
  return ConfigExchange(2, socket, request, sizeof request, reply, sizeof reply, options);
}

}  // namespace darv

using namespace darv;

extern "C" {

DARV_API int DARV_CALL dsc_Login(int handle, const char* password) {
  if (!LibraryUsable()) return DSC_ENET;
  if (password == nullptr || !HandleValid(handle)) return DSC_EINVAL;
  std::size_t length = 0;
  while (length <= kPasswordMax && password[length] != 0) ++length;
  if (length > kPasswordMax) return DSC_EINVAL;
  DeviceSlot& slot = g_slots[handle];
  const LibOptions& options = slot.options;

  // A second login replaces the first: close the earlier connection rather
  // than leak it.
  if (slot.loginSocket != plat::kNoSocket) CloseLogin(slot);

  plat::Socket socket = plat::kNoSocket;
  int status;
  {
    RouteScope route(*slot.record);
    status = ConfigConnect(slot.record->targetAddress, &socket, options);
  }
  if (status != kStatusOk) return ResultOf(status);
  slot.loginSocket = socket;

  std::uint8_t challenge[4] = {};
  status = ConfigDispatch(0, slot, 0, Arg(challenge), options);
  if (status != kStatusOk) return FailLogin(slot, status);

  const bool plain = PlainForm(*slot.record);
  std::uint8_t credential[kCredentialSize] = {};
  if (plain) {
    std::memcpy(credential, password, length);
  } else {
    std::uint8_t text[kPasswordMax + 4];
    std::memcpy(text, password, length);
    std::memcpy(text + length, challenge, 4);
    bool digested = plat::Md5(text, length + 4, credential);
    WipeBytes(text, sizeof text);
    if (!digested) return FailLogin(slot, kStatusSocket);
  }
  status = ConfigDispatch(1, slot, Arg(credential), 0, options);
  WipeBytes(credential, sizeof credential);
  slot.plainLogin = plain ? 1 : 0;
  if (status != kStatusOk) return FailLogin(slot, status);

  std::memcpy(slot.password, password, length);
  std::memset(slot.password + length, 0, sizeof slot.password - length);
  std::memcpy(slot.challenge, challenge, 4);
  return DSC_OK;
}

DARV_API int DARV_CALL dsc_Logout(int handle) {
  return SlotFrame(handle, [](DeviceSlot& slot) {
    if (slot.loginSocket == plat::kNoSocket) return DSC_ENOLOGIN;
    CloseLogin(slot);
    return DSC_OK;
  });
}

DARV_API int DARV_CALL dsc_SaveAndRestart(int handle) { return ConfigFrame(handle, true, 2, 0, 0); }

DARV_API int DARV_CALL dsc_Restart(int handle) { return ConfigFrame(handle, true, 2, 2, 0); }

}  // extern "C"
