// Login, logout and restart.
#include <cstring>

#include "config/commands.h"
#include "core/frame.h"
#include "route/route.h"

namespace darv {
namespace {

constexpr std::size_t kPasswordMax = 15;
constexpr std::size_t kCredentialSize = 16;
constexpr std::size_t kChallengeSize = 4;

bool PlainForm(const DSINFO& record) { return (record.productCode & 0xffffff00u) == 0x80004000u; }

// The password's length in `*length`; false when it is longer than a
// login allows. Reads at most one byte past the longest allowed.
bool PasswordFits(const char* password, std::size_t* length) {
  std::size_t n = 0;
  while (n <= kPasswordMax && password[n] != 0) ++n;
  *length = n;
  return n <= kPasswordMax;
}

// Closes the login connection; the device learns of the logout from the
// closed connection.
void CloseLogin(DeviceSlot& slot) {
  {
    RouteScope route(*slot.record);
    ConfigClose(slot.loginSocket);
  }
  slot.loginSocket = plat::kNoSocket;
}

// Ends a login that failed at the challenge or the credential.
int FailLogin(DeviceSlot& slot, int status) {
  plat::Socket s = slot.loginSocket;
  slot.loginSocket = plat::kNoSocket;
  ConfigClose(s);
  return status;
}

// Connects, takes the challenge and proves the password (`length`
// characters, already checked); the exchange status.
int LoginExchange(DeviceSlot& slot, const char* password, std::size_t length) {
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
  if (status != kStatusOk) return status;
  slot.loginSocket = socket;

  std::uint8_t challenge[kChallengeSize] = {};
  status = ConfigDispatch(kConfigChallenge, slot, 0, Arg(challenge), options);
  if (status != kStatusOk) return FailLogin(slot, status);

  const bool plain = PlainForm(*slot.record);
  std::uint8_t credential[kCredentialSize] = {};
  if (plain) {
    std::memcpy(credential, password, length);
  } else {
    std::uint8_t text[kPasswordMax + kChallengeSize];
    std::memcpy(text, password, length);
    std::memcpy(text + length, challenge, kChallengeSize);
    bool digested = plat::Md5(text, length + kChallengeSize, credential);
    WipeBytes(text, sizeof text);
    if (!digested) return FailLogin(slot, kStatusSocket);
  }
  status = ConfigDispatch(kConfigCredential, slot, 0, Arg(credential), options);
  WipeBytes(credential, sizeof credential);
  slot.plainLogin = plain ? 1 : 0;
  if (status != kStatusOk) return FailLogin(slot, status);

  std::memcpy(slot.password, password, length);
  std::memset(slot.password + length, 0, sizeof slot.password - length);
  std::memcpy(slot.challenge, challenge, kChallengeSize);
  return kStatusOk;
}

}  // namespace

int ConfigChallenge(plat::Socket socket, std::uintptr_t, std::uintptr_t b, const LibOptions& options) {
  std::uint8_t reply[kConfigHeaderSize + kChallengeSize];
  std::size_t length = 0;
  int status = ConfigCall(kConfigChallenge, socket, {}, reply, options, &length);
  if (status != kStatusOk) return status;
  // A reply that passes the checks without the 4 challenge bytes gives no
  // challenge to prove the password with.
  if (length != sizeof reply) return kStatusRejected;
  std::memcpy(reinterpret_cast<void*>(b), reply + kConfigHeaderSize, kChallengeSize);
  return kStatusOk;
}

// The transport wipes its copy of the request: the plain form carries the
// password itself.
int ConfigCredential(plat::Socket socket, std::uintptr_t, std::uintptr_t b, const LibOptions& options) {
  return ConfigCall(kConfigCredential, socket, {reinterpret_cast<const std::uint8_t*>(b), kCredentialSize}, {},
                    options);
}

int ConfigRestart(plat::Socket socket, std::uintptr_t a, std::uintptr_t, const LibOptions& options) {
  const std::uint8_t payload[2] = {static_cast<std::uint8_t>(a), 0};  // the mode
  return ConfigCall(kConfigRestart, socket, payload, {}, options);
}

}  // namespace darv

using namespace darv;

extern "C" {

DARV_API int DARV_CALL dsc_Login(int handle, const char* password) {
  std::size_t length = 0;
  return ExchangeFrame(
      handle, NonNull(password), [&](const DeviceSlot&) { return PasswordFits(password, &length); },
      [&](DeviceSlot& slot) { return LoginExchange(slot, password, length); });
}

DARV_API int DARV_CALL dsc_Logout(int handle) {
  return TurnSlotFrame(handle, [](DeviceSlot& slot) {
    if (slot.loginSocket == plat::kNoSocket) return DSC_ENOLOGIN;
    CloseLogin(slot);
    return DSC_OK;
  });
}

DARV_API int DARV_CALL dsc_SaveAndRestart(int handle) {
  return ConfigFrame(handle, kNoPointers, kConfigRestart, kRestartSave, 0);
}

DARV_API int DARV_CALL dsc_Restart(int handle) {
  return ConfigFrame(handle, kNoPointers, kConfigRestart, kRestartNoSave, 0);
}

}  // extern "C"
