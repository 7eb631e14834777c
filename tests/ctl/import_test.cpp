// darvctl's import end to end: every exported key round-trips between two
// devices, and a failure or Ctrl-C in the middle says what was written.
#include <nlohmann/json.hpp>

#include "ctl/ctl.h"

namespace ctltest {
namespace {

using Json = nlohmann::json;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Json Export(Fleet& f, std::size_t i) {
  Result r = Ctl({"export", f.Address(i)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Json j = Json::parse(r.out);
  j.erase("device");
  j["settings"].erase("ip");  // the device's own address is not copied
  return j;
}

TEST(DarvctlImport, EveryExportedKeyRoundTrips) {
  Fleet f(2);
  // One set, one login: every exported key of A given a value that is not
  // the default (device keys ignore --port, port keys take port 2).
  Result r = Ctl({"set",
                  f.Address(0),
                  "name=round trip",
                  "watchdog=off",
                  "debug=1",
                  "console=0",
                  "time-server=ntp.example.org",
                  "time-zone=index=40",
                  "netmask=255.255.0.0",
                  "gateway=192.0.2.254",
                  "ip-config=1",
                  "ip-location=text1=203.0.113.9,value2=61",
                  "dns=dns2=198.51.100.99",
                  "snmp=value1=200,text2=" + std::string(40, 'S'),
                  "alert=value2=31",
                  "mail.alert=value1=2525,text6=" + std::string(64, 'm'),
                  "ip-filter=flag=1",
                  "dio.mode=line1",
                  "cmd-state=value1=2",
                  "modem=18",
                  "port.alert=value1=1",
                  "serial.name=rt port",
                  "serial.fifo=0",
                  "serial.interface=1",
                  "serial.ioctl=value1=7,value2=200",
                  "port.op-mode=200",
                  "port.packing=value1=3",
                  "port.inactivity=5",
                  "port.tcp-alive=9",
                  "port.driver-mode=1",
                  "port.tcp-server=value1=5001",
                  "port.tcp-client=text1=198.51.100.7",
                  "port.udp=value2=5002",
                  "--port",
                  "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(f[0].ConnectionsOpened(), 1);

  Json a = Export(f, 0), b = Export(f, 1);
  // The table above leaves no exported key out.
  for (const auto& [key, value] : a["settings"].items()) EXPECT_NE(value, b["settings"][key]) << key;
  for (const auto& [key, value] : a["ports"][1].items()) {
    if (key != "port") {
      EXPECT_NE(value, b["ports"][1][key]) << key;
    }
  }

  std::string file = TempFile("roundtrip.json");
  WriteFile(file, Ctl({"export", f.Address(0)}).out);
  r = Ctl({"import", f.Address(1), file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Export(f, 1), a);
  // Nothing left to write: no login at all the second time.
  int logins = f[1].ConnectionsOpened();
  r = Ctl({"import", "--json", f.Address(1), file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Json report = Json::parse(r.out)[0]["data"];
  EXPECT_TRUE(report["changes"].empty()) << report;
  EXPECT_EQ(f[1].ConnectionsOpened(), logins);
  std::remove(file.c_str());
}

// A and B differ in the name, the debug value and the time server, written
// in that order; B refuses or delays the second write.
struct Failing {
  Fleet f{2};
  std::string file = TempFile("partial.json");
  Failing() {
    Result r = Ctl({"set", f.Address(0), "name=from A", "debug=7", "time-server=ntp.example.org"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    WriteFile(file, Ctl({"export", f.Address(0)}).out);
  }
  ~Failing() { std::remove(file.c_str()); }
  void HoldsOnlyTheName() {
    auto lock = f[1].LockState();
    EXPECT_EQ(f[1].state().identity.name, "from A");
    EXPECT_EQ(f[1].state().identity.debug, 0);
    EXPECT_EQ(f[1].state().time.server, "time.example.net");
  }
};

constexpr int kDebugCommand = 19;

TEST(DarvctlImport, AFailureStopsAndSaysWhatWasWritten) {
  Failing t;
  darvsim::Behaviour refuse;
  refuse.status = 2;
  t.f[1].SetConfig(kDebugCommand, refuse);

  Result r = Ctl({"import", t.f.Address(1), t.file});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "written: name; not written: debug, time-server")) << r.err;
  t.HoldsOnlyTheName();

  r = Ctl({"import", "--json", t.f.Address(1), t.file});
  EXPECT_EQ(r.exitCode, 1);
  Json j = Json::parse(r.out)[0];
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["error"]["name"], "DSC_EFAIL");
  // The name was written the first time: nothing of it is left to write.
  EXPECT_EQ(j["data"]["written"], Json::array());
  EXPECT_EQ(j["data"]["unconfirmed"], Json::array());
  EXPECT_EQ(j["data"]["not_written"], (Json{{{"key", "debug"}}, {{"key", "time-server"}}}));
}

TEST(DarvctlImport, CtrlCStopsAndSaysWhatWasWritten) {
  if (!Child::CanInterrupt()) GTEST_SKIP() << "no Ctrl-C for a child process here";
  Failing t;
  darvsim::Behaviour late;
  late.delayMs = 3000;
  t.f[1].SetConfig(kDebugCommand, late);
  // Short waits, many of them: Ctrl-C is seen between two waits.
  Child child({g_darvctl, "--timeout", "300", "--retries", "20", "import", t.f.Address(1), t.file},
              {{"DARV_PASSWORD", kPassword}});
  // Challenge, credential, the name, the debug value.
  ASSERT_TRUE(t.f[1].WaitConfigs(4, 10000));
  child.Interrupt();
  Result r = child.Wait(10000);
  EXPECT_EQ(r.exitCode, 130);
  // The device has the debug value; its answer never came.
  EXPECT_TRUE(Has(r.err, "written: name; unconfirmed (sent, no answer): debug; not written: time-server")) << r.err;
  EXPECT_TRUE(t.f[1].WaitClosed(1, 6000));
  auto lock = t.f[1].LockState();
  EXPECT_EQ(t.f[1].state().identity.name, "from A");
  EXPECT_EQ(t.f[1].state().time.server, "time.example.net");
}

}  // namespace
}  // namespace ctltest
