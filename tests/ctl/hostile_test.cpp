// darvctl against hostile devices: every text and record they serve holds
// control characters, escape sequences, bytes that are no UTF-8 and random
// bytes. Every command must end with a clean exit code and valid output.
#include "sim/hostile.h"

#include <nlohmann/json.hpp>

#include "ctl/ctl.h"

namespace ctltest {
namespace {

using Json = nlohmann::json;

// Valid UTF-8 holding no C0 control but the newline, no DEL, no C1 control
// and none of the characters that reorder or break a line; "" when so,
// else what is wrong.
std::string Unclean(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = b(0);
    std::size_t n = c < 0x80                   ? 1
                    : (c >= 0xC2 && c <= 0xDF) ? 2
                    : (c >= 0xE0 && c <= 0xEF) ? 3
                    : (c >= 0xF0 && c <= 0xF4) ? 4
                                               : 0;
    if (n == 0 || i + n > s.size()) return "no UTF-8 at " + std::to_string(i);
    std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      if ((b(k) & 0xC0) != 0x80) return "no UTF-8 at " + std::to_string(i);
      cp = (cp << 6) | (b(k) & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return "no UTF-8 at " + std::to_string(i);
    }
    if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x2028 && cp <= 0x202E) ||
        (cp >= 0x2066 && cp <= 0x2069)) {
      return "control U+" + std::to_string(cp) + " at " + std::to_string(i);
    }
    i += n;
  }
  return "";
}

void ExpectClean(const std::vector<std::string>& args, const Result& r) {
  std::string what;
  for (const std::string& a : args) what += a + " ";
  SCOPED_TRACE(what);
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1 || r.exitCode == 2) << r.exitCode << "\n" << r.err;
  EXPECT_EQ(Unclean(r.out), "");
  EXPECT_EQ(Unclean(r.err), "");
  // Bad usage (a hostile export may hold a value no write takes, such as a
  // netmask that is no netmask) prints nothing but the reason.
  if (r.exitCode == 2) {
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
    return;
  }
  bool json = std::find(args.begin(), args.end(), "--json") != args.end() || args[0] == "export";
  if (json && args[0] != "watch") {
    // The one result shape, or for one device's export its document.
    Json j = Json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out.substr(0, 2000);
    if (j.is_array()) {
      for (const Json& e : j) {
        EXPECT_TRUE(e.contains("device") && e.contains("ok")) << e.dump();
        EXPECT_TRUE(e["ok"] ? e.contains("data") : e.contains("error")) << e.dump();
      }
    } else {
      EXPECT_EQ(j["format"], "darv-settings");
    }
  }
}

struct Hostile : Fleet {
  Hostile() : Fleet(2) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
      auto lock = (*this)[i].LockState();
      darvsim::MakeHostile((*this)[i].state(), 20270101u + static_cast<std::uint32_t>(i));
    }
  }
};

TEST(DarvctlHostile, EveryCommandEndsCleanly) {
  Hostile f;
  const std::string a = f.Address(0), both = f.List();
  std::string file = TempFile("hostile.json"), firmware = TempFile("hostile.bin");
  WriteFile(firmware, std::string(600, 'f'));
  std::vector<std::string> every;
  for (const char* area :
       {"identity.*", "time.*", "network.*", "alerts.*", "serial.*", "mode.*", "dio.*", "dial-up.*"}) {
    every.push_back(area);
  }
  std::vector<std::vector<std::string>> commands = {
      {"search", "--to", a, "--passes", "1"},
      {"search", "--json", "--to", a, "--to", f.Address(1), "--passes", "1"},
      {"info", a},
      {"info", "--json", a},
      {"info", both},
      {"info", "--json", both},
      {"export", a},
      {"export", "--json", both},
      {"set", a, "port.tcp-server=value1=4001", "--port", "1"},
      {"set", "--json", both, "name=plain", "serial.name=plain", "--port", "0"},
      {"log", a},
      {"log", "--json", both},
      {"upgrade", a, firmware},
      {"upgrade", "--json", a, firmware},
  };
  for (const char* json : {"", "--json"}) {
    std::vector<std::string> get{"get", both};
    if (*json) get.push_back(json);
    get.insert(get.end(), every.begin(), every.end());
    commands.push_back(get);
  }
  for (const std::vector<std::string>& args : commands) ExpectClean(args, Ctl(args));

  // An export of a hostile device back into the other one, text and JSON.
  {
    auto lock = f[0].LockState();
    darvsim::MakeHostile(f[0].state(), 7);
  }
  WriteFile(file, Ctl({"export", a}).out);
  for (std::vector<std::string> args : {std::vector<std::string>{"import", "--dry-run", f.Address(1), file},
                                        {"import", f.Address(1), file},
                                        {"import", "--json", f.Address(1), file}}) {
    ExpectClean(args, Ctl(args));
  }

  // The IP location report carries the hostile location text.
  const int port = 47100 + static_cast<int>(f[0].identity().address >> 24);
  for (const char* json : {"", "--json"}) {
    std::vector<std::string> args{"watch", "--address", "127.0.0.1", "--port", std::to_string(port), "--count", "1"};
    if (*json) args.push_back(json);
    std::vector<std::string> argv{g_darvctl};
    argv.insert(argv.end(), args.begin(), args.end());
    Child watch(argv);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      darvsim::SendLocationReport(f[0], darvsim::Ip("127.0.0.1"), static_cast<std::uint16_t>(port));
      ended = watch.Ended(100);
    }
    ASSERT_TRUE(ended);
    Result r = watch.Wait(1000);
    ExpectClean(args, r);
    if (*json) {
      EXPECT_FALSE(Json::parse(r.out, nullptr, false).is_discarded()) << r.out;
    }
  }

  ExpectClean({"restart", "--json", both}, Ctl({"restart", "--json", both}));
  std::remove(file.c_str());
  std::remove(firmware.c_str());
}

}  // namespace
}  // namespace ctltest
