// darv-sim as a process: its fleet of devices, misbehaviour and state file.
#include <nlohmann/json.hpp>
#include <set>

#include "ctl/ctl.h"

namespace ctltest {
namespace {

using Json = nlohmann::json;

// The tests run the simulator as its own process on loopback addresses and talk to it through
// separate runs of the control program made with Ctl, judging exit codes and printed text. The
// first three hold it as a Child, whose scope bounds its life, and wait for "ready" before the
// first request. The last uses Run instead, as there the program is expected to give up by itself.
// Where state matters, a temporary file is what links one run, or the test itself, to the next.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DarvSim, ServesAFleetOnConsecutiveAddresses) {
  Child sim({g_darvsim, "--count", "3", "--base", "127.0.9.2", "--password", kPassword, "--silent", "3", "--refuse",
             "50=254", "--seconds", "60"});
  ASSERT_TRUE(sim.WaitForOutput("ready", 20000)) << sim.Out();
  std::string table = sim.Out();
  for (const char* a : {"127.0.9.2", "127.0.9.3", "127.0.9.4"}) EXPECT_TRUE(Has(table, a)) << table;
  EXPECT_TRUE(Has(table, "silent")) << table;

  Result r = Ctl({"search", "--to", "127.0.9.2", "--to", "127.0.9.3", "--passes", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "2 devices found")) << r.err;
  // A value the devices do not hold (1): an unchanged one is not written.
  r = Ctl({"set", "127.0.9.2,127.0.9.3,127.0.9.4", "serial.fifo", "2", "--port", "1", "--yes"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "status 254")) << r.err;
  EXPECT_TRUE(Has(r.err, "time-out")) << r.err;
  r = Ctl({"set", "127.0.9.2", "serial.name", "ok", "--port", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(DarvSim, StateFileKeepsSettingsAcrossRuns) {
  std::string state = TempFile("state.json");
  {
    // Stopped by Ctrl-C once the sets are done where a child can be
    // interrupted; elsewhere it runs out its time, long for a busy machine.
    std::vector<std::string> argv{g_darvsim, "--count", "1", "--base", "127.0.9.20", "--password", kPassword, "--state",
                                  state};
    if (!Child::CanInterrupt()) argv.insert(argv.end(), {"--seconds", "20"});
    Child sim(argv);
    ASSERT_TRUE(sim.WaitForOutput("ready", 20000)) << sim.Out();
    for (std::vector<std::string> set : {std::vector<std::string>{"serial.name", "Kept", "--port", "3"},
                                         {"name", "Kept name"},
                                         {"ip", "192.0.2.99"},
                                         {"time-zone", "43"}}) {
      set.insert(set.begin(), {"set", "127.0.9.20"});
      Result r = Ctl(set);
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    if (Child::CanInterrupt()) sim.Interrupt();
    EXPECT_EQ(sim.Wait(30000).exitCode, 0);
  }
  EXPECT_TRUE(Has(ReadFile(state), "127.0.9.20"));
  Child sim({g_darvsim, "--count", "1", "--base", "127.0.9.20", "--state", state, "--seconds", "60"});
  ASSERT_TRUE(sim.WaitForOutput("ready", 20000)) << sim.Out();
  EXPECT_TRUE(Has(sim.Out(), "state loaded"));
  struct Case {
    std::vector<std::string> get;
    const char* value;
  } cases[] = {
      {{"serial.name", "--port", "3"}, "Kept"},
      {{"name"}, "Kept name"},
      {{"ip"}, "192.0.2.99"},
      {{"time-zone"}, "index=43,offset=UTC+05:30"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.get;
    args.insert(args.begin(), {"get", "127.0.9.20"});
    Result r = Ctl(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.value) + "\n");
  }
  Result r;
  // The password came back with the state.
  r = Ctl({"set", "127.0.9.20", "serial.fifo", "0", "--port", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::remove(state.c_str());
}

TEST(DarvSim, StateFileMayNameOnlySomeSettings) {
  std::string state = TempFile("partial.json");
  // "hello\n" as hexadecimal; everything the file leaves out keeps its default.
  WriteFile(state, R"({"devices": [{"address": "127.0.9.30", "password": "s3cret-pw",
    "state": {"identity": {"name": "From file", "watchdog": "not a number"},
              "transfer": {"log": "68656c6c6f0a"}}}]})");
  Child sim({g_darvsim, "--count", "1", "--base", "127.0.9.30", "--state", state, "--seconds", "60"});
  ASSERT_TRUE(sim.WaitForOutput("ready", 20000)) << sim.Out();
  Result r = Ctl({"get", "127.0.9.30", "name"});
  EXPECT_EQ(r.out, "From file\n") << r.err;
  // A value of the wrong type counts like a missing one: the text given for the watchdog leaves it
  // at its default, and the rest of the file still loads.
  EXPECT_EQ(Ctl({"get", "127.0.9.30", "watchdog"}).out, "on\n");
  EXPECT_EQ(Ctl({"get", "127.0.9.30", "time-server"}).out, "time.example.net\n");
  r = Ctl({"log", "127.0.9.30"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "hello\n");
  std::remove(state.c_str());
}

// A refused write leaves the device as it was: the name reads back unchanged.
TEST(DarvSim, RefusedCommandChangesNothing) {
  Child sim({g_darvsim, "--count", "1", "--base", "127.0.9.50", "--password", kPassword, "--refuse", "16", "--seconds",
             "60"});
  ASSERT_TRUE(sim.WaitForOutput("ready", 20000)) << sim.Out();
  Result r = Ctl({"set", "127.0.9.50", "name", "renamed"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "refused by the device")) << r.err;
  r = Ctl({"get", "127.0.9.50", "name"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "darv-sim\n");
}

// Each answering device reports its own address and settings to --report.
TEST(DarvSim, SendsIpLocationReportsThatDarvctlWatchReceives) {
  const std::string port = "47311";
  Child watch({g_darvctl, "watch", "--json", "--address", "127.0.0.1", "--port", port, "--count", "2"});
  Child sim({g_darvsim, "--count", "2", "--base", "127.0.9.60", "--report", "127.0.0.1:" + port, "--report-ms", "50",
             "--seconds", "60"});
  ASSERT_TRUE(sim.WaitForOutput("ready", 20000)) << sim.Out();
  // Reports keep coming, so the listener gets two however late it started.
  ASSERT_TRUE(watch.Ended(20000));
  Result r = watch.Wait(1000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::set<std::string> from;
  std::size_t at = 0;
  for (std::size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    Json j = Json::parse(r.out.substr(at, end - at));
    const std::string address = j["address"];
    EXPECT_TRUE(address == "127.0.9.60" || address == "127.0.9.61") << address;
    // Ethernet address 02:00 and the four octets of the device's address.
    EXPECT_EQ(j["mac"], address == "127.0.9.60" ? "02:00:7f:00:09:3c" : "02:00:7f:00:09:3d");
    EXPECT_EQ(j["netmask"], "255.255.255.0");
    EXPECT_EQ(j["product"], "0x00011234");
    from.insert(address);
  }
  EXPECT_FALSE(from.empty()) << r.out;
}

TEST(DarvSim, RefusesABrokenStateFile) {
  std::string state = TempFile("broken.json");
  WriteFile(state, "{ not json");
  // The --seconds limit ends the run even if the file were accepted, so the test cannot hang on
  // it.
  Result r = ctltest::Run({g_darvsim, "--count", "1", "--base", "127.0.9.40", "--state", state, "--seconds", "5"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(Has(r.err, "not a JSON object")) << r.err;
  std::remove(state.c_str());
}

}  // namespace
}  // namespace ctltest

namespace ctltest {
namespace {

TEST(DarvSim, HostileOptionServesBytesThatAreNoText) {
  Child sim({g_darvsim, "--count", "1", "--base", "127.0.9.40", "--password", kPassword, "--hostile", "--seed", "5",
             "--seconds", "60"});
  ASSERT_TRUE(sim.WaitForOutput("ready", 20000)) << sim.Out();
  EXPECT_TRUE(sim.Out().find("hostile") != std::string::npos) << sim.Out();
  Result r = Ctl({"get", "--json", "127.0.9.40", "name", "time-server"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  nlohmann::json j = nlohmann::json::parse(r.out)[0]["data"];
  // Full-width fields of control characters and bytes that are no UTF-8.
  EXPECT_TRUE(j["name"].contains("hex")) << j;
  EXPECT_EQ(j["name"]["hex"].get<std::string>().size(), 2u * 39);
  EXPECT_TRUE(j["time-server"].contains("hex")) << j;
}

}  // namespace
}  // namespace ctltest
