// Fault-injection soak: 16 simulated devices that misbehave at random (drop,
// delay, cut, duplicate and corrupt replies, random status bytes, closed
// connections, transfers cut off), 16 handles shared out among 8 threads,
// random operations.
// Every call must return one of the codes its export allows and finish
// within its time-outs; nothing may crash (ASan, UBSan, and TSan in the
// build of that name), and no descriptor may be left open afterwards.
// 10,000 operations natively, 1,000 against DARV.dll under wine.
// DARV_SOAK_OPS and DARV_SOAK_SEED override the count and the seed;
// DARV_SOAK_FAULTS=0 makes the devices behave.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <dirent.h>
#endif

#include "sim/state.h"
#include "support/fixture.h"

namespace {

constexpr int kDevices = 16;
constexpr int kThreads = 8;
#if defined(_WIN32)
constexpr long kDefaultOps = 1000;
constexpr int kTimeoutMs = 40;
#else
constexpr long kDefaultOps = 10000;
constexpr int kTimeoutMs = 25;
#endif
constexpr int kRetries = 2;
// The wait for an upload's verdict (the devices process at once).
constexpr int kUpgradeTimeoutMs = 200;
constexpr std::uint32_t kMaxFaultDelayMs = 30;
constexpr const char* kPassword = "soak-pw";

// Open descriptors of the process; -1 where that cannot be told.
int OpenDescriptors() {
#if defined(_WIN32)
  return -1;
#else
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int n = 0;
  while (readdir(dir) != nullptr) ++n;
  closedir(dir);
  return n;
#endif
}

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == 0) return fallback;
  return std::strtol(text, nullptr, 10);
}

using Codes = std::set<int>;
// What an exchange can end in when the device misbehaves.
const Codes kQueryCodes = {DSC_OK, DSC_EFAIL, DSC_ETIMEOUT};
// A connection the device closes after the command went out is a network
// failure (DSC_ENET): the command may have been applied.
const Codes kCommandCodes = {DSC_OK, DSC_EFAIL, DSC_ETIMEOUT, DSC_ENET, DSC_EINVAL, DSC_EDEV254, DSC_EDEV252};

// One device and the handle attached to it; owned by one thread.
struct Unit {
  darvsim::Identity id;
  std::unique_ptr<darvsim::Device> device;
  DSINFO record{};
  int handle = -1;
  bool loggedIn = false;
  // A failed transfer may have closed the login connection (the device was
  // left in the middle of it): the next command may find no login.
  bool loginUncertain = false;
};

struct Tally {
  std::mutex mutex;
  std::map<std::string, std::map<int, long>> outcomes;  // operation -> code -> count
  long operations = 0;
  long worstMs = 0;
  std::string worstOperation;
  std::vector<std::string> violations;

  void Note(const std::string& op, int code, bool allowed, long ms, long limitMs) {
    std::lock_guard<std::mutex> lock(mutex);
    ++operations;
    ++outcomes[op][code];
    if (ms > worstMs) {
      worstMs = ms;
      worstOperation = op;
    }
    char text[160];
    if (!allowed && violations.size() < 20) {
      std::snprintf(text, sizeof text, "%s returned %d", op.c_str(), code);
      violations.emplace_back(text);
    }
    if (ms > limitMs && violations.size() < 20) {
      std::snprintf(text, sizeof text, "%s took %ld ms (limit %ld)", op.c_str(), ms, limitMs);
      violations.emplace_back(text);
    }
  }
};

std::mutex g_attachLock;  // callers serialise attach and detach

// No call may take longer than this. The longest wait allowed is a bank
// upload's reply, (R + 1) x (1 s + T), about 3.1 s; the rest is room for
// the devices' delays and a loaded machine, so only a call that hangs past
// its time-outs breaks it.
constexpr long kCallLimitMs = 5000;

struct Operation {
  const char* name;
  int weight;
  // Runs on `u`; gives the result and whether that result is allowed.
  std::function<bool(Unit& u, std::mt19937& rng, int* result)> run;
};

bool In(const Codes& codes, int code) { return codes.count(code) != 0; }

std::atomic<long> g_found{0};
int DARV_CALL CountFound(DSINFO* record) {
  if (record != nullptr) g_found.fetch_add(1);
  return 1;
}

// A configuration command: -12 exactly without a login, else a command code.
// Transfers: also -3 (a wait or receive failed). The bank transfers answer
// exchange statuses unmapped.
const Codes kTransferCodes = {DSC_OK, DSC_EFAIL, DSC_ETIMEOUT, DSC_ENET, DSC_EINVAL, DSC_EDEV254, DSC_EDEV252};
const Codes kBankCodes = {1, 0, -11, -12, -14, -15, -17};

// A command's result: -12 exactly without a login, one of `codes` with
// one, either after a transfer failed.
bool Judge(Unit& u, int result, const Codes& codes) {
  if (u.loginUncertain) {
    if (result == DSC_ENOLOGIN) {
      u.loggedIn = false;
      u.loginUncertain = false;
      return true;
    }
    return In(codes, result);
  }
  return u.loggedIn ? In(codes, result) : result == DSC_ENOLOGIN;
}

bool Command(Unit& u, int result) { return Judge(u, result, kCommandCodes); }

bool Transfer(Unit& u, int result, const Codes& codes, int ok) {
  const bool allowed = Judge(u, result, codes);
  if (u.loggedIn && result != ok) u.loginUncertain = true;
  return allowed;
}

std::vector<Operation> Operations() {
  return {
      {"locate", 6,
       [](Unit& u, std::mt19937& rng, int* r) {
         return In(kQueryCodes, *r = dsc_Locate(u.handle, static_cast<int>(rng())));
       }},
      {"record refresh", 3,
       [](Unit& u, std::mt19937&, int* r) {
         DSINFO copy = u.record;
         *r = dsc_GetDSINFO(u.handle, &copy);
         return In(kQueryCodes, *r);
       }},
      {"serial FIFO", 4,
       [](Unit& u, std::mt19937& rng, int* r) {
         std::uint8_t values[17];
         return In(kQueryCodes, *r = dsc_GetSerialFIFO(u.handle, static_cast<int>(rng() % 17), 0, values));
       }},
      {"port names", 3,
       [](Unit& u, std::mt19937&, int* r) {
         SerialPortNameEntry names[16];
         return In(kQueryCodes, *r = dsc_GetSerialPortName(u.handle, 0, names));
       }},
      {"operating modes", 3,
       [](Unit& u, std::mt19937&, int* r) {
         std::int32_t modes[16];
         return In(kQueryCodes, *r = dsc_GetOpMode(u.handle, 0, modes));
       }},
      {"TCP client mode", 2,
       [](Unit& u, std::mt19937& rng, int* r) {
         TCPClientModeRecord record;
         return In(kQueryCodes, *r = dsc_GetTCPClientMode(u.handle, 1 + static_cast<int>(rng() % 4), &record));
       }},
      {"IP address", 2,
       [](Unit& u, std::mt19937&, int* r) {
         std::uint32_t address = 0;
         return In(kQueryCodes, *r = dsc_GetIP(u.handle, 0, &address));
       }},
      {"SNMP", 2,
       [](Unit& u, std::mt19937&, int* r) {
         SnmpRecord record;
         return In(kQueryCodes, *r = dsc_GetSNMP(u.handle, &record));
       }},
      {"IP filter", 2,
       [](Unit& u, std::mt19937&, int* r) {
         int flag = 0;
         IpFilterEntry entries[16];
         return In(kQueryCodes, *r = dsc_GetIPFilter(u.handle, 0, &flag, entries));
       }},
      {"mail alert", 1,
       [](Unit& u, std::mt19937&, int* r) {
         MailAlertRecord record;
         return In(kQueryCodes, *r = dsc_GetMailAlert(u.handle, &record));
       }},
      {"bad port", 1,
       [](Unit& u, std::mt19937&, int* r) {
         std::uint8_t values[17];
         return (*r = dsc_GetSerialFIFO(u.handle, 17, 0, values)) == DSC_EINVAL;
       }},
      {"login", 5,
       [](Unit& u, std::mt19937&, int* r) {
         *r = dsc_Login(u.handle, kPassword);
         u.loggedIn = *r == DSC_OK;
         u.loginUncertain = false;
         return In(kCommandCodes, *r);
       }},
      {"logout", 1,
       [](Unit& u, std::mt19937&, int* r) {
         *r = dsc_Logout(u.handle);
         bool allowed =
             u.loginUncertain ? (*r == DSC_OK || *r == DSC_ENOLOGIN) : *r == (u.loggedIn ? DSC_OK : DSC_ENOLOGIN);
         u.loggedIn = false;
         u.loginUncertain = false;
         return allowed;
       }},
      {"set FIFO", 3,
       [](Unit& u, std::mt19937& rng, int* r) {
         return Command(u,
                        *r = dsc_SetSerialFIFO(u.handle, 1 + static_cast<int>(rng() % 4), static_cast<int>(rng() % 2)));
       }},
      {"set operating mode", 3,
       [](Unit& u, std::mt19937& rng, int* r) {
         return Command(u, *r = dsc_SetOPMode(u.handle, 1 + static_cast<int>(rng() % 4), static_cast<int>(rng() % 8)));
       }},
      {"set port name", 2,
       [](Unit& u, std::mt19937&, int* r) { return Command(u, *r = dsc_SetSerialPortName(u.handle, 2, "soak line")); }},
      {"set mail account", 1,
       [](Unit& u, std::mt19937&, int* r) { return Command(u, *r = dsc_SetMailAcount(u.handle, "user", "secret")); }},
      {"read mail account", 1,
       [](Unit& u, std::mt19937&, int* r) {
         char user[16], password[16];
         return Command(u, *r = dsc_RetriveMailAcount(u.handle, user, password));
       }},
      {"log", 2,
       [](Unit& u, std::mt19937&, int* r) {
         std::uint8_t buffer[4096];
         std::uint32_t total = 0;
         return Transfer(u, *r = dsc_RecvLog(u.handle, buffer, sizeof buffer, &total), kTransferCodes, DSC_OK);
       }},
      {"configuration upload", 1,
       [](Unit& u, std::mt19937&, int* r) {
         static const std::uint8_t data[600] = {1, 2, 3};
         return Transfer(u, *r = dsc_UpgradeAPConfig(u.handle, data, sizeof data), kTransferCodes, DSC_OK);
       }},
      {"bank upload", 1,
       [](Unit& u, std::mt19937& rng, int* r) {
         static const std::uint8_t data[700] = {4, 5, 6};
         return Transfer(u, *r = dsc_UpgradeAPConfig_Bank(u.handle, sizeof data, static_cast<int>(rng() % 4), data),
                         kBankCodes, 1);
       }},
      {"bank download", 1,
       [](Unit& u, std::mt19937& rng, int* r) {
         std::uint8_t buffer[1024];
         return Transfer(u, *r = dsc_RecvAPConfigBank(u.handle, static_cast<int>(rng() % 4), 0, buffer, sizeof buffer),
                         kBankCodes, 1);
       }},
      {"restart", 1, [](Unit& u, std::mt19937&, int* r) { return Command(u, *r = dsc_Restart(u.handle)); }},
      {"search", 1,
       [](Unit&, std::mt19937&, int* r) {
         // Searches run one at a time (the library's lock); every device
         // answers the broadcast, misbehaving as it does for the rest.
         return (*r = dsc_EnumSearch(0, &CountFound)) == DSC_OK;
       }},
      {"detach and attach", 1,
       [](Unit& u, std::mt19937&, int* r) {
         std::lock_guard<std::mutex> lock(g_attachLock);
         int detached = dsc_Detach(u.handle);
         u.loggedIn = false;
         u.loginUncertain = false;
         u.handle = -1;
         *r = dsc_Attach(&u.record, &u.handle);
         if (*r == DSC_OK) {
           dsc_LibSetTimeout(u.handle, kTimeoutMs, kRetries);
           dsc_LibSetUpgTimeout(u.handle, kUpgradeTimeoutMs);
         }
         return detached == DSC_OK && *r == DSC_OK;
       }},
  };
}

TEST(Soak, RandomOperationsAgainstMisbehavingDevices) {
  const long total = EnvNumber("DARV_SOAK_OPS", kDefaultOps);
  const std::uint32_t seed = static_cast<std::uint32_t>(EnvNumber("DARV_SOAK_SEED", 20261222));
  // DARV_SOAK_FAULTS=0: well-behaved devices, to tell the library's own
  // failures from the injected ones.
  const bool faulty = EnvNumber("DARV_SOAK_FAULTS", 1) != 0;
  const int descriptorsBefore = OpenDescriptors();
  const auto start = std::chrono::steady_clock::now();
  const std::vector<Operation> operations = Operations();
  int weights = 0;
  for (const Operation& op : operations) weights += op.weight;

  Tally tally;
  darvsim::FaultCounts faults;
  dsc_SetSearchOpt(kTimeoutMs, 1);
  {
    std::array<Unit, kDevices> units;
    for (int i = 0; i < kDevices; ++i) {
      Unit& u = units[static_cast<std::size_t>(i)];
      u.id = darvtest::NewIdentity();
      u.device = darvtest::StartDevice(u.id, darvtest::WithPassword(kPassword));
      ASSERT_TRUE(u.device);
      darvsim::Faults f;
      if (faulty) {
        f.drop = 8;
        f.delay = 10;
        f.maxDelayMs = kMaxFaultDelayMs;
        f.truncate = 6;
        f.duplicate = 6;
        f.corrupt = 6;
        f.status = 6;
        f.close = 3;
      }
      f.seed = seed + static_cast<std::uint32_t>(i);
      u.device->InjectFaults(f);
      // Half the records without the direct bit: the route helper runs
      // around their exchanges (on loopback it writes nothing).
      u.record = darvtest::RecordFor(u.id, i % 2 == 0);
      ASSERT_EQ(dsc_Attach(&u.record, &u.handle), DSC_OK);
      ASSERT_EQ(dsc_LibSetTimeout(u.handle, kTimeoutMs, kRetries), DSC_OK);
      ASSERT_EQ(dsc_LibSetUpgTimeout(u.handle, kUpgradeTimeoutMs), DSC_OK);
      {
        auto lock = u.device->LockState();
        u.device->state().transfer.log.assign(3000, 0x4c);
      }
    }

    std::atomic<long> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 rng(seed * 31u + static_cast<std::uint32_t>(t));
        // Thread t owns units t and t + 8.
        Unit* own[2] = {&units[static_cast<std::size_t>(t)], &units[static_cast<std::size_t>(t + kThreads)]};
        while (next.fetch_add(1) < total) {
          Unit& u = *own[rng() % 2];
          std::uint32_t pick = rng() % static_cast<std::uint32_t>(weights);
          const Operation* op = &operations.back();
          for (const Operation& o : operations) {
            if (pick < static_cast<std::uint32_t>(o.weight)) {
              op = &o;
              break;
            }
            pick -= static_cast<std::uint32_t>(o.weight);
          }
          const auto began = std::chrono::steady_clock::now();
          int result = 0;
          const bool allowed = op->run(u, rng, &result);
          const long ms = static_cast<long>(
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
          tally.Note(op->name, result, allowed, ms, kCallLimitMs);
        }
      });
    }
    for (std::thread& t : threads) t.join();

    for (Unit& u : units) {
      if (u.handle >= 0) {
        EXPECT_EQ(dsc_Detach(u.handle), DSC_OK);
      }
      darvsim::FaultCounts c = u.device->FaultTally();
      faults.replies += c.replies;
      faults.dropped += c.dropped;
      faults.delayed += c.delayed;
      faults.truncated += c.truncated;
      faults.duplicated += c.duplicated;
      faults.corrupted += c.corrupted;
      faults.statuses += c.statuses;
      faults.closed += c.closed;
      u.device->Stop();
    }
  }
  const double seconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() / 1000.0;

  // The figures, for the record.
  std::printf("soak: %ld operations on %d handles, %d threads, seed %u, %.1f s, slowest call %ld ms (%s)\n",
              tally.operations, kDevices, kThreads, seed, seconds, tally.worstMs, tally.worstOperation.c_str());
  std::printf(
      "soak: %llu replies: %llu dropped, %llu delayed, %llu cut, %llu sent twice, %llu corrupted, "
      "%llu random status, %llu connections closed\n",
      static_cast<unsigned long long>(faults.replies), static_cast<unsigned long long>(faults.dropped),
      static_cast<unsigned long long>(faults.delayed), static_cast<unsigned long long>(faults.truncated),
      static_cast<unsigned long long>(faults.duplicated), static_cast<unsigned long long>(faults.corrupted),
      static_cast<unsigned long long>(faults.statuses), static_cast<unsigned long long>(faults.closed));
  std::map<int, long> byCode;
  for (const auto& [name, codes] : tally.outcomes) {
    std::printf("soak:   %s:", name.c_str());
    for (const auto& [code, n] : codes) {
      std::printf(" %d=%ld", code, n);
      byCode[code] += n;
    }
    std::printf("\n");
  }
  std::printf("soak: %ld device records found by searches\n", g_found.load());
  std::printf("soak: results:");
  for (const auto& [code, n] : byCode) std::printf(" %d=%ld", code, n);
  std::printf("\n");

  EXPECT_EQ(tally.operations, total);
  for (const std::string& v : tally.violations) ADD_FAILURE() << v;
  if (faulty) {
    EXPECT_GT(faults.dropped + faults.truncated + faults.corrupted + faults.closed, 0u);
  }
  EXPECT_LT(seconds, 170.0);
  const int descriptorsAfter = OpenDescriptors();
  if (descriptorsBefore >= 0) {
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
  }
}

}  // namespace
