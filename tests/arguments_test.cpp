// Bad caller input, over every export, in one table keyed by export: handles
// -1, 512 and one detached; a configuration call without a login; null
// pointers, ports, indexes, counts and lengths out of range, addresses and
// modes refused by value, texts too long for their field, files that cannot
// be opened or are no image. Each gets its documented code, with and
// without a login where the order of the checks matters; the device sees
// no traffic at all (no datagram, no frame, no connection), the caller's
// outputs keep their bytes, and the login survives every refusal. The area
// suites keep what is particular to their arguments (values accepted at the
// bounds and how they are sent).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fixture.h"

namespace {

// Sorts the exports by the order in which they test their arguments. The main test uses it to pick
// the handle for the bad calls and to decide what a call without a login must answer. An export
// filed under the wrong kind is tested against the wrong codes.
enum class Frame {
  // Bad arguments for these run on the handle that never logged in. Getting the argument's own
  // code there, and not the one for a missing login, shows that a query asks for no login.
  kQuery,           // handle, pointers, own ranges: -5
  // These get the most checks: valid arguments without a login, bad arguments without a login, and
  // the same bad arguments again after one. Only the last round pins down the exact code of each
  // bad argument.
  kCommand,         // also -12 without a login, before its own ranges
  // Without a login these fail with DSC_ENET where a kCommand call answers DSC_ENOLOGIN. Their bad
  // arguments are tried on the logged-in handle only.
  kCommandNoLogin,  // tests no login: -3 without one, nothing sent
  // The main test adds no login check for these, and their bad arguments run on the logged-in
  // handle. dsc_Login belongs here, as it cannot require the login that it makes.
  kSlot,            // only touches the handle's slot
};

// Without a login a command tests the login first, except where a case says
// otherwise (the pointers and lengths a few commands test in the frame's
// first step); kLoginOrOwn accepts either.
constexpr int kLoginOrOwn = 1000;

struct Case {
  std::string what;
  std::function<int(int handle)> call;
  int expected = DSC_EINVAL;  // the bank transfers answer exchange statuses
  int withoutLogin = kLoginOrOwn;
};

struct Export {
  const char* name;
  Frame frame;
  std::function<int(int handle)> valid;  // arguments that would be sent
  std::vector<Case> bad;                 // each refused with -5 on a ready handle
  bool zeroesOutput = false;             // stores 0 in its output first, as documented
};

// Outputs and inputs big enough for any call below; the outputs hold
// kUnwritten until a call writes them.
constexpr std::uint8_t kUnwritten = 0xA5;
// Outputs and inputs big enough for any call below.
alignas(8) std::uint8_t g_out[16384];
// At file scope, so the lambda that passes its address needs no capture and the pointer stays good
// after the table has been built.
APConfigBankRecord g_bank;
// Lends the shared buffer as any output type. Every call gets the same bytes, so a call with two
// outputs has to move one of them: dsc_GetTimeZone takes Out<int>() and Out<int>() + 1.
// dsc_RecvLog puts its total 100 words in, at byte 400, well clear of the 64 bytes of text. The
// contents carry over from call to call and no test reads them.
template <typename T>
T* Out() {
  // Checked at compile time for each type used: 16384 / 16 allows elements of up to 1024 bytes.
  // Sixteen matches the highest port number the table uses for most per-port calls. Where a larger
  // count is asked for, as with 257 netstat entries, the call must be refused before it writes.
  static_assert(sizeof(T) * 16 <= sizeof g_out, "room for 16");
  // The buffer's 8-byte alignment is what makes this cast fit for records with members of up to 8
  // bytes.
  return reinterpret_cast<T*>(g_out);
}
// The input counterpart of `Out`: a constant, all-zero record of the wanted type, for calls where
// only the pointer or another argument matters.
template <typename T>
const T* In() {
  // There is one object for each type and it lives until the program ends, so lambdas may hand out
  // its address at any time. Being zeroed, its texts are empty and so cannot be what a call
  // objects to.
  static T value{};
  return &value;
}

const std::string k15(15, 'p'), k16(16, 'p'), k39(39, 't'), k40(40, 't'), k50(50, 't'), k14(14, 'k');

// A network call's selector cases: below 0, between 64 and 255, past 255
// and past 16 bits (and 0 when the range starts at `lowest` 1), then `more`.
std::vector<Case> Indexes(int (*call)(int handle, int index), std::vector<Case> more = {}, int lowest = 0) {
  std::vector<int> refused = {-1, 65, 254, 256, 0x10000 + 1};
  if (lowest > 0) refused.push_back(0);
  std::vector<Case> cases;
  for (int index : refused)
    cases.push_back({"index " + std::to_string(index), [call, index](int h) { return call(h, index); }});
  cases.insert(cases.end(), more.begin(), more.end());
  return cases;
}

// Builds a location record without a single zero byte, so that whichever text is looked at has no
// end inside its field. dsc_SetIPLocation has to refuse it with DSC_EINVAL; the all-zero record
// from `In` is its good counterpart.
IpLocationRecord LongLocation() {
  IpLocationRecord r;
  std::memset(&r, 'x', sizeof r);  // a text that fills its field with no terminator
  return r;
}

// Not there at all, and there but no firmware image.
constexpr const char* kMissingFile = "darv-arguments-missing.bin";
// A relative name, like the missing file's, so it is created in the working directory of the test
// run. The fixture writes it before each test and removes it afterwards. It can be opened, which
// takes a call past DSC_EFILE and on to the check of the contents.
constexpr const char* kNotAnImage = "darv-arguments-not-an-image.bin";

std::vector<Export> Exports() {
  DSINFO record{};
  static const std::uint8_t bytes[16] = {};
  static const ImageNameCheck nameCheck{};
  static IpLocationRecord longLocation = LongLocation();
  static const int lines[8] = {};
  return {
      // Library set-up.
      {"dsc_Detach", Frame::kSlot, [](int h) { return dsc_Detach(h); }, {}},
      {"dsc_UpdateDSINFO",
       Frame::kSlot,
       [=](int h) { return dsc_UpdateDSINFO(h, &record); },
       {{"null record", [](int h) { return dsc_UpdateDSINFO(h, nullptr); }}}},
      {"dsc_LibSetTimeout", Frame::kSlot, [](int h) { return dsc_LibSetTimeout(h, 100, 1); }, {}},
      {"dsc_LibSetProc", Frame::kSlot, [](int h) { return dsc_LibSetProc(h, nullptr, 0); }, {}},
      {"dsc_LibSetUpgTimeout", Frame::kSlot, [](int h) { return dsc_LibSetUpgTimeout(h, 1000); }, {}},
      // Query transport, record, login.
      {"dsc_Locate", Frame::kQuery, [](int h) { return dsc_Locate(h, 1); }, {}},
      {"dsc_GetDSINFO",
       Frame::kQuery,
       [](int h) { return dsc_GetDSINFO(h, Out<DSINFO>()); },
       {{"null record", [](int h) { return dsc_GetDSINFO(h, nullptr); }}}},
      {"dsc_Login",
       Frame::kSlot,
       [](int h) { return dsc_Login(h, "pw"); },
       {{"null password", [](int h) { return dsc_Login(h, nullptr); }},
        {"16 characters", [](int h) { return dsc_Login(h, k16.c_str()); }},
        {"32 characters", [](int h) { return dsc_Login(h, "a much longer password than that"); }}}},
      {"dsc_Logout", Frame::kSlot, [](int h) { return dsc_Logout(h); }, {}},
      {"dsc_SaveAndRestart", Frame::kCommand, [](int h) { return dsc_SaveAndRestart(h); }, {}},
      {"dsc_Restart", Frame::kCommand, [](int h) { return dsc_Restart(h); }, {}},
      // Transfers. A file that cannot be opened, or an image of the wrong
      // form, is refused before anything is sent.
      {"dsc_Upgrade",
       Frame::kCommand,
       [](int h) { return dsc_Upgrade(h, kMissingFile); },
       {{"null path", [](int h) { return dsc_Upgrade(h, nullptr); }},
        {"missing file", [](int h) { return dsc_Upgrade(h, kMissingFile); }, DSC_EFILE},
        {"a directory", [](int h) { return dsc_Upgrade(h, "."); }, DSC_EFILE}}},
      {"dsc_UpgradeKernel",
       Frame::kCommand,
       [](int h) { return dsc_UpgradeKernel(h, kMissingFile); },
       {{"null path", [](int h) { return dsc_UpgradeKernel(h, nullptr); }},
        {"missing file", [](int h) { return dsc_UpgradeKernel(h, kMissingFile); }, DSC_EFILE}}},
      {"dsc_UpgradeAP",
       Frame::kCommand,
       [](int h) { return dsc_UpgradeAP(h, kMissingFile); },
       {{"null path", [](int h) { return dsc_UpgradeAP(h, nullptr); }},
        {"missing file", [](int h) { return dsc_UpgradeAP(h, kMissingFile); }, DSC_EFILE}}},
      {"dsc_UpgradeFile",
       Frame::kCommand,
       [](int h) { return dsc_UpgradeFile(h, kMissingFile); },
       {{"null path", [](int h) { return dsc_UpgradeFile(h, nullptr); }},
        {"missing file", [](int h) { return dsc_UpgradeFile(h, kMissingFile); }, DSC_EFILE}}},
      {"dsc_UpgradeAPKernel",
       Frame::kCommand,
       [](int h) { return dsc_UpgradeAPKernel(h, kNotAnImage); },
       {{"null path", [](int h) { return dsc_UpgradeAPKernel(h, nullptr); }},
        {"missing file", [](int h) { return dsc_UpgradeAPKernel(h, kMissingFile); }, DSC_EFILE},
        {"not an image", [](int h) { return dsc_UpgradeAPKernel(h, kNotAnImage); }, DSC_EDEV252}}},
      {"dsc_Upgrade_WebKernel",
       Frame::kCommand,
       [](int h) { return dsc_Upgrade_WebKernel(h, kNotAnImage, &nameCheck); },
       {{"null path", [](int h) { return dsc_Upgrade_WebKernel(h, nullptr, nullptr); }},
        {"not an image", [](int h) { return dsc_Upgrade_WebKernel(h, kNotAnImage, nullptr); }, DSC_EDEV252},
        {"missing file", [](int h) { return dsc_Upgrade_WebKernel(h, kMissingFile, nullptr); }, DSC_EFILE}}},
      {"dsc_SetChangeFirmware",
       Frame::kCommand,
       [](int h) { return dsc_SetChangeFirmware(h, darvtest::Ip("192.0.2.1"), 0, 0, darvtest::Ip("192.0.2.2"), 1); },
       {{"mode 3",
         [](int h) { return dsc_SetChangeFirmware(h, darvtest::Ip("192.0.2.1"), 0, 0, darvtest::Ip("192.0.2.2"), 3); }},
        {"first address 0.x",
         [](int h) { return dsc_SetChangeFirmware(h, 0x00000000u, 0, 0, darvtest::Ip("192.0.2.2"), 1); }},
        {"first .0",
         [](int h) {
           return dsc_SetChangeFirmware(h, darvtest::Ip("192.168.1.0"), 0, 0, darvtest::Ip("192.168.1.10"), 1);
         }},
        {"first .255",
         [](int h) {
           return dsc_SetChangeFirmware(h, darvtest::Ip("192.168.1.255"), 0, 0, darvtest::Ip("192.168.1.10"), 1);
         }},
        {"second .0",
         [](int h) {
           return dsc_SetChangeFirmware(h, darvtest::Ip("192.168.1.10"), 0, 0, darvtest::Ip("192.168.1.0"), 2);
         }},
        {"second .255",
         [](int h) {
           return dsc_SetChangeFirmware(h, darvtest::Ip("192.168.1.10"), 0, 0, darvtest::Ip("192.168.1.255"), 2);
         }},
        {"mode 0",
         [](int h) {
           return dsc_SetChangeFirmware(h, darvtest::Ip("192.168.1.10"), 0, 0, darvtest::Ip("192.168.1.10"), 0);
         }},
        {"mode 0x200",
         [](int h) {
           return dsc_SetChangeFirmware(h, darvtest::Ip("192.168.1.10"), 0, 0, darvtest::Ip("192.168.1.10"), 0x200);
         }},
        {"first .0 and mode 3",
         [](int h) {
           return dsc_SetChangeFirmware(h, darvtest::Ip("192.168.1.0"), 0, 0, darvtest::Ip("192.168.1.10"), 3);
         },
         DSC_EINVAL, DSC_ENOLOGIN}}},
      {"dsc_UpgradeAPConfig",
       Frame::kCommand,
       [](int h) { return dsc_UpgradeAPConfig(h, bytes, 16); },
       {{"null data", [](int h) { return dsc_UpgradeAPConfig(h, nullptr, 16); }},
        {"length 0", [](int h) { return dsc_UpgradeAPConfig(h, bytes, 0); }, DSC_EINVAL, DSC_EINVAL},
        {"length -1", [](int h) { return dsc_UpgradeAPConfig(h, bytes, -1); }}}},
      {"dsc_UpgradeAPConfig_NoErase",
       Frame::kCommand,
       [](int h) { return dsc_UpgradeAPConfig_NoErase(h, bytes, 16); },
       {{"null data", [](int h) { return dsc_UpgradeAPConfig_NoErase(h, nullptr, 16); }},
        {"length 0", [](int h) { return dsc_UpgradeAPConfig_NoErase(h, bytes, 0); }},
        {"length -1", [](int h) { return dsc_UpgradeAPConfig_NoErase(h, bytes, -1); }}}},
      {"dsc_UpgradeAPConfig_Bank",
       Frame::kCommand,
       [](int h) { return dsc_UpgradeAPConfig_Bank(h, 16, 1, bytes); },
       {{"null data", [](int h) { return dsc_UpgradeAPConfig_Bank(h, 16, 1, nullptr); }},
        {"length 0", [](int h) { return dsc_UpgradeAPConfig_Bank(h, 0, 1, bytes); }, 0},
        {"length 32769", [](int h) { return dsc_UpgradeAPConfig_Bank(h, 32769, 1, bytes); }, 0}}},
      {"dsc_UpgradeAPConfigBank",
       Frame::kCommand,
       [](int h) { return dsc_UpgradeAPConfigBank(h, 1, bytes, 16); },
       {{"null data", [](int h) { return dsc_UpgradeAPConfigBank(h, 1, nullptr, 16); }},
        {"length 32769", [](int h) { return dsc_UpgradeAPConfigBank(h, 1, bytes, 32769); }, -14},
        {"length -1", [](int h) { return dsc_UpgradeAPConfigBank(h, 1, bytes, -1); }, -14},
        {"null data, too long", [](int h) { return dsc_UpgradeAPConfigBank(h, 1, nullptr, 40000); }},
        {"length 40000", [](int h) { return dsc_UpgradeAPConfigBank(h, 1, bytes, 40000); }, -14, DSC_ENOLOGIN}}},
      {"dsc_RecvAPConfig_Bank",
       Frame::kCommand,
       [](int h) { return dsc_RecvAPConfig_Bank(h, 1, 2, 3, &g_bank); },
       {{"null record", [](int h) { return dsc_RecvAPConfig_Bank(h, 1, 2, 3, nullptr); }, DSC_EINVAL, DSC_EINVAL}}},
      {"dsc_RecvAPConfigBank",
       Frame::kCommand,
       [](int h) { return dsc_RecvAPConfigBank(h, 1, 0, Out<char>(), 16); },
       {{"null buffer", [](int h) { return dsc_RecvAPConfigBank(h, 1, 0, nullptr, 16); }},
        {"past the bank", [](int h) { return dsc_RecvAPConfigBank(h, 1, 32760, Out<char>(), 16); }, -14}}},
      {"dsc_Erase_APConfig_Bank", Frame::kCommand, [](int h) { return dsc_Erase_APConfig_Bank(h, 1); }, {}},
      {"dsc_RecvLog",
       Frame::kCommand,
       [](int h) { return dsc_RecvLog(h, Out<char>(), 64, Out<std::uint32_t>() + 100); },
       {{"null buffer", [](int h) { return dsc_RecvLog(h, nullptr, 64, Out<std::uint32_t>()); }},
        {"capacity 0", [](int h) { return dsc_RecvLog(h, Out<char>(), 0, Out<std::uint32_t>() + 100); }, DSC_EINVAL,
         DSC_EINVAL},
        {"null total", [](int h) { return dsc_RecvLog(h, Out<char>(), 64, nullptr); }},
        {"capacity -8", [](int h) { return dsc_RecvLog(h, Out<char>(), -8, Out<std::uint32_t>() + 100); }}}},
      {"dsc_RecvAPConfig",
       Frame::kCommand,
       [](int h) { return dsc_RecvAPConfig(h, Out<char>(), 64); },
       {{"null buffer", [](int h) { return dsc_RecvAPConfig(h, nullptr, 64); }},
        {"capacity -1", [](int h) { return dsc_RecvAPConfig(h, Out<char>(), -1); }},
        {"capacity 0", [](int h) { return dsc_RecvAPConfig(h, Out<char>(), 0); }, DSC_EINVAL, DSC_EINVAL}}},
      {"dsc_RunOrStopUserAp", Frame::kCommand, [](int h) { return dsc_RunOrStopUserAp(h, 1); }, {}},
      {"dsc_ClearUserAP", Frame::kCommand, [](int h) { return dsc_ClearUserAP(h); }, {}},
      // Identity and system status.
      {"dsc_GetName",
       Frame::kQuery,
       [](int h) { return dsc_GetName(h, Out<char>()); },
       {{"null name", [](int h) { return dsc_GetName(h, nullptr); }}}},
      {"dsc_GetFsInfo",
       Frame::kQuery,
       [](int h) { return dsc_GetFsInfo(h, Out<FsInfoRecord>()); },
       {{"null", [](int h) { return dsc_GetFsInfo(h, nullptr); }}}},
      {"dsc_GetWatchdog",
       Frame::kQuery,
       [](int h) { return dsc_GetWatchdog(h, Out<int>()); },
       {{"null", [](int h) { return dsc_GetWatchdog(h, nullptr); }}}},
      {"dsc_GetDebug",
       Frame::kQuery,
       [](int h) { return dsc_GetDebug(h, Out<int>()); },
       {{"null", [](int h) { return dsc_GetDebug(h, nullptr); }}}},
      {"dsc_GetNetstat",
       Frame::kQuery,
       [](int h) { return dsc_GetNetstat(h, 4, Out<int>(), Out<NetstatEntry>()); },
       {{"max 0", [](int h) { return dsc_GetNetstat(h, 0, Out<int>(), Out<NetstatEntry>()); }},
        {"max 257", [](int h) { return dsc_GetNetstat(h, 257, Out<int>(), Out<NetstatEntry>()); }},
        {"null count", [](int h) { return dsc_GetNetstat(h, 4, nullptr, Out<NetstatEntry>()); }},
        {"null entries", [](int h) { return dsc_GetNetstat(h, 4, Out<int>(), nullptr); }}}},
      {"dsc_GetNetstat_ex",
       Frame::kQuery,
       [](int h) { return dsc_GetNetstat_ex(h, 4, Out<int>(), Out<NetstatEntry>()); },
       {{"max 0", [](int h) { return dsc_GetNetstat_ex(h, 0, Out<int>(), Out<NetstatEntry>()); }},
        {"max -1", [](int h) { return dsc_GetNetstat_ex(h, -1, Out<int>(), Out<NetstatEntry>()); }},
        {"null entries", [](int h) { return dsc_GetNetstat_ex(h, 4, Out<int>(), nullptr); }},
        {"max 300", [](int h) { return dsc_GetNetstat_ex(h, 300, Out<int>(), Out<NetstatEntry>()); }}}},
      {"dsc_GetAPInfo",
       Frame::kQuery,
       [](int h) { return dsc_GetAPInfo(h, Out<ApInfoRecord>()); },
       {{"null", [](int h) { return dsc_GetAPInfo(h, nullptr); }}}},
      {"dsc_GetKernelInfo",
       Frame::kQuery,
       [](int h) { return dsc_GetKernelInfo(h, Out<KernelInfoRecord>()); },
       {{"null", [](int h) { return dsc_GetKernelInfo(h, nullptr); }}}},
      {"dsc_GetAPStatus",
       Frame::kQuery,
       [](int h) { return dsc_GetAPStatus(h, Out<int>()); },
       {{"null", [](int h) { return dsc_GetAPStatus(h, nullptr); }}}},
      {"dsc_GetEnvironmentMode",
       Frame::kQuery,
       [](int h) { return dsc_GetEnvironmentMode(h, Out<int>()); },
       {{"null", [](int h) { return dsc_GetEnvironmentMode(h, nullptr); }}}},
      {"dsc_GetConsole",
       Frame::kQuery,
       [](int h) { return dsc_GetConsole(h, Out<int>()); },
       {{"null", [](int h) { return dsc_GetConsole(h, nullptr); }}}},
      {"dsc_SetName",
       Frame::kCommand,
       [](int h) { return dsc_SetName(h, "name"); },
       {{"null", [](int h) { return dsc_SetName(h, nullptr); }, DSC_EINVAL, DSC_EINVAL},
        {"40 characters", [](int h) { return dsc_SetName(h, k40.c_str()); }},
        {"50 characters", [](int h) { return dsc_SetName(h, k50.c_str()); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      {"dsc_SetPassword",
       Frame::kCommand,
       [](int h) { return dsc_SetPassword(h, k15.c_str()); },
       {{"null", [](int h) { return dsc_SetPassword(h, nullptr); }, DSC_EINVAL, DSC_EINVAL},
        {"16 characters", [](int h) { return dsc_SetPassword(h, k16.c_str()); }}}},
      {"dsc_SetPrivateKey",
       Frame::kCommand,
       [](int h) { return dsc_SetPrivateKey(h, k14.c_str()); },
       {{"null", [](int h) { return dsc_SetPrivateKey(h, nullptr); }, DSC_EINVAL, DSC_EINVAL},
        {"15 characters", [](int h) { return dsc_SetPrivateKey(h, k15.c_str()); }}}},
      {"dsc_SetWatchdog", Frame::kCommand, [](int h) { return dsc_SetWatchdog(h, 1); }, {}},
      {"dsc_SetDebug", Frame::kCommand, [](int h) { return dsc_SetDebug(h, 1); }, {}},
      {"dsc_SetConsole", Frame::kCommand, [](int h) { return dsc_SetConsole(h, 1); }, {}},
      {"dsc_SetSDKDevFlag", Frame::kCommandNoLogin, [](int h) { return dsc_SetSDKDevFlag(h, 1); }, {}},
      {"dsc_SetToFactoryDefault", Frame::kCommand, [](int h) { return dsc_SetToFactoryDefault(h); }, {}},
      // Time.
      {"dsc_GetTime",
       Frame::kQuery,
       [](int h) { return dsc_GetTime(h, Out<TimeRecord>()); },
       {{"null", [](int h) { return dsc_GetTime(h, nullptr); }}}},
      {"dsc_GetWinTime",
       Frame::kQuery,
       [](int h) { return dsc_GetWinTime(h, Out<DARV_SYSTEMTIME>()); },
       {{"null", [](int h) { return dsc_GetWinTime(h, nullptr); }}}},
      {"dsc_GetTimeServer",
       Frame::kQuery,
       [](int h) { return dsc_GetTimeServer(h, Out<char>()); },
       {{"null", [](int h) { return dsc_GetTimeServer(h, nullptr); }}}},
      {"dsc_GetTimeZone",
       Frame::kQuery,
       [](int h) { return dsc_GetTimeZone(h, Out<int>(), Out<int>() + 1); },
       {{"null offset", [](int h) { return dsc_GetTimeZone(h, nullptr, Out<int>()); }},
        {"null index", [](int h) { return dsc_GetTimeZone(h, Out<int>(), nullptr); }}}},
      {"dsc_Get_TimeZone_Index",
       Frame::kQuery,
       [](int h) { return dsc_Get_TimeZone_Index(h, Out<int>()); },
       {{"null", [](int h) { return dsc_Get_TimeZone_Index(h, nullptr); }}},
       true},
      {"dsc_SetTime",
       Frame::kCommand,
       [](int h) { return dsc_SetTime(h, In<TimeRecord>()); },
       {{"null", [](int h) { return dsc_SetTime(h, nullptr); }, DSC_EINVAL, DSC_EINVAL}}},
      {"dsc_SetWinTime",
       Frame::kCommand,
       [](int h) { return dsc_SetWinTime(h, In<DARV_SYSTEMTIME>()); },
       {{"null", [](int h) { return dsc_SetWinTime(h, nullptr); }}}},
      {"dsc_SetTimeServer",
       Frame::kCommand,
       [](int h) { return dsc_SetTimeServer(h, k39.c_str()); },
       {{"null", [](int h) { return dsc_SetTimeServer(h, nullptr); }},
        {"40 characters", [](int h) { return dsc_SetTimeServer(h, k40.c_str()); }}}},
      {"dsc_SetTimeZone", Frame::kCommand, [](int h) { return dsc_SetTimeZone(h, 3600, 1); }, {}},
      {"dsc_Set_TimeZone_Index",
       Frame::kCommand,
       [](int h) { return dsc_Set_TimeZone_Index(h, 69); },
       {{"index -1", [](int h) { return dsc_Set_TimeZone_Index(h, -1); }},
        {"index 70", [](int h) { return dsc_Set_TimeZone_Index(h, DSC_TIME_ZONES); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      // Network.
      {"dsc_GetIP", Frame::kQuery, [](int h) { return dsc_GetIP(h, 255, Out<std::uint32_t>()); },
       Indexes([](int h, int i) { return dsc_GetIP(h, i, Out<std::uint32_t>()); },
               {{"null", [](int h) { return dsc_GetIP(h, 0, nullptr); }}})},
      {"dsc_GetNetmask", Frame::kQuery, [](int h) { return dsc_GetNetmask(h, 64, Out<std::uint32_t>()); },
       Indexes([](int h, int i) { return dsc_GetNetmask(h, i, Out<std::uint32_t>()); },
               {{"null", [](int h) { return dsc_GetNetmask(h, 0, nullptr); }}})},
      {"dsc_GetGateway", Frame::kQuery, [](int h) { return dsc_GetGateway(h, 0, Out<std::uint32_t>()); },
       Indexes([](int h, int i) { return dsc_GetGateway(h, i, Out<std::uint32_t>()); },
               {{"null", [](int h) { return dsc_GetGateway(h, 0, nullptr); }}})},
      {"dsc_GetIPConfig", Frame::kQuery, [](int h) { return dsc_GetIPConfig(h, 0, Out<int>()); },
       Indexes([](int h, int i) { return dsc_GetIPConfig(h, i, Out<int>()); },
               {{"null", [](int h) { return dsc_GetIPConfig(h, 0, nullptr); }}})},
      {"dsc_GetIPLocation", Frame::kQuery, [](int h) { return dsc_GetIPLocation(h, 0, Out<IpLocationRecord>()); },
       Indexes([](int h, int i) { return dsc_GetIPLocation(h, i, Out<IpLocationRecord>()); },
               {{"null", [](int h) { return dsc_GetIPLocation(h, 0, nullptr); }}})},
      {"dsc_GetIfConfig",
       Frame::kQuery,
       [](int h) { return dsc_GetIfConfig(h, 64, Out<int>(), Out<IfConfigEntry>()); },
       {{"max 0", [](int h) { return dsc_GetIfConfig(h, 0, Out<int>(), Out<IfConfigEntry>()); }},
        {"max 65", [](int h) { return dsc_GetIfConfig(h, 65, Out<int>(), Out<IfConfigEntry>()); }},
        {"null count", [](int h) { return dsc_GetIfConfig(h, 1, nullptr, Out<IfConfigEntry>()); }},
        {"null entries", [](int h) { return dsc_GetIfConfig(h, 1, Out<int>(), nullptr); }}}},
      {"dsc_GetDNS", Frame::kQuery,
       [](int h) { return dsc_GetDNS(h, 0, Out<std::uint32_t>(), Out<std::uint32_t>() + 1); },
       Indexes([](int h, int i) { return dsc_GetDNS(h, i, Out<std::uint32_t>(), Out<std::uint32_t>() + 1); },
               {{"null first", [](int h) { return dsc_GetDNS(h, 1, nullptr, Out<std::uint32_t>()); }},
                {"null second", [](int h) { return dsc_GetDNS(h, 1, Out<std::uint32_t>(), nullptr); }},
                {"both null", [](int h) { return dsc_GetDNS(h, 0, nullptr, nullptr); }}})},
      {"dsc_GetSNMP",
       Frame::kQuery,
       [](int h) { return dsc_GetSNMP(h, Out<SnmpRecord>()); },
       {{"null", [](int h) { return dsc_GetSNMP(h, nullptr); }}}},
      {"dsc_GetPHYStatus",
       Frame::kQuery,
       [](int h) { return dsc_GetPHYStatus(h, 0, Out<PhyStatusRecord>()); },
       {{"null", [](int h) { return dsc_GetPHYStatus(h, 0, nullptr); }}}},
      {"dsc_SetIP", Frame::kCommand, [](int h) { return dsc_SetIP(h, 0, darvtest::Ip("192.0.2.10")); },
       Indexes([](int h, int i) { return dsc_SetIP(h, i, darvtest::Ip("192.0.2.10")); },
               {{"address .0", [](int h) { return dsc_SetIP(h, 0, darvtest::Ip("192.0.2.0")); }},
                {"address .255", [](int h) { return dsc_SetIP(h, 0, darvtest::Ip("192.0.2.255")); }},
                {"address 0.0.0.0", [](int h) { return dsc_SetIP(h, 0, 0); }}})},
      {"dsc_SetNetmask", Frame::kCommand, [](int h) { return dsc_SetNetmask(h, 0, 0xffffffffu); },
       Indexes([](int h, int i) { return dsc_SetNetmask(h, i, 0); })},
      {"dsc_SetGateway", Frame::kCommand, [](int h) { return dsc_SetGateway(h, 255, 0); },
       Indexes([](int h, int i) { return dsc_SetGateway(h, i, 0); })},
      {"dsc_SetIPConfig", Frame::kCommand, [](int h) { return dsc_SetIPConfig(h, 0, 1); },
       Indexes([](int h, int i) { return dsc_SetIPConfig(h, i, 1); })},
      {"dsc_SetIPLocation", Frame::kCommand, [](int h) { return dsc_SetIPLocation(h, 0, In<IpLocationRecord>()); },
       Indexes([](int h, int i) { return dsc_SetIPLocation(h, i, In<IpLocationRecord>()); },
               {{"text fills its field", [](int h) { return dsc_SetIPLocation(h, 0, &longLocation); }},
                {"null", [](int h) { return dsc_SetIPLocation(h, 0, nullptr); }, DSC_EINVAL, DSC_EINVAL}})},
      {"dsc_SetDNS", Frame::kCommand, [](int h) { return dsc_SetDNS(h, 1, 0, 0); },
       Indexes([](int h, int i) { return dsc_SetDNS(h, i, 0, 0); }, {}, 1)},
      {"dsc_SetSNMP",
       Frame::kCommand,
       [](int h) { return dsc_SetSNMP(h, In<SnmpRecord>()); },
       {{"null", [](int h) { return dsc_SetSNMP(h, nullptr); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      {"dsc_SetPhyMode",
       Frame::kCommand,
       [](int h) { return dsc_SetPhyMode(h, In<PhyModeRecord>()); },
       {{"null", [](int h) { return dsc_SetPhyMode(h, nullptr); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      // Alerts, IP filter, mail, log.
      {"dsc_GetMailAlert",
       Frame::kQuery,
       [](int h) { return dsc_GetMailAlert(h, Out<MailAlertRecord>()); },
       {{"null", [](int h) { return dsc_GetMailAlert(h, nullptr); }}}},
      {"dsc_GetAlert",
       Frame::kQuery,
       [](int h) { return dsc_GetAlert(h, Out<AlertRecord>()); },
       {{"null", [](int h) { return dsc_GetAlert(h, nullptr); }}}},
      {"dsc_GetPortAlert",
       Frame::kQuery,
       [](int h) { return dsc_GetPortAlert(h, 0, Out<PortAlertEntry>()); },
       {{"port 17", [](int h) { return dsc_GetPortAlert(h, 17, Out<PortAlertEntry>()); }},
        {"port -1", [](int h) { return dsc_GetPortAlert(h, -1, Out<PortAlertEntry>()); }},
        {"null", [](int h) { return dsc_GetPortAlert(h, 1, nullptr); }},
        {"port 0, null", [](int h) { return dsc_GetPortAlert(h, 0, nullptr); }}}},
      {"dsc_GetIPFilter",
       Frame::kQuery,
       [](int h) { return dsc_GetIPFilter(h, 0, Out<int>(), Out<IpFilterEntry>() + 1); },
       {{"null flag", [](int h) { return dsc_GetIPFilter(h, 0, nullptr, Out<IpFilterEntry>()); }},
        {"null entries", [](int h) { return dsc_GetIPFilter(h, 0, Out<int>(), nullptr); }}}},
      {"dsc_SetMailAlert",
       Frame::kCommand,
       [](int h) { return dsc_SetMailAlert(h, In<MailAlertRecord>()); },
       {{"null", [](int h) { return dsc_SetMailAlert(h, nullptr); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      {"dsc_SetAlert",
       Frame::kCommand,
       [](int h) { return dsc_SetAlert(h, In<AlertRecord>()); },
       {{"null", [](int h) { return dsc_SetAlert(h, nullptr); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      {"dsc_SetPortAlert",
       Frame::kCommand,
       [](int h) { return dsc_SetPortAlert(h, 16, In<PortAlertEntry>()); },
       {{"port 17", [](int h) { return dsc_SetPortAlert(h, 17, In<PortAlertEntry>()); }},
        {"null", [](int h) { return dsc_SetPortAlert(h, 1, nullptr); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      {"dsc_SetIPFilter",
       Frame::kCommand,
       [](int h) { return dsc_SetIPFilter(h, 1, Out<IpFilterEntry>()); },
       {{"null", [](int h) { return dsc_SetIPFilter(h, 1, nullptr); }},
        {"count 0, null", [](int h) { return dsc_SetIPFilter(h, 0, nullptr); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      {"dsc_ClearLog", Frame::kCommand, [](int h) { return dsc_ClearLog(h); }, {}},
      {"dsc_SetMailAcount",
       Frame::kCommand,
       [](int h) { return dsc_SetMailAcount(h, "user", "secret"); },
       {{"null user", [](int h) { return dsc_SetMailAcount(h, nullptr, "secret"); }, DSC_EINVAL, DSC_ENOLOGIN},
        {"null password", [](int h) { return dsc_SetMailAcount(h, "user", nullptr); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      {"dsc_RetriveMailAcount",
       Frame::kCommand,
       [](int h) { return dsc_RetriveMailAcount(h, Out<char>(), Out<char>() + 64); },
       {{"null user", [](int h) { return dsc_RetriveMailAcount(h, nullptr, Out<char>()); }, DSC_EINVAL, DSC_ENOLOGIN},
        {"null password", [](int h) { return dsc_RetriveMailAcount(h, Out<char>(), nullptr); }, DSC_EINVAL,
         DSC_ENOLOGIN}}},
      // Serial ports.
      {"dsc_GetSerialIOCtl",
       Frame::kQuery,
       [](int h) { return dsc_GetSerialIOCtl(h, 0, 0, Out<SerialIOCtlEntry>()); },
       {{"port 17", [](int h) { return dsc_GetSerialIOCtl(h, 17, 0, Out<SerialIOCtlEntry>()); }},
        {"port -1", [](int h) { return dsc_GetSerialIOCtl(h, -1, 0, Out<SerialIOCtlEntry>()); }},
        {"null", [](int h) { return dsc_GetSerialIOCtl(h, 1, 0, nullptr); }}}},
      {"dsc_GetSerialFIFO",
       Frame::kQuery,
       [](int h) { return dsc_GetSerialFIFO(h, 16, 0, Out<std::uint8_t>()); },
       {{"port 17", [](int h) { return dsc_GetSerialFIFO(h, 17, 0, Out<std::uint8_t>()); }},
        {"null", [](int h) { return dsc_GetSerialFIFO(h, 1, 0, nullptr); }}}},
      {"dsc_GetSerialInterface",
       Frame::kQuery,
       [](int h) { return dsc_GetSerialInterface(h, 0, 0, Out<std::uint8_t>()); },
       {{"port 256", [](int h) { return dsc_GetSerialInterface(h, 256, 0, Out<std::uint8_t>()); }},
        {"null", [](int h) { return dsc_GetSerialInterface(h, 1, 0, nullptr); }}}},
      {"dsc_GetSerialLineStatus",
       Frame::kQuery,
       [](int h) { return dsc_GetSerialLineStatus(h, 0, Out<std::uint8_t>()); },
       {{"port 17", [](int h) { return dsc_GetSerialLineStatus(h, 17, Out<std::uint8_t>()); }},
        {"null", [](int h) { return dsc_GetSerialLineStatus(h, 1, nullptr); }},
        {"port 256", [](int h) { return dsc_GetSerialLineStatus(h, 256, Out<std::uint8_t>()); }}}},
      {"dsc_GetSerialDataCount",
       Frame::kQuery,
       [](int h) { return dsc_GetSerialDataCount(h, 0, Out<SerialDataCountEntry>()); },
       {{"port 17", [](int h) { return dsc_GetSerialDataCount(h, 17, Out<SerialDataCountEntry>()); }},
        {"null", [](int h) { return dsc_GetSerialDataCount(h, 1, nullptr); }},
        {"port 0, null", [](int h) { return dsc_GetSerialDataCount(h, 0, nullptr); }}}},
      {"dsc_GetSerialPortName",
       Frame::kQuery,
       [](int h) { return dsc_GetSerialPortName(h, 0, Out<SerialPortNameEntry>()); },
       {{"port 17", [](int h) { return dsc_GetSerialPortName(h, 17, Out<SerialPortNameEntry>()); }},
        {"null", [](int h) { return dsc_GetSerialPortName(h, 1, nullptr); }}}},
      {"dsc_SetSerialIOCtl",
       Frame::kCommand,
       [](int h) { return dsc_SetSerialIOCtl(h, 1, 1, 2, 3); },
       {{"port 17", [](int h) { return dsc_SetSerialIOCtl(h, 17, 1, 2, 3); }},
        {"port -1", [](int h) { return dsc_SetSerialIOCtl(h, -1, 1, 2, 3); }}}},
      {"dsc_SetSerialFIFO",
       Frame::kCommand,
       [](int h) { return dsc_SetSerialFIFO(h, 0, 1); },
       {{"port 17", [](int h) { return dsc_SetSerialFIFO(h, 17, 1); }},
        {"port -1", [](int h) { return dsc_SetSerialFIFO(h, -1, 1); }},
        {"port 99", [](int h) { return dsc_SetSerialFIFO(h, 99, 1); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      {"dsc_SetSerialInterface",
       Frame::kCommand,
       [](int h) { return dsc_SetSerialInterface(h, 16, 1); },
       {{"port 17", [](int h) { return dsc_SetSerialInterface(h, 17, 1); }},
        {"port 99", [](int h) { return dsc_SetSerialInterface(h, 99, 1); }}}},
      {"dsc_SetSerialPortName",
       Frame::kCommand,
       [](int h) { return dsc_SetSerialPortName(h, 1, "COM1"); },
       {{"port 17", [](int h) { return dsc_SetSerialPortName(h, 17, "COM1"); }},
        {"null", [](int h) { return dsc_SetSerialPortName(h, 1, nullptr); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      // Operating modes.
      {"dsc_GetOpMode",
       Frame::kQuery,
       [](int h) { return dsc_GetOpMode(h, 0, Out<std::int32_t>()); },
       {{"port 17", [](int h) { return dsc_GetOpMode(h, 17, Out<std::int32_t>()); }},
        {"null", [](int h) { return dsc_GetOpMode(h, 1, nullptr); }},
        {"port -1", [](int h) { return dsc_GetOpMode(h, -1, Out<std::int32_t>()); }}}},
      {"dsc_GetDataPacking",
       Frame::kQuery,
       [](int h) { return dsc_GetDataPacking(h, 0, Out<DataPackingEntry>()); },
       {{"port 17", [](int h) { return dsc_GetDataPacking(h, 17, Out<DataPackingEntry>()); }},
        {"null", [](int h) { return dsc_GetDataPacking(h, 1, nullptr); }}}},
      {"dsc_GetInactivityTime",
       Frame::kQuery,
       [](int h) { return dsc_GetInactivityTime(h, 0, Out<std::uint16_t>()); },
       {{"port 17", [](int h) { return dsc_GetInactivityTime(h, 17, Out<std::uint16_t>()); }},
        {"null", [](int h) { return dsc_GetInactivityTime(h, 1, nullptr); }}}},
      {"dsc_GetTCPAliveTime",
       Frame::kQuery,
       [](int h) { return dsc_GetTCPAliveTime(h, 0, Out<std::uint16_t>()); },
       {{"port 17", [](int h) { return dsc_GetTCPAliveTime(h, 17, Out<std::uint16_t>()); }},
        {"null", [](int h) { return dsc_GetTCPAliveTime(h, 1, nullptr); }}}},
      {"dsc_GetDriverMode",
       Frame::kQuery,
       [](int h) { return dsc_GetDriverMode(h, 0, Out<std::uint8_t>()); },
       {{"port 17", [](int h) { return dsc_GetDriverMode(h, 17, Out<std::uint8_t>()); }},
        {"null", [](int h) { return dsc_GetDriverMode(h, 1, nullptr); }}}},
      {"dsc_GetTCPServerMode",
       Frame::kQuery,
       [](int h) { return dsc_GetTCPServerMode(h, 0, Out<TCPServerModeEntry>()); },
       {{"port 17", [](int h) { return dsc_GetTCPServerMode(h, 17, Out<TCPServerModeEntry>()); }},
        {"null", [](int h) { return dsc_GetTCPServerMode(h, 1, nullptr); }}}},
      {"dsc_GetTCPClientMode",
       Frame::kQuery,
       [](int h) { return dsc_GetTCPClientMode(h, 1, Out<TCPClientModeRecord>()); },
       {{"port 0", [](int h) { return dsc_GetTCPClientMode(h, 0, Out<TCPClientModeRecord>()); }},
        {"port 17", [](int h) { return dsc_GetTCPClientMode(h, 17, Out<TCPClientModeRecord>()); }},
        {"null", [](int h) { return dsc_GetTCPClientMode(h, 1, nullptr); }}}},
      {"dsc_GetUDPMode",
       Frame::kQuery,
       [](int h) { return dsc_GetUDPMode(h, 0, Out<UDPModeEntry>()); },
       {{"port 17", [](int h) { return dsc_GetUDPMode(h, 17, Out<UDPModeEntry>()); }},
        {"null", [](int h) { return dsc_GetUDPMode(h, 1, nullptr); }},
        {"port 0, null", [](int h) { return dsc_GetUDPMode(h, 0, nullptr); }}}},
      {"dsc_SetOPMode",
       Frame::kCommand,
       [](int h) { return dsc_SetOPMode(h, 0, 1); },
       {{"port 17", [](int h) { return dsc_SetOPMode(h, 17, 1); }},
        {"port 99", [](int h) { return dsc_SetOPMode(h, 99, 1); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      {"dsc_SetDataPacking",
       Frame::kCommand,
       [](int h) { return dsc_SetDataPacking(h, 1, In<DataPackingEntry>()); },
       {{"port 17", [](int h) { return dsc_SetDataPacking(h, 17, In<DataPackingEntry>()); }},
        {"null", [](int h) { return dsc_SetDataPacking(h, 1, nullptr); }}}},
      {"dsc_SetInactivityTime",
       Frame::kCommand,
       [](int h) { return dsc_SetInactivityTime(h, 1, 60); },
       {{"port 17", [](int h) { return dsc_SetInactivityTime(h, 17, 60); }}}},
      {"dsc_SetTCPAlive",
       Frame::kCommand,
       [](int h) { return dsc_SetTCPAlive(h, 1, 60); },
       {{"port -1", [](int h) { return dsc_SetTCPAlive(h, -1, 60); }}}},
      {"dsc_SetDriverMode",
       Frame::kCommand,
       [](int h) { return dsc_SetDriverMode(h, 1, In<std::uint8_t>()); },
       {{"port 17", [](int h) { return dsc_SetDriverMode(h, 17, In<std::uint8_t>()); }},
        {"null", [](int h) { return dsc_SetDriverMode(h, 1, nullptr); }}}},
      {"dsc_SetTCPSvrMode",
       Frame::kCommand,
       [](int h) { return dsc_SetTCPSvrMode(h, 1, In<TCPServerModeEntry>()); },
       {{"port 17", [](int h) { return dsc_SetTCPSvrMode(h, 17, In<TCPServerModeEntry>()); }},
        {"null", [](int h) { return dsc_SetTCPSvrMode(h, 1, nullptr); }}}},
      {"dsc_SetTCPCliMode",
       Frame::kCommand,
       [](int h) { return dsc_SetTCPCliMode(h, 0, In<TCPClientModeRecord>()); },
       {{"port 17", [](int h) { return dsc_SetTCPCliMode(h, 17, In<TCPClientModeRecord>()); }},
        {"null", [](int h) { return dsc_SetTCPCliMode(h, 1, nullptr); }},
        {"port 0, null", [](int h) { return dsc_SetTCPCliMode(h, 0, nullptr); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      {"dsc_SetUDPMode",
       Frame::kCommand,
       [](int h) { return dsc_SetUDPMode(h, 1, In<UDPModeEntry>()); },
       {{"port 17", [](int h) { return dsc_SetUDPMode(h, 17, In<UDPModeEntry>()); }},
        {"null", [](int h) { return dsc_SetUDPMode(h, 1, nullptr); }}}},
      // Digital I/O.
      {"dsc_GetMaxDIO",
       Frame::kSlot,
       [](int h) { return dsc_GetMaxDIO(h, Out<int>()); },
       {{"null", [](int h) { return dsc_GetMaxDIO(h, nullptr); }}}},
      {"dsc_GetDIOMode",
       Frame::kQuery,
       [](int h) { return dsc_GetDIOMode(h, 0, 8, Out<int>()); },
       {{"first -1", [](int h) { return dsc_GetDIOMode(h, -1, 1, Out<int>()); }},
        {"count -1", [](int h) { return dsc_GetDIOMode(h, 0, -1, Out<int>()); }},
        {"past the lines", [](int h) { return dsc_GetDIOMode(h, 4, 5, Out<int>()); }},
        {"null", [](int h) { return dsc_GetDIOMode(h, 0, 1, nullptr); }}}},
      {"dsc_GetDIOState",
       Frame::kQuery,
       [](int h) { return dsc_GetDIOState(h, 7, 1, Out<int>()); },
       {{"first -1", [](int h) { return dsc_GetDIOState(h, -1, 1, Out<int>()); }},
        {"past the lines", [](int h) { return dsc_GetDIOState(h, 8, 1, Out<int>()); }},
        {"null", [](int h) { return dsc_GetDIOState(h, 0, 1, nullptr); }}}},
      {"dsc_GetDIOPort",
       Frame::kQuery,
       [](int h) { return dsc_GetDIOPort(h, Out<std::uint32_t>()); },
       {{"null", [](int h) { return dsc_GetDIOPort(h, nullptr); }}}},
      {"dsc_SetDIOMode",
       Frame::kCommandNoLogin,
       [](int h) { return dsc_SetDIOMode(h, 0, 4, lines); },
       {{"first -1", [](int h) { return dsc_SetDIOMode(h, -1, 1, lines); }},
        {"past 4 lines", [](int h) { return dsc_SetDIOMode(h, 2, 3, lines); }},
        {"null", [](int h) { return dsc_SetDIOMode(h, 0, 1, nullptr); }},
        {"count 5", [](int h) { return dsc_SetDIOMode(h, 0, 5, lines); }}}},
      {"dsc_SetDIOState",
       Frame::kCommandNoLogin,
       [](int h) { return dsc_SetDIOState(h, 3, 1, lines); },
       {{"count -1", [](int h) { return dsc_SetDIOState(h, 0, -1, lines); }},
        {"past 4 lines", [](int h) { return dsc_SetDIOState(h, 4, 1, lines); }},
        {"null", [](int h) { return dsc_SetDIOState(h, 0, 1, nullptr); }}}},
      {"dsc_SetDIOPort",
       Frame::kCommandNoLogin,
       [](int h) { return dsc_SetDIOPort(h, In<std::uint32_t>()); },
       {{"null", [](int h) { return dsc_SetDIOPort(h, nullptr); }}}},
      // Dial-up, modem, routing, command state.
      {"dsc_GetCmdState",
       Frame::kQuery,
       [](int h) { return dsc_GetCmdState(h, Out<CmdStateRecord>()); },
       {{"null", [](int h) { return dsc_GetCmdState(h, nullptr); }}}},
      {"dsc_GetModemSetting",
       Frame::kQuery,
       [](int h) { return dsc_GetModemSetting(h, Out<std::uint8_t>()); },
       {{"null", [](int h) { return dsc_GetModemSetting(h, nullptr); }}}},
      {"dsc_GetPPPStatus",
       Frame::kQuery,
       [](int h) { return dsc_GetPPPStatus(h, 0, Out<PPPStatusEntry>()); },
       {{"port 17", [](int h) { return dsc_GetPPPStatus(h, 17, Out<PPPStatusEntry>()); }},
        {"null", [](int h) { return dsc_GetPPPStatus(h, 1, nullptr); }},
        {"port -1", [](int h) { return dsc_GetPPPStatus(h, -1, Out<PPPStatusEntry>()); }},
        {"port 256", [](int h) { return dsc_GetPPPStatus(h, 256, Out<PPPStatusEntry>()); }}}},
      {"dsc_GetPPPStatistic",
       Frame::kQuery,
       [](int h) { return dsc_GetPPPStatistic(h, 0, Out<PPPStatisticEntry>()); },
       {{"port -1", [](int h) { return dsc_GetPPPStatistic(h, -1, Out<PPPStatisticEntry>()); }},
        {"null", [](int h) { return dsc_GetPPPStatistic(h, 1, nullptr); }},
        {"port 17", [](int h) { return dsc_GetPPPStatistic(h, 17, Out<PPPStatisticEntry>()); }},
        {"port 256", [](int h) { return dsc_GetPPPStatistic(h, 256, Out<PPPStatisticEntry>()); }}}},
      {"dsc_GetRouting",
       Frame::kQuery,
       [](int h) { return dsc_GetRouting(h, Out<int>(), Out<RoutingEntry>() + 1); },
       {{"null count", [](int h) { return dsc_GetRouting(h, nullptr, Out<RoutingEntry>()); }},
        {"null entries", [](int h) { return dsc_GetRouting(h, Out<int>(), nullptr); }}}},
      {"dsc_SetCmdState",
       Frame::kCommand,
       [](int h) { return dsc_SetCmdState(h, In<CmdStateRecord>()); },
       {{"null", [](int h) { return dsc_SetCmdState(h, nullptr); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      {"dsc_SetModemSetting", Frame::kCommand, [](int h) { return dsc_SetModemSetting(h, 1); }, {}},
      {"dsc_SetPPPConfig",
       Frame::kCommand,
       [](int h) { return dsc_SetPPPConfig(h, 1, In<PPPConfigRecord>()); },
       {{"port 17", [](int h) { return dsc_SetPPPConfig(h, 17, In<PPPConfigRecord>()); }},
        {"null", [](int h) { return dsc_SetPPPConfig(h, 1, nullptr); }},
        {"port -1", [](int h) { return dsc_SetPPPConfig(h, -1, In<PPPConfigRecord>()); }},
        {"port 17, null", [](int h) { return dsc_SetPPPConfig(h, 17, nullptr); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      {"dsc_GetPPPConfig",
       Frame::kCommand,
       [](int h) { return dsc_GetPPPConfig(h, 1, Out<PPPConfigRecord>()); },
       {{"port 17", [](int h) { return dsc_GetPPPConfig(h, 17, Out<PPPConfigRecord>()); }},
        {"null", [](int h) { return dsc_GetPPPConfig(h, 1, nullptr); }},
        {"port 0, null", [](int h) { return dsc_GetPPPConfig(h, 0, nullptr); }, DSC_EINVAL, DSC_ENOLOGIN}}},
      {"dsc_SetPPPAuthTable",
       Frame::kCommand,
       [](int h) { return dsc_SetPPPAuthTable(h, 16, In<PPPAuthTable>()); },
       {{"count 17", [](int h) { return dsc_SetPPPAuthTable(h, 17, In<PPPAuthTable>()); }, DSC_EINVAL, DSC_ENOLOGIN},
        {"count -1", [](int h) { return dsc_SetPPPAuthTable(h, -1, In<PPPAuthTable>()); }},
        {"null", [](int h) { return dsc_SetPPPAuthTable(h, 1, nullptr); }}}},
      {"dsc_GetPPPAuthTable",
       Frame::kCommand,
       [](int h) { return dsc_GetPPPAuthTable(h, Out<int>(), Out<PPPAuthTable>()); },
       {{"null count", [](int h) { return dsc_GetPPPAuthTable(h, nullptr, Out<PPPAuthTable>()); }},
        {"null table", [](int h) { return dsc_GetPPPAuthTable(h, Out<int>(), nullptr); }},
        {"both null", [](int h) { return dsc_GetPPPAuthTable(h, nullptr, nullptr); }, DSC_EINVAL, DSC_ENOLOGIN}}},
  };
}

class Arguments : public ::testing::Test {
 protected:
  void SetUp() override {
    std::remove(kMissingFile);
    std::ofstream(kNotAnImage, std::ios::binary) << "plainly not a firmware image";
    id_ = darvtest::NewIdentity();
    device_ = darvtest::StartDevice(id_, darvtest::WithPassword("pw"));
    DSINFO record = darvtest::RecordFor(id_);
    ASSERT_EQ(dsc_Attach(&record, &ready_), DSC_OK);
    ASSERT_EQ(dsc_Attach(&record, &idle_), DSC_OK);
    ASSERT_EQ(dsc_Attach(&record, &detached_), DSC_OK);
    ASSERT_EQ(dsc_Detach(detached_), DSC_OK);
    // The login is set-up, not a case: a loaded machine gets its own time.
    ASSERT_EQ(dsc_LibSetTimeout(ready_, 2000, 2), DSC_OK);
    ASSERT_EQ(dsc_Login(ready_, "pw"), DSC_OK);
    for (int h : {ready_, idle_}) ASSERT_EQ(dsc_LibSetTimeout(h, 50, 1), DSC_OK);
    ASSERT_TRUE(device_->WaitConfigs(2, 2000));
    device_->ClearLogs();
  }
  void TearDown() override {
    dsc_Detach(ready_);
    dsc_Detach(idle_);
    std::remove(kNotAnImage);
  }
  // The result of `call`, which must send nothing and write no output.
  int Silent(const std::function<int(int)>& call, int handle, bool zeroesOutput = false) {
    std::memset(g_out, kUnwritten, sizeof g_out);
    const int opened = device_->ConnectionsOpened();
    const int result = call(handle);
    EXPECT_TRUE(device_->QueryLog().empty()) << "sent a query";
    EXPECT_TRUE(device_->ConfigLog().empty()) << "sent a command";
    EXPECT_EQ(device_->ConnectionsOpened(), opened) << "opened a connection";
    std::size_t written = 0;
    for (std::uint8_t b : g_out) written += b != kUnwritten && !(zeroesOutput && b == 0);
    EXPECT_EQ(written, 0u) << "wrote an output";
    device_->ClearLogs();
    return result;
  }

  darvsim::Identity id_;
  // Owned by the fixture, so it runs through the whole test body and `TearDown` and stops when the
  // fixture is destroyed. The handles are therefore detached while the device is still there.
  std::unique_ptr<darvsim::Device> device_;
  // -1 is never a valid handle, so until they are attached these name no slot that a stray call
  // could touch.
  int ready_ = -1, idle_ = -1, detached_ = -1;
};

TEST_F(Arguments, EveryExportRefusesBadInputBeforeAnyTraffic) {
  for (const Export& e : Exports()) {
    SCOPED_TRACE(e.name);
    for (int bad : {-1, DSC_MAX_HANDLES, detached_}) {
      EXPECT_EQ(Silent(e.valid, bad, e.zeroesOutput), DSC_EINVAL) << "handle " << bad;
    }
    switch (e.frame) {
      case Frame::kCommand:
        EXPECT_EQ(Silent(e.valid, idle_, e.zeroesOutput), DSC_ENOLOGIN) << "without a login";
        for (const Case& c : e.bad) {
          const int r = Silent(c.call, idle_, e.zeroesOutput);
          if (c.withoutLogin == kLoginOrOwn) {
            EXPECT_TRUE(r == DSC_ENOLOGIN || r == c.expected) << c.what << " without a login: " << r;
          } else {
            EXPECT_EQ(r, c.withoutLogin) << c.what << " without a login";
          }
        }
        break;
      case Frame::kCommandNoLogin:
        EXPECT_EQ(Silent(e.valid, idle_, e.zeroesOutput), DSC_ENET) << "without a login: nothing to send on";
        // The arguments are still tested first.
        for (const Case& c : e.bad)
          EXPECT_EQ(Silent(c.call, idle_, e.zeroesOutput), c.expected) << c.what << " without a login";
        break;
      case Frame::kQuery:
      case Frame::kSlot:
        // These need no login; with one the same checks hold.
        for (const Case& c : e.bad)
          EXPECT_EQ(Silent(c.call, idle_, e.zeroesOutput), c.expected) << c.what << " without a login";
        break;
    }
    for (const Case& c : e.bad) EXPECT_EQ(Silent(c.call, ready_, e.zeroesOutput), c.expected) << c.what;
  }
  // Nothing arrives late either, and the login is still in step.
  darv::plat::SleepMs(100);
  EXPECT_TRUE(device_->QueryLog().empty());
  EXPECT_TRUE(device_->ConfigLog().empty());
  EXPECT_EQ(dsc_SetWatchdog(ready_, 1), DSC_OK);
}

// The calls without a device handle.
TEST_F(Arguments, CallsWithoutAHandle) {
  DSINFO record = darvtest::RecordFor(id_);
  int handle = 77;
  IPLocationReport report;
  int listener = 12345;
  const Case cases[] = {
      {"attach, null record", [&](int) { return dsc_Attach(nullptr, &handle); }},
      {"attach, null handle", [&](int) { return dsc_Attach(&record, nullptr); }},
      {"location listener, null out", [&](int) { return dsc_IPLocationStart(nullptr, 0, 4800); }},
      {"location listener, port -1", [&](int) { return dsc_IPLocationStart(&listener, 0, -1); }},
      {"location listener, port 65536", [&](int) { return dsc_IPLocationStart(&listener, 0, 65536); }},
      {"location poll, listener -1", [&](int) { return dsc_IPLocationPoll(-1, &report); }},
      {"search, null callback", [&](int) { return dsc_EnumSearch(0, nullptr); }},
      {"search with -1, null callback", [&](int) { return dsc_EnumSearch(-1, nullptr); }},
  };
  for (const Case& c : cases) EXPECT_EQ(Silent(c.call, 0), DSC_EINVAL) << c.what;
  EXPECT_EQ(handle, 77);
  EXPECT_EQ(listener, 12345);
  ASSERT_EQ(dsc_IPLocationStart(&listener, darvtest::Ip("127.0.0.1"), 0), DSC_OK);
  EXPECT_EQ(dsc_IPLocationPoll(listener, nullptr), DSC_EINVAL);
  EXPECT_EQ(dsc_IPLocationEnd(listener), DSC_OK);
}

}  // namespace
