// Identity and system status through the simulated device: round trips,
// the payloads on the wire, the masked password and key, the network
// status table in one piece and by pages, and the argument checks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "platform/platform.h"
#include "support/identity.h"

namespace {

using darvsim::Bytes;
using darvtest::Concat;
using darvtest::Frame;
using darvtest::Guarded;
using darvtest::LastConfig;
using darvtest::LastQuery;
using darvtest::Logged;
using darvtest::LoggedDevice;
using darvtest::Md5Of;
using darvtest::PayloadOf;
using darvtest::QueryReply;
using darvtest::ReplyWith;

// Builds the 40-byte field the name command carries, with the text first and zeros up to the end.
// The copy has no bound of its own, so the text must not exceed 40 bytes. The callers here pass
// names of at most 39 characters, which leaves byte 39 as the terminator.
Bytes TextField(const std::string& text) {
  Bytes field(40, 0);
  std::memcpy(field.data(), text.data(), text.size());
  return field;
}

// Each setter takes an int but sends one byte, while the getter reads a 16-bit value back. Setting
// 0x1FF sends 0xFF, and the watchdog getter folds that to 1. Setting 0x100 sends 0x00 and so turns
// the watchdog off. Setting debug to -1 sends 0xFF and reads back as 255, without a sign.
TEST(Identity, SwitchesRoundTripWithTheLowestByteSent) {
  Logged d = LoggedDevice();
  struct Case {
    const char* name;
    DscSetWatchdogProc set;  // the other switches share the watchdog calls' types
    DscGetWatchdogProc get;
    int code;
    int value;
    // The single payload byte expected on the wire, which is the lowest byte of the value passed.
    std::uint8_t sent;
    // What the getter must return once the device has stored the sent byte. It differs from that
    // byte where the watchdog getter reduces 0xFF to 1.
    int read;
  } cases[] = {
      {"watchdog 0x1FF", dsc_SetWatchdog, dsc_GetWatchdog, 18, 0x1FF, 0xFF, 1},
      {"watchdog 0x100 (low byte 0)", dsc_SetWatchdog, dsc_GetWatchdog, 18, 0x100, 0x00, 0},
      {"watchdog 1", dsc_SetWatchdog, dsc_GetWatchdog, 18, 1, 0x01, 1},
      {"debug 0x1234", dsc_SetDebug, dsc_GetDebug, 19, 0x1234, 0x34, 0x34},
      {"debug -1", dsc_SetDebug, dsc_GetDebug, 19, -1, 0xFF, 0xFF},
      {"console 0", dsc_SetConsole, dsc_GetConsole, 25, 0, 0x00, 0},
      {"console 7", dsc_SetConsole, dsc_GetConsole, 25, 7, 0x07, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d->ClearLogs();
    ASSERT_EQ(c.set(d, c.value), DSC_OK);
    EXPECT_EQ(LastConfig(*d.device), Frame(c.code, {c.sent}));
    int got = -1;
    ASSERT_EQ(c.get(d, &got), DSC_OK);
    EXPECT_EQ(got, c.read);
    Bytes q = LastQuery(*d.device);
    // A query without arguments is 20 bytes long. The network status queries further down put
    // their arguments from offset 20 on and are 22 and 24 bytes long.
    ASSERT_EQ(q.size(), 20u);
    EXPECT_EQ(q[0], c.code);
  }
}

// The values go straight into the simulated device because the setter can send no more than a low
// byte. 0x0100 and 0x8000 have a low byte of zero, so a getter that looked at one byte of the
// reply would report the watchdog as off.
TEST(Identity, WatchdogIsOnForAnyNonZeroValue) {
  Logged d = LoggedDevice("secret", false);
  for (std::uint16_t value : {0x0000, 0x0001, 0x0100, 0x8000, 0xFFFF}) {
    {
      // The inner block ends the lock before the library call, so the test does not hold the
      // device's state while it waits for that device's reply.
      auto lock = d->LockState();
      d->state().identity.watchdog = value;
    }
    int enabled = -1;
    ASSERT_EQ(dsc_GetWatchdog(d, &enabled), DSC_OK);
    EXPECT_EQ(enabled, value != 0 ? 1 : 0) << std::hex << value;
  }
}

// 0xFFFE must arrive as 65534 and not as -2, which a signed 16-bit conversion would give. 0x0203
// has two different bytes, so a swapped byte order would show up as 0x0302.
TEST(Identity, SixteenBitValuesAreZeroExtended) {
  Logged d = LoggedDevice("secret", false);
  {
    auto lock = d->LockState();
    auto& s = d->state().identity;
    s.debug = 0xFFFE;
    s.apStatus = 0x8001;
    s.environmentMode = 0x0203;
    s.console = 0xABCD;
  }
  struct Case {
    const char* name;
    DscGetWatchdogProc get;
    int want;
  } cases[] = {
      {"debug", dsc_GetDebug, 0xFFFE},
      {"ap status", dsc_GetAPStatus, 0x8001},
      {"environment mode", dsc_GetEnvironmentMode, 0x0203},
      {"console", dsc_GetConsole, 0xABCD},
  };
  for (const Case& c : cases) {
    int got = -1;
    ASSERT_EQ(c.get(d, &got), DSC_OK) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// The library refuses an exported-name mismatch for the two C++-linkage
// calls: the header's names are the ones the library exports.
TEST(Identity, WatchdogCallsAreFoundByTheirExportedNames) {
#if defined(_WIN32)
  // GetModuleHandleA finds a module that is already loaded and takes no reference to it, so
  // nothing has to be freed afterwards.
  HMODULE module = GetModuleHandleA("DARV.dll");
  ASSERT_NE(module, nullptr);
  // The address is cast through void (*)() as a neutral function type, since a direct cast from
  // FARPROC to an unrelated signature draws a warning from some compilers.
  auto get = reinterpret_cast<DscGetWatchdogProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, DSC_GETWATCHDOG_SYMBOL)));
  auto set = reinterpret_cast<DscSetWatchdogProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, DSC_SETWATCHDOG_SYMBOL)));
#else
  // RTLD_DEFAULT searches the libraries already loaded into the process, so no library handle is
  // opened or closed here.
  auto get = reinterpret_cast<DscGetWatchdogProc>(dlsym(RTLD_DEFAULT, DSC_GETWATCHDOG_SYMBOL));
  auto set = reinterpret_cast<DscSetWatchdogProc>(dlsym(RTLD_DEFAULT, DSC_SETWATCHDOG_SYMBOL));
#endif
  ASSERT_NE(get, nullptr);
  ASSERT_NE(set, nullptr);
  Logged d = LoggedDevice();
  ASSERT_EQ(set(d, 0), DSC_OK);
  int enabled = -1;
  ASSERT_EQ(get(d, &enabled), DSC_OK);
  EXPECT_EQ(enabled, 0);
  // DSC_MAX_HANDLES is one past the highest handle. The call through the looked-up pointer must
  // refuse it just as a linked call does.
  EXPECT_EQ(get(DSC_MAX_HANDLES, &enabled), DSC_EINVAL);
}

// The limit is 39 characters because the 40-byte field has to keep a terminator. A longer name is
// refused before anything is sent, which the empty configuration log shows, and it is not cut to
// fit.
TEST(Identity, NameRoundTripAndLength) {
  Logged d = LoggedDevice();
  const std::string n39(39, 'n');
  struct Case {
    const char* name;
    std::string text;
    int result;
  } cases[] = {
      {"empty", "", DSC_OK},
      {"short", "hall-3", DSC_OK},
      {"39 characters", n39, DSC_OK},
      {"40 characters", n39 + "x", DSC_EINVAL},
      {"much longer", std::string(300, 'y'), DSC_EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d->ClearLogs();
    ASSERT_EQ(dsc_SetName(d, c.text.c_str()), c.result);
    if (c.result != DSC_OK) {
      EXPECT_TRUE(d->ConfigLog().empty());
      continue;
    }
    EXPECT_EQ(LastConfig(*d.device), Frame(16, TextField(c.text)));
    // The block is 8 bytes larger than the 40 the call may write. Bytes 40 to 47 keep their fill
    // pattern unless the library writes too far.
    Guarded name(48);
    ASSERT_EQ(dsc_GetName(d, name.as<char>()), DSC_OK);
    // All 40 bytes are compared and not just the string, so the zeros after the text are part of
    // what the getter must deliver.
    EXPECT_EQ(Bytes(name.bytes.begin(), name.bytes.begin() + 40), TextField(c.text));
    EXPECT_TRUE(name.UntouchedFrom(40));
  }
}

// A simulated device told to refuse a command answers with the refusing
// status and leaves its settings as they were.
TEST(Identity, RefusedWritesLeaveTheDeviceAsItWas) {
  // Status 0 counts as a refusal on this path, the same as 2, and both give DSC_EFAIL. The values
  // 254 and 251 have result codes of their own.
  struct Case {
    int status, result;
  } cases[] = {{2, DSC_EFAIL}, {0, DSC_EFAIL}, {254, DSC_EDEV254}, {251, DSC_EINVAL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Logged d = LoggedDevice("old-one");
    darvsim::Behaviour refuse;
    refuse.status = c.status;
    // Command 16 carries the name and command 17 the password. Both are refused, so the two
    // setters below must report the same code.
    d->SetConfig(16, refuse);
    d->SetConfig(17, refuse);
    EXPECT_EQ(dsc_SetName(d, "renamed"), c.result);
    EXPECT_EQ(dsc_SetPassword(d, "new-one"), c.result);
    Guarded name(40);
    ASSERT_EQ(dsc_GetName(d, name.as<char>()), DSC_OK);
    EXPECT_EQ(std::string(name.as<char>()), "darv-sim");
    // The password cannot be read back, so a new login with the old one is the proof that the
    // refused change did not take effect.
    ASSERT_EQ(dsc_Logout(d), DSC_OK);
    EXPECT_EQ(dsc_Login(d, "old-one"), DSC_OK);
    // With normal behaviour restored the same rename succeeds on the same handle, so the earlier
    // failures came from the refusal and did not leave the handle unusable.
    d->ResetBehaviour();
    EXPECT_EQ(dsc_SetName(d, "renamed"), DSC_OK);
    ASSERT_EQ(dsc_GetName(d, name.as<char>()), DSC_OK);
    EXPECT_EQ(std::string(name.as<char>()), "renamed");
  }
}

// A device name that fills its field without a terminator is cut to 39
// characters and always terminated inside the caller's 40 bytes.
TEST(Identity, DeviceTextsAreCutAndTerminated) {
  Logged d = LoggedDevice("secret", false);
  {
    auto lock = d->LockState();
    auto& s = d->state().identity;
    // Sixty characters cannot fit the 40-byte field, so no terminator is left in it. The getter
    // must keep 39 of them and write a zero at byte 39 itself.
    s.name = std::string(60, 'A');
    // Only the first 40 bytes, the text part of the record, are overwritten. That removes its
    // terminator and leaves the numeric fields behind it as they were.
    std::memset(s.apInfo.data(), 'B', 40);
  }
  Guarded name(44);
  ASSERT_EQ(dsc_GetName(d, name.as<char>()), DSC_OK);
  EXPECT_EQ(std::string(name.as<char>()), std::string(39, 'A'));
  EXPECT_EQ(name.bytes[39], 0);
  EXPECT_TRUE(name.UntouchedFrom(40));

  Guarded info(sizeof(ApInfoRecord) + 4);
  ASSERT_EQ(dsc_GetAPInfo(d, info.as<ApInfoRecord>()), DSC_OK);
  EXPECT_EQ(std::string(info.as<ApInfoRecord>()->text), std::string(39, 'B'));
  EXPECT_EQ(info.bytes[39], 0);
  EXPECT_TRUE(info.UntouchedFrom(sizeof(ApInfoRecord)));
}

TEST(Identity, StatusRecordsComeFromTheirOffsets) {
  Logged d = LoggedDevice("secret", false);
  darvsim::IdentityState s;
  {
    auto lock = d->LockState();
    // The expected values are copied under the lock, and the comparisons below then use this copy
    // without holding the device.
    s = d->state().identity;
  }
  FsInfoRecord fs;
  ASSERT_EQ(dsc_GetFsInfo(d, &fs), DSC_OK);
  EXPECT_EQ(std::memcmp(fs.bytes, s.fsInfo.data(), 48), 0);

  KernelInfoRecord kernel;
  ASSERT_EQ(dsc_GetKernelInfo(d, &kernel), DSC_OK);
  EXPECT_EQ(std::memcmp(&kernel, s.kernelInfo.data(), 16), 0);

  Guarded info(sizeof(ApInfoRecord));
  ApInfoRecord* ap = info.as<ApInfoRecord>();
  ASSERT_EQ(dsc_GetAPInfo(d, ap), DSC_OK);
  EXPECT_STREQ(ap->text, reinterpret_cast<const char*>(s.apInfo.data()));
  // The bytes after the terminator up to offset 39 must be zero as well, so nothing left over in
  // the caller's buffer or sent after the text shows through.
  for (std::size_t i = std::strlen(ap->text); i < 40; ++i) EXPECT_EQ(info.bytes[i], 0) << i;
  // 40 to 49 as sent, 50 and 51 never written, 52 to 55 as sent.
  EXPECT_EQ(std::memcmp(info.bytes.data() + 40, s.apInfo.data() + 40, 10), 0);
  // 0xCC is the fill pattern of the guarded block. Finding it at 50 and 51 shows that the library
  // copies around this gap and not the record as one piece, so a caller must not expect these two
  // bytes to be set.
  EXPECT_EQ(info.bytes[50], 0xCC);
  EXPECT_EQ(info.bytes[51], 0xCC);
  EXPECT_EQ(std::memcmp(info.bytes.data() + 52, s.apInfo.data() + 52, 4), 0);
  std::uint32_t dword40;
  // memcpy reads the value in the host's own byte order, and the field must match it. The library
  // therefore passes this number on without swapping its bytes.
  std::memcpy(&dword40, s.apInfo.data() + 40, 4);
  EXPECT_EQ(ap->dword40, dword40);
}

// A reply that ends before the last byte a query reads is refused and
// writes nothing.
TEST(Identity, ShortRepliesAreRefusedAndWriteNothing) {
  // The table gives the payload length each query needs. The loop tries an empty payload and one
  // that is a single byte short, for example 0 and 39 bytes for the name. The full length must
  // then succeed, which pins the limit from both sides.
  Logged d = LoggedDevice("secret", false);
  struct Case {
    const char* name;
    int code;
    std::size_t payload;  // what the query reads
    std::function<int(std::uint8_t*)> call;
  } cases[] = {
      {"name", 16, 40, [&](std::uint8_t* p) { return dsc_GetName(d, reinterpret_cast<char*>(p)); }},
      {"fs info", 17, 48, [&](std::uint8_t* p) { return dsc_GetFsInfo(d, reinterpret_cast<FsInfoRecord*>(p)); }},
      {"watchdog", 18, 2, [&](std::uint8_t* p) { return dsc_GetWatchdog(d, reinterpret_cast<int*>(p)); }},
      {"debug", 19, 2, [&](std::uint8_t* p) { return dsc_GetDebug(d, reinterpret_cast<int*>(p)); }},
      {"ap info", 21, 56, [&](std::uint8_t* p) { return dsc_GetAPInfo(d, reinterpret_cast<ApInfoRecord*>(p)); }},
      {"kernel info", 22, 16,
       [&](std::uint8_t* p) { return dsc_GetKernelInfo(d, reinterpret_cast<KernelInfoRecord*>(p)); }},
      {"ap status", 23, 2, [&](std::uint8_t* p) { return dsc_GetAPStatus(d, reinterpret_cast<int*>(p)); }},
      {"environment", 24, 2, [&](std::uint8_t* p) { return dsc_GetEnvironmentMode(d, reinterpret_cast<int*>(p)); }},
      {"console", 25, 2, [&](std::uint8_t* p) { return dsc_GetConsole(d, reinterpret_cast<int*>(p)); }},
  };
  for (const Case& c : cases) {
    for (std::size_t have : {std::size_t{0}, c.payload - 1}) {
      SCOPED_TRACE(std::string(c.name) + ", payload bytes " + std::to_string(have));
      ReplyWith(*d.device, c.code, QueryReply(c.code, Bytes(have, 0x31)));
      // 64 bytes hold the largest record in the table, which is 56 bytes. The check from offset 0
      // means that a refused reply may not change even the first byte.
      Guarded out(64);
      EXPECT_EQ(c.call(out.as<std::uint8_t>()), DSC_EFAIL);
      EXPECT_TRUE(out.UntouchedFrom(0));
    }
    // Exactly what it reads is enough.
    ReplyWith(*d.device, c.code, QueryReply(c.code, Bytes(c.payload, 0x31)));
    Guarded out(64);
    EXPECT_EQ(c.call(out.as<std::uint8_t>()), DSC_OK) << c.name;
  }
}

// The cases fix the order of the checks for a handle that has not logged in. A null pointer gives
// DSC_EINVAL, but a name that is too long gives DSC_ENOLOGIN, so the login is tested before the
// length. For the network status calls the maximum must lie between 1 and 256.
TEST(Identity, PointerHandleAndLoginChecksComeFirst) {
  Logged d = LoggedDevice("secret", false);
  int value = 0;
  int count = 0;
  NetstatEntry entries[4];
  char text[40];
  struct Case {
    const char* name;
    std::function<int()> call;
    int result;
  } cases[] = {
      {"get name null", [&] { return dsc_GetName(d, nullptr); }, DSC_EINVAL},
      {"fs info null", [&] { return dsc_GetFsInfo(d, nullptr); }, DSC_EINVAL},
      {"watchdog null", [&] { return dsc_GetWatchdog(d, nullptr); }, DSC_EINVAL},
      {"ap info null", [&] { return dsc_GetAPInfo(d, nullptr); }, DSC_EINVAL},
      {"kernel null", [&] { return dsc_GetKernelInfo(d, nullptr); }, DSC_EINVAL},
      {"netstat count null", [&] { return dsc_GetNetstat(d, 4, nullptr, entries); }, DSC_EINVAL},
      {"netstat entries null", [&] { return dsc_GetNetstat_ex(d, 4, &count, nullptr); }, DSC_EINVAL},
      {"netstat max 0", [&] { return dsc_GetNetstat(d, 0, &count, entries); }, DSC_EINVAL},
      {"netstat max 257", [&] { return dsc_GetNetstat(d, 257, &count, entries); }, DSC_EINVAL},
      {"paged max -1", [&] { return dsc_GetNetstat_ex(d, -1, &count, entries); }, DSC_EINVAL},
      {"paged max 300", [&] { return dsc_GetNetstat_ex(d, 300, &count, entries); }, DSC_EINVAL},
      {"get handle 512", [&] { return dsc_GetName(DSC_MAX_HANDLES, text); }, DSC_EINVAL},
      {"get handle -1", [&] { return dsc_GetDebug(-1, &value); }, DSC_EINVAL},
      // Commands without a login: null pointers are tested with the handle.
      {"set name null", [&] { return dsc_SetName(d, nullptr); }, DSC_EINVAL},
      {"set password null", [&] { return dsc_SetPassword(d, nullptr); }, DSC_EINVAL},
      {"set key null", [&] { return dsc_SetPrivateKey(d, nullptr); }, DSC_EINVAL},
      {"set name", [&] { return dsc_SetName(d, "x"); }, DSC_ENOLOGIN},
      {"set long name", [&] { return dsc_SetName(d, std::string(50, 'x').c_str()); }, DSC_ENOLOGIN},
      {"set password", [&] { return dsc_SetPassword(d, "new"); }, DSC_ENOLOGIN},
      {"set key", [&] { return dsc_SetPrivateKey(d, "key"); }, DSC_ENOLOGIN},
      {"set watchdog", [&] { return dsc_SetWatchdog(d, 1); }, DSC_ENOLOGIN},
      {"set debug", [&] { return dsc_SetDebug(d, 1); }, DSC_ENOLOGIN},
      {"set console", [&] { return dsc_SetConsole(d, 1); }, DSC_ENOLOGIN},
      {"factory default", [&] { return dsc_SetToFactoryDefault(d); }, DSC_ENOLOGIN},
      // Tests the handle only; without a connection to send on.
      {"sdk flag", [&] { return dsc_SetSDKDevFlag(d, 1); }, DSC_ENET},
      {"sdk flag handle 512", [&] { return dsc_SetSDKDevFlag(DSC_MAX_HANDLES, 1); }, DSC_EINVAL},
      {"set handle 512", [&] { return dsc_SetWatchdog(DSC_MAX_HANDLES, 1); }, DSC_EINVAL},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.result) << c.name;
  // A datagram sent by mistake needs a moment to reach the simulated device. Without the pause the
  // logs could be read as empty before it arrived, and the test would pass wrongly.
  darv::plat::SleepMs(20);
  EXPECT_TRUE(d->QueryLog().empty());
  EXPECT_EQ(d->ConnectionsOpened(), 0);
}

// The flag 0x301 goes out as its low byte 0x01, like the switches above. The factory default
// command has no payload. After it the name and the flag must be back at their defaults, while the
// device's count of resets stays at 1.
TEST(Identity, FactoryDefaultAndSdkFlag) {
  Logged d = LoggedDevice();
  ASSERT_EQ(dsc_SetName(d, "renamed"), DSC_OK);
  ASSERT_EQ(dsc_SetSDKDevFlag(d, 0x301), DSC_OK);
  EXPECT_EQ(LastConfig(*d.device), Frame(15, {0x01}));
  ASSERT_EQ(dsc_SetToFactoryDefault(d), DSC_OK);
  EXPECT_EQ(LastConfig(*d.device), Frame(23, {}));
  char name[40];
  ASSERT_EQ(dsc_GetName(d, name), DSC_OK);
  EXPECT_STREQ(name, darvsim::IdentityState().name.c_str());
  auto lock = d->LockState();
  EXPECT_EQ(d->state().identity.factoryResets, 1);
  EXPECT_EQ(d->state().identity.sdkDevFlag, 0);
}

// ---- password and private key ----

struct SecretFields {
  // The 40-byte payload is laid out as the nonce at 0 to 3, the masked secret at 4 to 19, the
  // nonce in reversed byte order at 20 to 23, and the digest at 24 to 39.
  std::uint8_t nonceLe[4];
  // The secret padded with zeros to 16 bytes, then combined by exclusive or with the MD5 of the
  // login password followed by nonceLe.
  std::uint8_t masked[16];
  std::uint8_t nonceBe[4];
  // The MD5 of the secret followed by nonceBe. In the plain form the secret and its terminator lie
  // over the start of it.
  std::uint8_t digest[16];
};

// Cuts a payload into its four fields by fixed offsets, 4 + 16 + 4 + 16 = 40 bytes. The size check
// is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
SecretFields Split(const Bytes& payload) {
  SecretFields f;
  EXPECT_EQ(payload.size(), 40u);
  std::memcpy(f.nonceLe, payload.data(), 4);
  std::memcpy(f.masked, payload.data() + 4, 16);
  std::memcpy(f.nonceBe, payload.data() + 20, 4);
  std::memcpy(f.digest, payload.data() + 24, 16);
  return f;
}

// What a secret payload must hold for `secret` masked with `login`.
void ExpectSecretPayload(const Bytes& payload, const std::string& login, const std::string& secret, bool plain) {
  SecretFields f = Split(payload);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.nonceBe[i], f.nonceLe[3 - i]) << "nonce byte " << i;
  // The mask is computed over the first copy of the nonce and the digest below over the reversed
  // copy. Exchanging the two would give different hashes, and both checks would fail.
  auto mask = Md5Of(Concat(login, f.nonceLe, 4));
  // The secret has at most 15 characters, so the zero padding leaves at least the last masked byte
  // equal to the mask. For "abc" that holds for bytes 3 to 15.
  std::uint8_t field[16] = {};
  std::memcpy(field, secret.data(), secret.size());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(f.masked[i], field[i] ^ mask[i]) << "masked byte " << i;
  auto digest = Md5Of(Concat(secret, f.nonceBe, 4));
  if (!plain) {
    EXPECT_EQ(std::memcmp(f.digest, digest.data(), 16), 0);
    return;
  }
  // In the plain form the field starts with the secret and a zero, and the rest of the digest
  // stays visible behind them. For "abc" that is 12 bytes from index 4. With 15 characters the
  // remaining length is 0 and nothing of the digest is left.
  EXPECT_EQ(std::memcmp(f.digest, secret.data(), secret.size()), 0);
  EXPECT_EQ(f.digest[secret.size()], 0);
  EXPECT_EQ(std::memcmp(f.digest + secret.size() + 1, digest.data() + secret.size() + 1, 15 - secret.size()), 0);
}

TEST(Password, PayloadForEachLength) {
  const std::string p15 = "fifteen-chars-x";
  struct Case {
    const char* name;
    std::string login;
    std::string secret;
    int result;
  } cases[] = {
      {"empty", "secret", "", DSC_OK},
      {"three", "secret", "abc", DSC_OK},
      {"fifteen", "secret", p15, DSC_OK},
      {"sixteen", "secret", p15 + "y", DSC_EINVAL},
      {"empty login password", "", "new-one", DSC_OK},
      {"fifteen-character login password", p15, "new-one", DSC_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case logs in on a fresh device, as the login password varies and the count of accepted
    // secrets must be exactly 1 at the end.
    Logged d = LoggedDevice(c.login);
    ASSERT_EQ(dsc_SetPassword(d, c.secret.c_str()), c.result);
    if (c.result != DSC_OK) {
      EXPECT_TRUE(d->ConfigLog().empty());
      continue;
    }
    Bytes frame = LastConfig(*d.device);
    // The frame is a 4-byte header, whose last byte gives the payload length of 40, followed by
    // the payload. The length does not vary with the secret, because the secret is padded.
    ASSERT_EQ(frame.size(), 44u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{17, 1, 0, 40}));
    ExpectSecretPayload(PayloadOf(frame), c.login, c.secret, false);
    if (c.secret.empty()) {
      // The field at 4 is the mask itself, the one at 24 MD5 of the nonce.
      SecretFields f = Split(PayloadOf(frame));
      auto mask = Md5Of(Concat(c.login, f.nonceLe, 4));
      EXPECT_EQ(std::memcmp(f.masked, mask.data(), 16), 0);
      auto digest = Md5Of(Bytes(f.nonceBe, f.nonceBe + 4));
      EXPECT_EQ(std::memcmp(f.digest, digest.data(), 16), 0);
    }
    auto lock = d->LockState();
    EXPECT_EQ(d->state().identity.secretsTaken, 1);
  }
}

// The device now takes the new password; the handle keeps masking with the
// one it logged in with, as the device unmasks with it.
TEST(Password, ChangeTakesEffectAndLaterSecretsUseTheLoginPassword) {
  Logged d = LoggedDevice("old-one");
  ASSERT_EQ(dsc_SetPassword(d, "new-one"), DSC_OK);
  ASSERT_EQ(dsc_SetPrivateKey(d, "key-after"), DSC_OK);
  ExpectSecretPayload(PayloadOf(LastConfig(*d.device)), "old-one", "key-after", false);
  {
    auto lock = d->LockState();
    EXPECT_EQ(d->state().identity.privateKey, "key-after");
    // No refused secret means the device could unmask the key with the old login password, even
    // though its password had already changed.
    EXPECT_EQ(d->state().identity.secretsRefused, 0);
  }
  ASSERT_EQ(dsc_Logout(d), DSC_OK);
  EXPECT_NE(dsc_Login(d, "old-one"), DSC_OK);
  EXPECT_EQ(dsc_Login(d, "new-one"), DSC_OK);
}

// The same key is sent on the same login eight times, so the nonce is the one input that can vary.
// A repeated nonce would give an identical payload.
TEST(Password, NoncesAreFreshForEveryCall) {
  Logged d = LoggedDevice();
  std::vector<Bytes> nonces;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(dsc_SetPrivateKey(d, "k"), DSC_OK);
    Bytes payload = PayloadOf(LastConfig(*d.device));
    nonces.emplace_back(payload.begin(), payload.begin() + 4);
  }
  for (std::size_t i = 0; i < nonces.size(); ++i) {
    for (std::size_t j = i + 1; j < nonces.size(); ++j) EXPECT_NE(nonces[i], nonces[j]) << i << " and " << j;
  }
}

// Each handle's password change follows its own login's form, whatever
// another handle logged in with since.
TEST(Password, PlainFormFollowsEachHandlesOwnLogin) {
  Logged plain = LoggedDevice("plain-pw", true, darvtest::kPlainLoginProduct);
  Logged digest = LoggedDevice("digest-pw");
  ASSERT_EQ(dsc_SetPassword(plain, "abc"), DSC_OK);
  ASSERT_EQ(dsc_SetPassword(digest, "abc"), DSC_OK);
  // This login falls between the two password changes on the digest handle. If the form were kept
  // in one place for the whole process, the next change on that handle would wrongly go out in the
  // plain form.
  Logged plain2 = LoggedDevice("plain-2", true, darvtest::kPlainLoginProduct);  // a plain login last
  ASSERT_EQ(dsc_SetPassword(digest, "def"), DSC_OK);
  ASSERT_EQ(dsc_SetPassword(plain2, "fifteen-chars-x"), DSC_OK);

  auto firstPlain = plain->ConfigLog();
  ASSERT_EQ(firstPlain.size(), 1u);
  ExpectSecretPayload(PayloadOf(firstPlain[0].bytes), "plain-pw", "abc", true);
  // Three characters and a zero at 24 to 27, the digest's last 12 bytes after.
  SecretFields f = Split(PayloadOf(firstPlain[0].bytes));
  EXPECT_EQ(Bytes(f.digest, f.digest + 4), (Bytes{'a', 'b', 'c', 0}));

  auto digestLog = digest->ConfigLog();
  ASSERT_EQ(digestLog.size(), 2u);
  ExpectSecretPayload(PayloadOf(digestLog[0].bytes), "digest-pw", "abc", false);
  ExpectSecretPayload(PayloadOf(digestLog[1].bytes), "digest-pw", "def", false);
  ExpectSecretPayload(PayloadOf(LastConfig(*plain2.device)), "plain-2", "fifteen-chars-x", true);

  struct Expect {
    const char* name;
    const Logged* device;
    bool plainForm;
    const char* password;
  } expects[] = {
      {"plain", &plain, true, "abc"},
      {"digest", &digest, false, "def"},
      {"plain 2", &plain2, true, "fifteen-chars-x"},
  };
  for (const Expect& e : expects) {
    ASSERT_EQ(dsc_Logout(*e.device), DSC_OK);
    // Logging in with the new password proves that the device decoded the payload correctly. The
    // digest device was changed twice, so it must take "def" and no longer "abc".
    EXPECT_EQ(dsc_Login(*e.device, e.password), DSC_OK) << e.name;
    auto lock = (*e.device)->LockState();
    EXPECT_EQ((*e.device)->state().identity.lastSecretPlain, e.plainForm) << e.name;
  }
}

// The key may have 14 characters, one fewer than a password. A login in the plain form changes how
// a password is sent but not a key, so the last case must still carry the full digest.
TEST(PrivateKey, LengthAndAlwaysTheDigest) {
  const std::string k14 = "fourteen-chars";
  struct Case {
    const char* name;
    std::uint32_t product;
    std::string key;
    int result;
  } cases[] = {
      {"empty", 0x00011234, "", DSC_OK},
      {"fourteen", 0x00011234, k14, DSC_OK},
      {"fifteen", 0x00011234, k14 + "x", DSC_EINVAL},
      {"plain-form login, still the digest", darvtest::kPlainLoginProduct, "abc", DSC_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Logged d = LoggedDevice("secret", true, c.product);
    ASSERT_EQ(dsc_SetPrivateKey(d, c.key.c_str()), c.result);
    if (c.result != DSC_OK) {
      EXPECT_TRUE(d->ConfigLog().empty());
      continue;
    }
    Bytes frame = LastConfig(*d.device);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{10, 1, 0, 40}));
    ExpectSecretPayload(PayloadOf(frame), "secret", c.key, false);
    auto lock = d->LockState();
    EXPECT_EQ(d->state().identity.privateKey, c.key);
    EXPECT_FALSE(d->state().identity.lastSecretPlain);
  }
}

// ---- network status table ----

NetstatEntry Expected(const darvsim::NetstatRow& row) {
  NetstatEntry e;
  // Only the first 15 bytes come from the device's row. The last byte of the 16-byte entry must be
  // zero whatever was sent, so it is set separately.
  std::memcpy(&e, row.data(), 15);
  e.byte15 = 0;
  return e;
}

// The entries are compared as raw memory, so byte15 counts as much as the named fields.
bool SameEntry(const NetstatEntry& a, const NetstatEntry& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool Zero(const NetstatEntry& e) {
  NetstatEntry z;
  std::memset(&z, 0, sizeof z);
  return SameEntry(e, z);
}

// The count returned is the smallest of three numbers: the count field in the reply, the entries
// that arrived, and the caller's maximum. A field of 9 with two entries gives 2, a field of 1 with
// three entries gives 1, and ten entries for a maximum of 4 give 4.
TEST(Netstat, CountIsCappedAndTheTailZeroed) {
  Logged d = LoggedDevice("secret", false);
  struct Case {
    const char* name;
    std::size_t rows;
    bool ignoresMax;
    int countField;  // -1: the real count
    int max;
    int count;
  } cases[] = {
      {"ten sent for four", 10, true, -1, 4, 4},
      {"two of four", 2, false, -1, 4, 2},
      {"none", 0, false, -1, 4, 0},
      {"count says 9, two arrived", 2, true, 9, 8, 2},
      {"count says 1, three arrived", 3, true, 1, 8, 1},
      {"one of one", 1, false, -1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<darvsim::NetstatRow> rows = darvsim::NetstatRows(c.rows);
    {
      auto lock = d->LockState();
      auto& s = d->state().identity;
      s.netstat = rows;
      s.netstatIgnoresMax = c.ignoresMax;
      s.netstatCount = c.countField;
    }
    d->ClearLogs();
    // One entry more than the maximum is allocated, so writing past the caller's array shows up in
    // the guard check below.
    Guarded out((static_cast<std::size_t>(c.max) + 1) * sizeof(NetstatEntry));
    NetstatEntry* entries = out.as<NetstatEntry>();
    int count = -1;
    ASSERT_EQ(dsc_GetNetstat(d, c.max, &count, entries), DSC_OK);
    EXPECT_EQ(count, c.count);
    for (int i = 0; i < c.count; ++i) EXPECT_TRUE(SameEntry(entries[i], Expected(rows[i]))) << "entry " << i;
    // The rest of the array up to the maximum must be cleared, so a caller that ignores the count
    // finds zeros there.
    for (int i = c.count; i < c.max; ++i) EXPECT_TRUE(Zero(entries[i])) << "entry " << i;
    EXPECT_TRUE(out.UntouchedFrom(static_cast<std::size_t>(c.max) * sizeof(NetstatEntry)));
    Bytes q = LastQuery(*d.device);
    ASSERT_EQ(q.size(), 22u);
    EXPECT_EQ(q[0], 20);
    EXPECT_EQ(q[20], c.max >> 8);  // big-endian
    EXPECT_EQ(q[21], c.max & 0xFF);
  }
}

// 256 entries fill a reply of 4120 bytes, which the transport keeps whole.
TEST(Netstat, FullTableInOneReply) {
  Logged d = LoggedDevice("secret", false);
  std::vector<darvsim::NetstatRow> rows = darvsim::NetstatRows(256);
  {
    auto lock = d->LockState();
    d->state().identity.netstat = rows;
  }
  std::vector<NetstatEntry> entries(256);
  int count = 0;
  ASSERT_EQ(dsc_GetNetstat(d, 256, &count, entries.data()), DSC_OK);
  ASSERT_EQ(count, 256);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(SameEntry(entries[i], Expected(rows[i]))) << "entry " << i;
  Bytes q = LastQuery(*d.device);
  // 256 is 0x0100, so the high byte 1 comes first and the low byte 0 second. The largest maximum
  // is also the one that needs both bytes.
  EXPECT_EQ(q[20], 1);
  EXPECT_EQ(q[21], 0);
}

TEST(Netstat, ReplyWithoutItsCountIsRefused) {
  Logged d = LoggedDevice("secret", false);
  // The count takes two bytes and this payload has one, so the reply must be refused before the
  // count or any entry is written.
  ReplyWith(*d.device, 20, QueryReply(20, {0x05}));
  Guarded out(4 * sizeof(NetstatEntry));
  int count = -7;
  EXPECT_EQ(dsc_GetNetstat(d, 4, &count, out.as<NetstatEntry>()), DSC_EFAIL);
  EXPECT_EQ(count, -7);
  EXPECT_TRUE(out.UntouchedFrom(0));
}

// One page query as the device received it: how many entries were still wanted and at which table
// index the page should start.
struct PageRequest {
  int wanted;
  int start;
};

// Collects the page queries from the device's log in the order they arrived. A logged query of
// another length fails the test, but it is skipped so that the bytes below can be read.
std::vector<PageRequest> PageRequests(const darvsim::Device& device) {
  std::vector<PageRequest> out;
  for (const auto& r : device.QueryLog()) {
    EXPECT_EQ(r.bytes.size(), 24u);
    if (r.bytes.size() < 24 || r.bytes[0] != 29) continue;
    // The two fields differ in byte order. The wanted count has its high byte first and the start
    // index its low byte first, so 256 is sent as 1, 0 and a start of 100 as 100, 0.
    out.push_back({r.bytes[20] << 8 | r.bytes[21], r.bytes[22] | r.bytes[23] << 8});
  }
  return out;
}

// Each request asks for what is still missing, starting after the last row received. With 256
// wanted and pages of 100, the next requests are 156 from 100 and 56 from 200. A table of 150 rows
// ends the call after the second page although 106 entries were asked for, and no further request
// may follow.
TEST(NetstatPaged, PagesFollowTheCursor) {
  Logged d = LoggedDevice("secret", false);
  struct Case {
    const char* name;
    std::size_t rows;
    std::size_t pageSize;
    int max;
    int count;
    std::vector<std::pair<int, int>> requests;  // wanted, start
  } cases[] = {
      {"three pages of 100, 100, 56", 256, 100, 256, 256, {{256, 0}, {156, 100}, {56, 200}}},
      {"table shorter than max", 150, 100, 256, 150, {{256, 0}, {156, 100}}},
      {"max reached before the table ends", 300, 100, 120, 120, {{120, 0}, {20, 100}}},
      {"one page", 5, 100, 10, 5, {{10, 0}}},
      {"empty table", 0, 100, 10, 0, {{10, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<darvsim::NetstatRow> rows = darvsim::NetstatRows(c.rows);
    {
      auto lock = d->LockState();
      d->state().identity.netstat = rows;
      d->state().identity.netstatPageSize = c.pageSize;
    }
    d->ClearLogs();
    Guarded out(static_cast<std::size_t>(c.max) * sizeof(NetstatEntry));
    NetstatEntry* entries = out.as<NetstatEntry>();
    int count = -1;
    ASSERT_EQ(dsc_GetNetstat_ex(d, c.max, &count, entries), DSC_OK);
    EXPECT_EQ(count, c.count);
    for (int i = 0; i < c.count; ++i) ASSERT_TRUE(SameEntry(entries[i], Expected(rows[i]))) << "entry " << i;
    for (int i = c.count; i < c.max; ++i) ASSERT_TRUE(Zero(entries[i])) << "entry " << i;
    std::vector<PageRequest> sent = PageRequests(*d.device);
    ASSERT_EQ(sent.size(), c.requests.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].wanted, c.requests[i].first) << "request " << i;
      EXPECT_EQ(sent[i].start, c.requests[i].second) << "request " << i;
    }
  }
}

// A device that keeps answering empty pages with a non-zero cursor is
// asked DSC_NETSTAT_PAGE_LIMIT times, then the call ends with what came.
TEST(NetstatPaged, EmptyPagesEndAtThePageLimit) {
  Logged d = LoggedDevice("secret", false);
  ReplyWith(*d.device, 29, QueryReply(29, {0, 0, 5, 0}));  // no entries, cursor 5
  NetstatEntry entries[8];
  int count = -1;
  ASSERT_EQ(dsc_GetNetstat_ex(d, 8, &count, entries), DSC_OK);
  EXPECT_EQ(count, 0);
  std::vector<PageRequest> sent = PageRequests(*d.device);
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(DSC_NETSTAT_PAGE_LIMIT));
  EXPECT_EQ(sent[0].start, 0);
  // The next page starts one past the cursor the device returned, so cursor 5 leads to start 6.
  EXPECT_EQ(sent[1].start, 6);
  // Nothing arrived, so the last request still asks for all 8 entries. Reaching the page limit
  // counts as success with a count of 0 and not as an error.
  EXPECT_EQ(sent.back().wanted, 8);
}

// A failed page ends the call with its code: count unwritten, the entries
// of the earlier pages stay.
TEST(NetstatPaged, FailedPageEndsTheCall) {
  Logged d = LoggedDevice("secret", false);
  std::vector<darvsim::NetstatRow> rows = darvsim::NetstatRows(20);
  struct Case {
    const char* name;
    bool shortPage;
    int result;
  } cases[] = {{"silent", false, DSC_ETIMEOUT}, {"short", true, DSC_EFAIL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto lock = d->LockState();
      auto& s = d->state().identity;
      s.netstat = rows;
      s.netstatPageSize = 10;
      // The device is shared by both cases, so its count of pages served has to go back to 0.
      // Otherwise the second case would meet the fault before its first good page.
      s.netstatPagesServed = 0;
      s.netstatPagesBeforeFault = 1;
      s.netstatFaultShort = c.shortPage;
    }
    NetstatEntry entries[20];
    int count = -1;
    EXPECT_EQ(dsc_GetNetstat_ex(d, 20, &count, entries), c.result);
    EXPECT_EQ(count, -1);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(SameEntry(entries[i], Expected(rows[i]))) << "entry " << i;
    // The array is not initialised by the test, so these zeros come from the library. It clears
    // the entries even in a call that ends in failure.
    for (int i = 10; i < 20; ++i) EXPECT_TRUE(Zero(entries[i])) << "entry " << i;
  }
}

}  // namespace
