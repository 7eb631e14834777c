// A network failure keeps the operating system's words for its socket
// error: the port another socket holds, in darvctl's text and JSON.
#include <nlohmann/json.hpp>

#include "ctl/ctl.h"

namespace ctltest {
namespace {

using Json = nlohmann::json;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "Address in use" as darvctl shows it: on Windows the system's message
// and the number, or the number alone where the system has no text for it
// (wine has none for the socket errors).
#ifdef _WIN32
constexpr const char* kInUse = "error 10048";
#else
constexpr const char* kInUse = "Address already in use";
#endif

// UDP ports held by this process for the test's length (listeners bind
// without address reuse, so nobody else binds them).
struct HeldPorts {
  std::vector<int> listeners;
  HeldPorts(std::uint32_t address, const std::vector<int>& ports) {
    for (int p : ports) {
      int l = -1;
      if (dsc_IPLocationStart(&l, address, p) == DSC_OK) listeners.push_back(l);
    }
  }
  ~HeldPorts() {
    for (int l : listeners) dsc_IPLocationEnd(l);
  }
};

TEST(DarvctlSystemError, WatchOnAPortInUseSaysSo) {
  const int port = 47900;
  HeldPorts held(darvsim::Ip("127.0.0.1"), {port});
  ASSERT_EQ(held.listeners.size(), 1u);
  for (const char* json : {"", "--json"}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args{"watch", "--address", "127.0.0.1", "--port", std::to_string(port), "--seconds", "1"};
    if (*json) args.push_back(json);
    Result r = Ctl(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Has(r.err, "cannot listen on 127.0.0.1:47900: network failure")) << r.err;
    EXPECT_TRUE(Has(r.err, std::string("(system: ")) && Has(r.err, kInUse)) << r.err;
    EXPECT_TRUE(Has(r.err, "(DSC_ENET -3)")) << r.err;
  }
}

// Every local port a query may bind is taken: the query fails before it
// sends anything, with the bind's error.
// Every candidate port held by another process: the query takes a port
// the system chooses, and nothing fails for want of one.
TEST(DarvctlSystemError, QueryWithEveryCandidatePortHeldStillSucceeds) {
  Fleet f(1);
  std::vector<int> candidates;
  for (int k = 0; k < 13; ++k) candidates.push_back(13316 + 4096 * k);
  HeldPorts held(0, candidates);
  ASSERT_EQ(held.listeners.size(), candidates.size());

  for (const char* json : {"", "--json"}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args{"info", f.Address(0)};
    if (*json) args.push_back(json);
    Result r = Ctl(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Has(r.err + r.out, "system")) << r.err << r.out;
  }
}

// A failure with no socket error behind it gets no system text: a device
// that answers nothing gives the time-out.
TEST(DarvctlSystemError, OtherFailuresGetNoSystemText) {
  Fleet f(1);
  Silence(f[0]);
  for (const char* json : {"", "--json"}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args{"info", f.Address(0)};
    if (*json) args.push_back(json);
    Result r = Ctl(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Has(r.err, "time-out")) << r.err;
    EXPECT_FALSE(Has(r.err + r.out, "system")) << r.err << r.out;
  }
}

}  // namespace
}  // namespace ctltest
