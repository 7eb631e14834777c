// darvctl's writes on the model's operations, end to end: one check for a
// dry run and a real run, plans that read the device and skip unchanged
// values, one report of what was and was not written, secrets, the one
// address parser and checked output.
#include <nlohmann/json.hpp>

#include "ctl/ctl.h"

namespace ctltest {
namespace {

using Json = nlohmann::json;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Connections(Fleet& f) {
  int n = 0;
  for (auto& d : f.devices) n += d->ConnectionsOpened();
  return n;
}

constexpr int kDebugCommand = 19;

// A settings document nested far deeper than any real one.
std::string DeepDocument() {
  const std::size_t depth = 70000;
  return "{\"settings\": {\"name\": " + std::string(depth, '[') + std::string(depth, ']') + "}}";
}

// Refused before anything is sent, in the same words with --dry-run and
// without. The rows are operations any front end offers; the Python suite
// holds the same rows (python/tests), judged by the model's same codes.
TEST(DarvctlOperations, ADryRunRefusesWhatTheRealRunRefuses) {
  Fleet f(2);
  const std::string a = f.Address(0), b = f.Address(1);
  const std::string deep = TempFile("deep.json");
  WriteFile(deep, DeepDocument());
  struct Case {
    std::vector<std::string> args;
    const char* says;
    const char* never;  // what must not appear in the output, or ""
  } cases[] = {
      {{"set", a, "serial.fifo=999", "--port", "1"}, "0 to 255", ""},
      {{"set", a, "port.tcp-server", "value1=5000"}, "--port", ""},
      {{"set", a, "password=newpass"}, "secret", "newpass"},
      {{"set", a, "mail.account=password=mine"}, "secret", "mine"},
      {{"set", a + "," + b, "password=newpass", "--yes"}, "secret", "newpass"},
      {{"set", a, "private-key=abc"}, "secret", "abc"},
      {{"set", a + "," + b, "ip=192.0.2.50", "--yes"}, "one address for 2 devices", ""},
      {{"set", a, "ip", "127.0.0.1"}, "loopback", ""},
      {{"set", a, "ip", "224.0.0.5"}, "multicast", ""},
      {{"set", a, "ip=10.0.1.0", "netmask=255.255.255.0"}, "network's own address", ""},
      {{"set", a, "mail.alert", "smtp.example.org"}, "fields: text1", ""},
      {{"set", a, "mail.alert", "{\"text1\": 5}"}, "text1", ""},
      {{"set", a, "name", "x", "--port", "1"}, "takes no --port", ""},
      {{"import", a, deep}, "nested deeper than 64", ""},
      {{"info", "127.0.1.010"}, "leading zeros", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.says);
    std::vector<std::string> dry = c.args;
    dry.push_back("--dry-run");
    if (c.args[0] == "info") dry = c.args;
    Result real = Ctl(c.args), shown = Ctl(dry);
    EXPECT_EQ(real.exitCode, 2) << real.err;
    EXPECT_EQ(shown.exitCode, real.exitCode) << shown.err;
    EXPECT_TRUE(Has(real.err, c.says)) << real.err;
    EXPECT_EQ(shown.err, real.err);
    if (*c.never) {
      EXPECT_FALSE(Has(real.out + real.err + shown.out + shown.err, c.never));
    }
  }
  EXPECT_TRUE(f[0].QueryLog().empty());
  EXPECT_EQ(Connections(f), 0);
  std::remove(deep.c_str());
}

TEST(DarvctlOperations, SetPlansFromTheDeviceAndSkipsUnchangedValues) {
  Fleet f(1);
  const std::string a = f.Address(0);
  // A dry run reads the device: the current value, then the new one.
  Result r = Ctl({"set", a, "serial.fifo=4", "name=planned", "--port", "1", "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "serial.fifo (port 1): 1 -> 4")) << r.out;
  EXPECT_TRUE(Has(r.out, "name: darv-sim -> planned")) << r.out;
  EXPECT_TRUE(Has(r.out, "dry run: nothing sent")) << r.out;
  EXPECT_EQ(f[0].ConnectionsOpened(), 0);

  r = Ctl({"set", "--json", a, "serial.fifo=4", "name=planned", "--port", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Json report = Json::parse(r.out)[0]["data"];
  EXPECT_EQ(report["written"], (Json{{{"key", "serial.fifo"}, {"port", 1}}, {{"key", "name"}}})) << report;
  EXPECT_EQ(report["complete"], true);
  EXPECT_EQ(f[0].ConnectionsOpened(), 1);

  // The same again: nothing differs, nothing is written, no login.
  r = Ctl({"set", a, "serial.fifo=4", "name=planned", "--port", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "name: unchanged")) << r.out;
  EXPECT_EQ(f[0].ConnectionsOpened(), 1);

  // Every port named explicitly: one entry per port, unchanged ones kept out.
  r = Ctl({"set", "--json", a, "serial.fifo=4", "--port", "0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  report = Json::parse(r.out)[0]["data"];
  EXPECT_EQ(report["unchanged"], (Json{{{"key", "serial.fifo"}, {"port", 1}}})) << report;
  EXPECT_EQ(report["written"].size(), 3u) << report;
}

TEST(DarvctlOperations, ASetStoppedByARefusalSaysWhatWasWritten) {
  Fleet f(1);
  darvsim::Behaviour refuse;
  refuse.status = 2;
  f[0].SetConfig(kDebugCommand, refuse);
  Result r = Ctl({"set", f.Address(0), "name=first", "debug=7", "time-server=ntp.example.org"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "written: name; not written: debug, time-server")) << r.err;
  auto lock = f[0].LockState();
  EXPECT_EQ(f[0].state().identity.name, "first");
  EXPECT_EQ(f[0].state().time.server, "time.example.net");
}

TEST(DarvctlOperations, ARestoreAppliesWhatItCanAndReportsTheRest) {
  Fleet f(2);
  Result r = Ctl({"export", f.Address(0)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Json doc = Json::parse(r.out);
  doc["settings"]["name"] = "restored";
  // value1 holds 9600, which the write (one byte) cannot carry.
  doc["ports"][0]["serial.ioctl"]["value2"] = 5;
  const std::string file = TempFile("restore.json");
  WriteFile(file, doc.dump());
  r = Ctl({"import", "--json", f.Address(1), file});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  Json j = Json::parse(r.out)[0]["data"];
  ASSERT_EQ(j["not_writable"].size(), 1u) << j;
  EXPECT_EQ(j["not_writable"][0]["key"], "serial.ioctl");
  EXPECT_EQ(j["not_writable"][0]["port"], 1);
  EXPECT_EQ(j["written"], (Json{{{"key", "name"}}})) << j;
  {
    auto lock = f[1].LockState();
    EXPECT_EQ(f[1].state().identity.name, "restored");
  }
  r = Ctl({"import", f.Address(1), file});
  EXPECT_TRUE(Has(r.err, "not writable: serial.ioctl (port 1)")) << r.err;
  std::remove(file.c_str());
}

TEST(DarvctlOperations, SecretsAreNeverShownAndChangedOnlyByTheirOwnCommand) {
  Fleet f(1);
  const std::string a = f.Address(0);
  for (std::vector<std::string> args :
       {std::vector<std::string>{"get", a, "mail.account"}, {"get", "--json", a, "mail.account"}, {"export", a}}) {
    Result r = Ctl(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Has(r.out + r.err, "mailpass")) << r.out;
  }
  Result r = Ctl({"export", a});
  Json leftOut = Json::parse(r.out)["left_out"];
  EXPECT_TRUE(Has(leftOut.dump(), "\"mail.account\"")) << leftOut;
  EXPECT_TRUE(Has(leftOut.dump(), "\"dio.state\"")) << leftOut;

  // An empty new password only when asked for.
  r = Ctl({"password", a, "--new-password-stdin"}, {{"DARV_PASSWORD", kPassword}}, "\n");
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_TRUE(Has(r.err, "empty")) << r.err;
  r = Ctl({"secret", a, "mail.account", "--new-stdin"}, {{"DARV_PASSWORD", kPassword}}, "new-mail-pw\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(Has(r.out + r.err, "new-mail-pw"));
  {
    auto lock = f[0].LockState();
    EXPECT_EQ(f[0].state().alerts.mailPassword, "new-mail-pw");
    EXPECT_EQ(f[0].state().alerts.mailUser, "alerts");
  }
  // An empty DARV_PASSWORD is no password at all.
  const int connections = f[0].ConnectionsOpened();
  r = Ctl({"set", a, "name=x"}, {{"DARV_PASSWORD", ""}});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_TRUE(Has(r.err, "a login is needed")) << r.err;
  EXPECT_EQ(f[0].ConnectionsOpened(), connections);
}

TEST(DarvctlOperations, ValuesTakeJsonAndAnEscapedComma) {
  Fleet f(1);
  const std::string a = f.Address(0);
  Result r = Ctl({"set", a, "mail.alert", "{\"text1\": \"smtp.example.org\", \"value1\": 2525}"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Ctl({"set", a, "ip-location", "text1=host\\,one,value1=4001"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Ctl({"get", "--json", a, "mail.alert", "ip-location"});
  Json j = Json::parse(r.out)[0]["data"];
  EXPECT_EQ(j["mail.alert"]["text1"], "smtp.example.org");
  EXPECT_EQ(j["mail.alert"]["value1"], 2525);
  EXPECT_EQ(j["ip-location"]["text1"], "host,one");
  EXPECT_EQ(j["ip-location"]["value1"], 4001);
}

TEST(DarvctlOperations, InventoryNamesThatReadAsAddressesAreRefused) {
  Fleet f(2);
  for (const char* name : {"127.0.1.5", "0x7f.1", "127.1", "02:00:00:00:00:01"}) {
    SCOPED_TRACE(name);
    const std::string inv = TempFile("inv.toml");
    WriteFile(inv, std::string("[[device]]\nname = \"") + name + "\"\naddress = \"" + f.Address(0) + "\"\n");
    Result r = Ctl({"-i", inv, "info", f.Address(1)});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    std::remove(inv.c_str());
  }
  // Comma lists take names and groups.
  const std::string inv = TempFile("inv.toml");
  WriteFile(inv, "[[device]]\nname = \"pump\"\naddress = \"" + f.Address(0) + "\"\ngroups = [\"g\"]\n\n[[device]]\n" +
                     "name = \"fan\"\naddress = \"" + f.Address(1) + "\"\n");
  Result r = Ctl({"-i", inv, "get", "--json", "pump,fan", "name"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out).size(), 2u) << r.out;
  r = Ctl({"-i", inv, "get", "--json", "@g,fan", "name"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out).size(), 2u) << r.out;
  std::remove(inv.c_str());
}

TEST(DarvctlOperations, OutputThatCannotBeWrittenFailsAndKeepsTheLog) {
  if (!Child::CanInterrupt()) GTEST_SKIP() << "no /dev/full and shell here";
  Fleet f(1);
  const std::string a = f.Address(0);
  {
    auto lock = f[0].LockState();
    const std::string log = "boot\nlink up\n";
    f[0].state().transfer.log.assign(log.begin(), log.end());
  }
  // Data that never reached stdout is a failure, with the system's reason.
  for (std::string command : {std::string("export ") + a, std::string("get ") + a + " name"}) {
    SCOPED_TRACE(command);
    Result r = ctltest::Run({"/bin/sh", "-c", "\"$0\" " + command + " > /dev/full", g_darvctl}, "",
                            {{"DARV_PASSWORD", kPassword}});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Has(r.err, "cannot write the output")) << r.err;
  }
  // The log is cleared only once it is stored whole.
  Result r = Ctl({"log", a, "--clear", "--output", "/nonexistent/dir/log.txt"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Has(r.err, "not cleared")) << r.err;
  r = ctltest::Run({"/bin/sh", "-c", "\"$0\" --timeout 200 log " + a + " --clear > /dev/full", g_darvctl}, "",
                   {{"DARV_PASSWORD", kPassword}});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  auto lock = f[0].LockState();
  EXPECT_EQ(f[0].state().alerts.logClears, 0);
}

}  // namespace
}  // namespace ctltest

namespace ctltest {
namespace {

TEST(DarvctlOperations, ASearchStoppedAtItsLimitSaysSo) {
#ifdef _WIN32
  // The same code natively; 513 simulated devices (two threads each) under
  // wine would take more than the suite's time.
  GTEST_SKIP() << "natively only";
#endif
  // One more device than a search keeps.
  Child sim({g_darvsim, "--count", "513", "--base", "127.0.4.1", "--password", kPassword, "--seconds", "120"});
  ASSERT_TRUE(sim.WaitForOutput("ready", 60000)) << sim.Out();
  Result r = Ctl({"search", "--json", "--passes", "10", "--quiet-ms", "300"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  Json all = Json::parse(r.out);
  ASSERT_EQ(all.size(), 513u);
  EXPECT_EQ(all.back()["device"], "search");
  EXPECT_TRUE(Has(all.back()["error"]["message"].get<std::string>(), "limit of 512")) << all.back();
  r = Ctl({"search", "--passes", "10", "--quiet-ms", "300"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "limit of 512 devices")) << r.err;
  // --all cannot have reached every device: not a success.
  r = Ctl({"--passes", "10", "--quiet-ms", "300", "get", "--all", "name"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Has(r.err, "512 of 513 devices succeeded")) << r.err;
}

TEST(DarvctlOperations, AFleetFileNamesItsFailuresAndRestoresOneSectionOntoAnother) {
  Fleet f(3);
  Silence(f[2]);
  ASSERT_EQ(Ctl({"set", f.Address(0), "name=source"}).exitCode, 0);
  Result r = Ctl({"export", "--fleet", f.List()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  Json fleet = Json::parse(r.out);
  EXPECT_EQ(fleet["devices"].size(), 2u);
  ASSERT_EQ(fleet["failed"].size(), 1u) << fleet["failed"];
  EXPECT_EQ(fleet["failed"][0]["device"], f.Address(2));
  EXPECT_EQ(fleet["failed"][0]["error"]["name"], "DSC_ETIMEOUT");
  const std::string file = TempFile("fleet.json");
  WriteFile(file, r.out);
  // Device A's section onto device B.
  r = Ctl({"import", f.Address(1), file, "--from", MacOf(f[0].identity())});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  {
    auto lock = f[1].LockState();
    EXPECT_EQ(f[1].state().identity.name, "source");
  }
  std::remove(file.c_str());
}

}  // namespace
}  // namespace ctltest
