// darvctl as a process against simulated devices: what it prints, its exit
// codes, and what the devices received and hold afterwards.
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "ctl/ctl.h"

namespace ctltest {
namespace {

using Json = nlohmann::json;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Both ways of searching must find the same three devices. The summary gives an exact number, so
// the broadcast case relies on this fleet being the only devices that answer.
TEST(Darvctl, SearchListsTheDevicesFound) {
  Fleet f(3);
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"directed", {"search", "--to", f.Address(0), "--to", f.Address(1), "--to", f.Address(2), "--passes", "1"}},
      {"broadcast", {"search", "--quiet-ms", "300", "--passes", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Ctl(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(Has(r.out, MacOf(f[i].identity()))) << r.out;
      EXPECT_TRUE(Has(r.out, f.Address(i))) << r.out;
    }
    EXPECT_TRUE(Has(r.err, "3 devices found")) << r.err;  // a summary: stderr
  }
  // Asks one of the three running devices, so exactly one entry must come back.
  Result r = Ctl({"search", "--json", "--to", f.Address(1), "--passes", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Json j = Json::parse(r.out);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["device"], f.Address(1));
  EXPECT_EQ(j[0]["ok"], true);
  EXPECT_EQ(j[0]["data"]["mac"], MacOf(f[1].identity()));
  EXPECT_EQ(j[0]["data"]["address"], f.Address(1));  // the one name of every front end
  EXPECT_EQ(j[0]["data"]["direct"], true);
  EXPECT_EQ(j[0]["data"]["name"], "darv-sim");
}

// A device that does not answer gives exit code 1, a failure, not the 2 of bad usage. With --json
// the address still gets an entry on stdout, with ok false and the error's name, so a script can
// tell which one failed.
TEST(Darvctl, DirectedSearchToNothingFails) {
  Result r = Ctl({"search", "--to", "127.0.0.250", "--quiet-ms", "100", "--passes", "1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "127.0.0.250: no device answered")) << r.err;
  r = Ctl({"search", "--json", "--to", "127.0.0.250", "--quiet-ms", "100", "--passes", "1"});
  EXPECT_EQ(r.exitCode, 1);
  Json j = Json::parse(r.out);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["device"], "127.0.0.250");
  EXPECT_EQ(j[0]["ok"], false);
  EXPECT_EQ(j[0]["error"]["name"], "DSC_ETIMEOUT");
}

TEST(Darvctl, InfoShowsIdentityAndPorts) {
  Fleet f(1);
  {
    // Set in the device's state rather than through darvctl, so the 7 read below must have come
    // from the device. Index 2 is port 3. The braces free the state before the other process asks
    // for it.
    auto lock = f[0].LockState();
    f[0].state().serial.ports[2].fifo = 7;
  }
  Result r = Ctl({"info", f.Address(0)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.out, MacOf(f[0].identity()))) << r.out;
  EXPECT_TRUE(Has(r.out, "Port 3")) << r.out;

  r = Ctl({"info", "--json", f.Address(0)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Json j = Json::parse(r.out);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["ok"], true);
  // Replaces j by a part of itself. This works because the JSON library's assignment takes its
  // operand by value, so the part is copied before the old document is dropped.
  j = j[0]["data"];
  EXPECT_EQ(j["device"]["mac"], MacOf(f[0].identity()));
  ASSERT_EQ(j["ports"].size(), 4u);
  EXPECT_EQ(j["ports"][2]["serial.fifo"], 7);
  EXPECT_EQ(j["ports"][2]["serial.name"], "Port 3");
  EXPECT_EQ(j["network"]["gateway"], "192.0.2.1");
  EXPECT_EQ(j["network"]["dns"]["dns1"], "198.51.100.53");
}

TEST(Darvctl, SetWritesTheDeviceAndGetReadsItBack) {
  Fleet f(1);
  Result r = Ctl({"set", f.Address(0), "serial.name", "Line A", "--port", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(PortName(f[0], 2), "Line A");
  // Port 1 must keep its name: a write with --port 2 touches that port alone.
  EXPECT_EQ(PortName(f[0], 1), "Port 1");
  r = Ctl({"get", f.Address(0), "serial.name", "--port", "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A single key read from a single port prints the bare value, without the key's name, so a shell
  // can use it directly.
  EXPECT_EQ(r.out, "Line A\n");

  // Port 0 writes every port; get without --port reads them all.
  r = Ctl({"set", f.Address(0), "serial.fifo", "0", "--port", "0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Ctl({"get", "--json", f.Address(0), "serial.fifo"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Json j = Json::parse(r.out)[0]["data"]["serial.fifo"];
  // Read without --port, the key becomes an array with one entry for each of the four ports.
  ASSERT_EQ(j.size(), 4u);
  for (const Json& e : j) EXPECT_EQ(e["value"], 0);
}

TEST(Darvctl, BadUsageIsRefusedBeforeAnythingIsSent) {
  Fleet f(1);
  const std::string a = f.Address(0);
  struct Case {
    std::vector<std::string> args;
    // Part of the message expected on stderr. It ties the refusal to its cause, since the exit
    // code is the same in every row.
    const char* says;
  } cases[] = {
      {{"set", a, "serial.name", "sixteen-letters!", "--port", "1"}, "at most 15 bytes"},
      {{"set", a, "serial.fifo", "256", "--port", "1"}, "0 to 255"},
      {{"set", a, "serial.fifo", "on", "--port", "1"}, "whole number"},
      {{"set", a, "serial.fifo", "1"}, "--port"},
      {{"set", a, "serial.fifo=1", "--port", "-1"}, "--port"},
      {{"set", a, "serial.line-status", "1", "--port", "1"}, "read only"},
      {{"set", a, "no.such.key", "1"}, "darvctl keys"},
      {{"get", a, "serial.fifo", "--port", "17"}, "0 to 16"},
      {{"set", "300.1.1.1", "serial.fifo", "1", "--port", "1"}, "not an IPv4 address"},
      {{"set", a, "port.tcp-client", "texts=x", "--port", "1"}, "no field \"texts\""},
      {{"set", a, "port.tcp-server", "value1=70000", "--port", "1"}, "value1: 70000 is outside 0 to 65535"},
      {{"set", a, "name=ok", "port.op-mode=256", "--port", "1"}, "port.op-mode"},
      {{"set", a, "ip=192.0.2.0", "netmask=255.255.255.0"}, "network's own address"},
      {{"set", a, "ip=10.0.255.255", "netmask=255.255.0.0"}, "broadcast address"},
      {{"set", a, "ip", "127.0.0.1"}, "loopback"},
      {{"set", a, "ip", "224.0.0.5"}, "multicast"},
      {{"set", a, "ip", "0.0.0.0"}, "no host's address"},
      {{"set", a, "ip", "192.0.2.256"}, "more than 255"},
      {{"set", a, "ip", "192.0.2.010"}, "leading zeros"},
      {{"set", a, "dns", "dns3=192.0.2.1"}, "no field \"dns3\""},
      {{"set", a, "dns", "192.0.2.1,192.0.2.2", "--selector", "0"}, "settings set 0"},
      {{"--selector", "65", "get", a, "ip"}, "--selector"},
      {{"set", a, "name", std::string(40, 'n')}, "at most 39 bytes"},
      {{"set", a, "watchdog", "maybe"}, "on or off"},
      {{"set", a, "time-zone", "70"}, "0 to 69"},
      {{"set", a, "time", "2025-02-29 00:00:00"}, "YYYY-MM-DD HH:MM:SS"},
      {{"set", a, "time", "yesterday"}, "YYYY-MM-DD HH:MM:SS"},
      {{"get", a, "name", "--port", "-1"}, "--port"},
      {{"import", a + "," + a + "x", "f.json", "--with-address"}, "one DEVICE"},
      {{"info"}, "no DEVICE"},
      {{"frobnicate", a}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.says);
    Result r = Ctl(c.args);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, c.says)) << r.err;
  }
  // Looked at once, after the last case: a query or a connection caused by any row would still
  // show here.
  EXPECT_TRUE(f[0].QueryLog().empty());
  EXPECT_EQ(f[0].ConnectionsOpened(), 0);
}

TEST(Darvctl, DeviceKeysWriteTheDeviceInHumanForms) {
  Fleet f(1);
  const std::string a = f.Address(0);
  struct Case {
    const char* key;
    const char* value;
    const char* readBack;
    // Looks at the device's own state, so a fault that write and read share cannot hide. The time
    // has no readBack and relies on this check alone.
    std::function<bool(darvsim::State&)> holds;
  } cases[] = {
      {"name", "Lab bench 7", "Lab bench 7", [](darvsim::State& s) { return s.identity.name == "Lab bench 7"; }},
      {"watchdog", "off", "off", [](darvsim::State& s) { return s.identity.watchdog == 0; }},
      {"watchdog", "on", "on", [](darvsim::State& s) { return s.identity.watchdog == 1; }},
      {"time-server", "ntp.example.org", "ntp.example.org",
       [](darvsim::State& s) { return s.time.server == "ntp.example.org"; }},
      {"time-zone", "17", "index=17,offset=UTC-03:30",
       [](darvsim::State& s) { return s.time.zoneIndex == 17 && s.time.zoneOffset == -12600; }},
      {"time", "2025-03-04 05:06:07", nullptr,
       [](darvsim::State& s) {
         // Year from 1900, month from 0; 4 March 2025 was a Tuesday.
         std::array<std::uint16_t, 8> want = {125, 2, 2, 4, 5, 6, 7, 0};
         // The order is year, month, weekday, day, hour, minute, second and a last 0. Year 2025 is
         // 125, March is 2 and Tuesday is 2; darvctl has to work out the weekday, as the command
         // line does not give it.
         return s.time.clock == want;
       }},
  };
  // The cases run in order on one device and leave their values behind: the time zone 17 set here
  // is what the reads after the loop expect. Its offset is in seconds: 3 h 30 min is 12600,
  // negative for west of UTC.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    Result r = Ctl({"set", a, c.key, c.value});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    {
      // Released before the read back, which needs the device to answer another process.
      auto lock = f[0].LockState();
      EXPECT_TRUE(c.holds(f[0].state()));
    }
    if (c.readBack) {
      EXPECT_EQ(Ctl({"get", a, c.key}).out, std::string(c.readBack) + "\n");
    }
  }
  EXPECT_EQ(Ctl({"get", a, "time-zone.offset"}).out, "UTC-03:30\n");
  // Several keys in one login, and several in one call.
  int logins = f[0].ConnectionsOpened();
  // Counted against the number of connections before it: two assignments in one command may open
  // just one more.
  Result r = Ctl({"set", a, "name=Two keys", "watchdog=off"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(f[0].ConnectionsOpened(), logins + 1);
  // With several keys each line carries its name, padded to the longest: "watchdog" has 8 letters,
  // so values start after 10 columns.
  EXPECT_EQ(Ctl({"get", a, "name", "watchdog"}).out, "name      Two keys\nwatchdog  off\n");
  // The pattern also finds time-zone and time-server, which have no dot after "time": the dot
  // matches any character.
  r = Ctl({"get", "--json", a, "time.*"});
  Json j = Json::parse(r.out)[0]["data"];
  EXPECT_EQ(j["time-zone"], (Json{{"index", 17}, {"offset", -12600}}));
  EXPECT_TRUE(j.contains("time-server"));
}

// Without --selector, ip is written to settings set 0 but dns to set 1, so the default depends on
// the key. With --selector 3 the gateway goes to set 3, and set 0 must keep its own.
TEST(Darvctl, NetworkKeysUseTheChosenSettingsSet) {
  Fleet f(1);
  struct Case {
    std::vector<std::string> args;
    std::function<bool(darvsim::NetworkState&)> holds;
  } cases[] = {
      {{"set", f.Address(0), "ip", "192.0.2.77"},
       [](darvsim::NetworkState& n) { return n.Set(0).ip == darvsim::Ip("192.0.2.77"); }},
      {{"--selector", "3", "set", f.Address(0), "gateway", "198.51.100.1"},
       [](darvsim::NetworkState& n) {
         return n.Set(3).gateway == darvsim::Ip("198.51.100.1") && n.Set(0).gateway == darvsim::Ip("192.0.2.1");
       }},
      {{"set", f.Address(0), "dns", "203.0.113.1,203.0.113.2"},
       [](darvsim::NetworkState& n) {
         return n.Set(1).dns1 == darvsim::Ip("203.0.113.1") && n.Set(1).dns2 == darvsim::Ip("203.0.113.2");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Result r = Ctl(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto lock = f[0].LockState();
    EXPECT_TRUE(c.holds(f[0].state().network));
  }
  EXPECT_EQ(Ctl({"get", f.Address(0), "ip"}).out, "192.0.2.77\n");
  // Here --selector comes after the command, in the loop before it; both places must work.
  EXPECT_EQ(Ctl({"get", f.Address(0), "gateway", "--selector", "3"}).out, "198.51.100.1\n");
  EXPECT_EQ(Ctl({"get", f.Address(0), "dns"}).out, "dns1=203.0.113.1,dns2=203.0.113.2\n");
}

TEST(Darvctl, WatchPrintsTheReportsDevicesSend) {
  Fleet f(1);
  // Shifting by 24 leaves a value from 0 to 255, so the port lies between 47000 and 47255 and
  // follows the device's address. Listeners for devices that differ in that byte do not collide.
  const int port = 47000 + static_cast<int>(f[0].identity().address >> 24);
  // The count of 1 makes the child end by itself after its first report, which is how the loop
  // below knows that one arrived.
  Child watch({g_darvctl, "watch", "--json", "--address", "127.0.0.1", "--port", std::to_string(port), "--count", "1"});
  // Reports until the listener has one and ends; the first may come before it listens.
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    darvsim::SendLocationReport(f[0], darvsim::Ip("127.0.0.1"), static_cast<std::uint16_t>(port));
    ended = watch.Ended(100);
  }
  ASSERT_TRUE(ended);
  Result r = watch.Wait(1000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Parsing the whole output as one object also shows that a single report was printed, even if
  // several were sent.
  Json j = Json::parse(r.out);
  EXPECT_EQ(j["mac"], MacOf(f[0].identity()));
  // Each report with the time it arrived: UTC, ISO 8601, milliseconds.
  const std::string when = j["time"].get<std::string>();
  // A text such as 2025-03-04T05:06:07.000Z has 24 characters, with the T at index 10 and the Z at
  // 23.
  EXPECT_TRUE(when.size() == 24 && when[10] == 'T' && when[23] == 'Z') << when;
  EXPECT_EQ(j["text"], "203.0.113.5");
  EXPECT_EQ(j["netmask"], "255.255.255.0");
}

// The first device is made to differ from the second in three places: the fifo of port 1, the mode
// of port 4 and the name of port 2. That is where the 3 changes come from, and the test leads them
// through a dry run, a real import and a repeated one.
TEST(Darvctl, ExportThenImportCopiesSettingsAndDryRunWritesNothing) {
  Fleet f(2);
  {
    auto lock = f[0].LockState();
    f[0].state().serial.ports[0].fifo = 0;
    // Index 3 is port 4, the number the dry run prints.
    f[0].state().opmode.ports[3].mode = 4;
  }
  Result r = Ctl({"set", f.Address(0), "serial.name", "Copied", "--port", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Ctl({"export", f.Address(0)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string file = TempFile("settings.json");
  // What export prints is used as the import file unchanged, so the two formats have to stay the
  // same.
  WriteFile(file, r.out);
  Json exported = Json::parse(r.out);
  EXPECT_EQ(exported["ports"][1]["serial.name"], "Copied");

  // Taken before the dry run; the same export afterwards must match it to the byte.
  Result before = Ctl({"export", f.Address(1)});
  f[1].ClearLogs();
  r = Ctl({"import", f.Address(1), file, "--dry-run"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "serial.fifo (port 1): 1 -> 0")) << r.out;
  EXPECT_TRUE(Has(r.out, "serial.name (port 2): Port 2 -> Copied")) << r.out;
  EXPECT_TRUE(Has(r.out, "port.op-mode (port 4): 1 -> 4")) << r.out;
  EXPECT_TRUE(Has(r.out, "dry run: 3 changes not written")) << r.out;
  // A dry run may query the device to find the differences but must not log in, and so opens no
  // connection.
  EXPECT_EQ(f[1].ConnectionsOpened(), 0);
  EXPECT_EQ(Ctl({"export", f.Address(1)}).out, before.out);

  r = Ctl({"import", f.Address(1), file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "3 changes written")) << r.out;
  Json copied = Json::parse(Ctl({"export", f.Address(1)}).out);
  // Equal sections show more than the count of changes does: every setting that export knows has
  // to agree, not just the three that differed.
  EXPECT_EQ(copied["settings"], exported["settings"]);
  EXPECT_EQ(copied["ports"], exported["ports"]);
  EXPECT_EQ(PortName(f[1], 2), "Copied");

  // Importing the same file again finds nothing to do. An import writes differences, not the whole
  // file.
  r = Ctl({"import", f.Address(1), file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "no differences")) << r.out;
  std::remove(file.c_str());
}

// The SNMP and mail alert texts are blocks: a text that fills its whole
// field has no terminator and still survives export and import.
TEST(Darvctl, FullWidthBlockTextsSurviveExportAndImport) {
  Fleet f(2);
  {
    auto lock = f[0].LockState();
    auto& snmp = f[0].state().network.snmp;
    // Fills two of the 40-byte texts in the SNMP block to their last byte. A reader that looks for
    // a terminator would run on into what follows.
    std::memset(snmp.data() + 4, 'S', 40);
    std::memset(snmp.data() + 84, 'T', 40);
    auto& mail = f[0].state().alerts.mailAlert;
    std::memset(mail.data(), 'M', 40);
    // The five further texts start at 44, 108, 172, 236 and 300 and are 64 bytes each, filled with
    // a to e. Counting the 40-byte one before them as text1, the last is text6, which is why that
    // one is expected to be all e.
    for (std::size_t i = 0; i < 5; ++i) std::memset(mail.data() + 44 + 64 * i, 'a' + static_cast<int>(i), 64);
  }
  Result r = Ctl({"export", f.Address(0)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Json exported = Json::parse(r.out);
  EXPECT_EQ(exported["settings"]["snmp"]["text1"], std::string(40, 'S'));
  EXPECT_EQ(exported["settings"]["mail.alert"]["text1"], std::string(40, 'M'));
  EXPECT_EQ(exported["settings"]["mail.alert"]["text6"], std::string(64, 'e'));
  std::string file = TempFile("blocks.json");
  WriteFile(file, r.out);
  r = Ctl({"import", f.Address(1), file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::remove(file.c_str());
  // Both devices are locked while their raw blocks are compared, so bytes outside the texts count
  // too. Declared after the fleet, the locks are released before it goes.
  auto lock0 = f[0].LockState();
  auto lock1 = f[1].LockState();
  EXPECT_EQ(f[1].state().network.snmp, f[0].state().network.snmp);
  EXPECT_EQ(f[1].state().alerts.mailAlert, f[0].state().alerts.mailAlert);
}

// The file is checked whole before the device is contacted. In the second case port 1 has a good
// value and port 2 has 300, above the limit of 255, and the good one must not be written. Exit
// code 2 puts a bad file with bad usage.
TEST(Darvctl, ImportRefusesABadFileWhole) {
  Fleet f(1);
  struct Case {
    const char* file;
    const char* says;
  } cases[] = {
      {"not json", "not JSON"},
      {R"({"ports": [{"port": 1, "serial.fifo": 0}, {"port": 2, "serial.fifo": 300}]})", "0 to 255"},
      {R"({"ports": [{"port": 1, "serial.line-status": 0}]})", "is not imported"},
      {R"({"ports": [{"port": 17, "serial.fifo": 0}]})", "outside 1 to 16"},
      {R"({"settings": {"serial.fifo": 0}})", "port key"},
      {R"({"extra": {}})", "unknown section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string file = TempFile("bad.json");
    WriteFile(file, c.file);
    Result r = Ctl({"import", f.Address(0), file});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_TRUE(Has(r.err, c.says)) << r.err;
    std::remove(file.c_str());
  }
  // Neither a query nor a login was made for any of the files.
  EXPECT_TRUE(f[0].QueryLog().empty());
  EXPECT_EQ(f[0].ConnectionsOpened(), 0);
}

TEST(Darvctl, UpgradeSendsTheFileWithProgressLines) {
  Fleet f(1);
  std::string file = TempFile("firmware.bin");
  std::string bytes;
  // Multiples of 7 cut to one byte run through all 256 values, including zero, carriage return and
  // line feed. A file opened in text mode or handled as a C string would not arrive intact.
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i * 7);
  WriteFile(file, bytes);
  Result r = Ctl({"upgrade", f.Address(0), file, "--kind", "firmware"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Not a terminal: one plain line per step of 10 percent and per phase.
  const std::string a = f.Address(0);
  for (const char* line : {": upgrade sending 0%", ": upgrade sending 50%", ": upgrade sending 100%",
                           ": upgrade device processing 100%"}) {
    EXPECT_TRUE(Has(r.err, a + line)) << r.err;  // progress: stderr
  }
  EXPECT_TRUE(Has(r.out, "upgraded: firmware")) << r.out;
  // Progress must stay out of stdout, where a script reads the result.
  EXPECT_FALSE(Has(r.out, "upgrade sending")) << r.out;
  auto lock = f[0].LockState();
  const auto& stored = f[0].state().transfer.firmware;
  // One upload: reaching 100% after a repeated transfer would not do.
  EXPECT_EQ(stored.uploads, 1);
  EXPECT_EQ(std::string(stored.bytes.begin(), stored.bytes.end()), bytes);
  std::remove(file.c_str());
}

TEST(Darvctl, LogIsReadWholeAndCleared) {
  Fleet f(1);
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";  // beyond the first 64 KiB read
  {
    auto lock = f[0].LockState();
    f[0].state().transfer.log.assign(text.begin(), text.end());
  }
  std::string file = TempFile("device.log");
  // With both options the log has to be saved before it is cleared. In the other order the file
  // would not hold the text put into the device.
  Result r = Ctl({"log", f.Address(0), "--output", file, "--clear"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(file), text);
  auto lock = f[0].LockState();
  // The device counts the clears it is asked for, so this shows that the request arrived, and
  // once.
  EXPECT_EQ(f[0].state().alerts.logClears, 1);
  std::remove(file.c_str());
}

TEST(Darvctl, FleetSetReportsEachDevice) {
  Fleet f(3);
  // The third device is running but answers nothing, so its failure is a time-out.
  Silence(f[2]);
  Result r = Ctl({"set", f.List(), "serial.fifo", "0", "--port", "0", "--yes"});
  // One failed device makes the exit code 1 although the other two were written.
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(Has(r.err, "2 of 3 devices succeeded")) << r.err;
  std::istringstream lines(r.err);
  std::string line;
  int ok = 0, timedOut = 0;
  while (std::getline(lines, line)) {
    if (line.rfind(f.Address(2) + " ", 0) == 0) {
      EXPECT_TRUE(Has(line, "time-out")) << line;
      // The numbers are those Ctl passes with each call, --timeout 200 and --retries 2; change
      // them there and this text changes too.
      EXPECT_TRUE(Has(line, "no reply after 2 tries of 200 ms")) << line;
      ++timedOut;
    } else if ((line.rfind(f.Address(0) + " ", 0) == 0 || line.rfind(f.Address(1) + " ", 0) == 0) &&
               Has(line, " ok ")) {
      ++ok;
    }
  }
  EXPECT_EQ(ok, 2) << r.err;
  EXPECT_EQ(timedOut, 1) << r.err;
  for (std::size_t d = 0; d < 2; ++d) {
    auto lock = f[d].LockState();
    // With --port 0 one command covers all four ports, and the silent device must not have stopped
    // the writes to the others.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(f[d].state().serial.ports[static_cast<std::size_t>(p)].fifo, 0);
  }
}

// Each case gets its own device, so a scripted fault does not reach the next. Status 254 has a
// message to itself, 255 shares one with 252, and 7 falls in the range named as "0 or 2 to 250".
TEST(Darvctl, FailuresAreNamedInWords) {
  struct Case {
    const char* what;
    std::function<void(darvsim::Device&)> script;
    Environment env;
    int exitCode;
    const char* says;
  } cases[] = {
      {"wrong password", [](darvsim::Device&) {}, {{"DARV_PASSWORD", "wrong"}}, 1, "login refused"},
      {"status 254",
       [](darvsim::Device& d) {
         darvsim::Behaviour b;
         b.status = 254;
         // Command 50 carries the port's settings. The login goes through other commands and
         // succeeds, so the status in the message comes from the write.
         d.SetConfig(50, b);
       },
       {{"DARV_PASSWORD", kPassword}},
       1,
       "refused by the device with status 254"},
      {"status 255",
       [](darvsim::Device& d) {
         darvsim::Behaviour b;
         b.status = 255;
         d.SetConfig(50, b);
       },
       {{"DARV_PASSWORD", kPassword}},
       1,
       "status 252 or 255"},
      {"status 7",
       [](darvsim::Device& d) {
         darvsim::Behaviour b;
         b.status = 7;
         d.SetConfig(50, b);
       },
       {{"DARV_PASSWORD", kPassword}},
       1,
       "refused by the device (status byte 0 or 2 to 250)"},
      {"silent", Silence, {{"DARV_PASSWORD", kPassword}}, 1, "time-out: no reply after 2 tries of 200 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fleet f(1);
    c.script(f[0]);
    // A device starts with fifo 1. Writing 0 is a real change, which matters because an unchanged
    // value is not sent and would not meet the scripted fault.
    Result r = Ctl({"set", f.Address(0), "serial.fifo", "0", "--port", "1"}, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    // The message names the device that failed, which a command over several devices depends on.
    EXPECT_TRUE(Has(r.err, f.Address(0) + ": ")) << r.err;
    EXPECT_TRUE(Has(r.err, c.says)) << r.err;
  }
}

TEST(Darvctl, PasswordComesFromAFileTheEnvironmentOrNowhere) {
  Fleet f(1);
  // Two calls with the same name have to give two different files, or the second write would
  // replace the right password.
  std::string right = TempFile("pw"), wrong = TempFile("pw");
  // The line end is not part of the password: the "file" case succeeds only if darvctl drops it.
  // The other file ends in CR LF, as an editor on Windows would leave it.
  WriteFile(right, std::string(kPassword) + "\n");
  WriteFile(wrong, "not-it\r\n");
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    Environment env;
    // A wrong password is a failed login, 1. A file that cannot be read, or no source at all, is
    // bad usage, 2. A wrong file beside a right environment gives 1, so the file is the one used.
    int exitCode;
  } cases[] = {
      {"environment", {}, {{"DARV_PASSWORD", kPassword}}, 0},
      {"file", {"--password-file", right}, {}, 0},
      {"file before environment", {"--password-file", wrong}, {{"DARV_PASSWORD", kPassword}}, 1},
      {"missing file", {"--password-file", right + ".missing"}, {}, 2},
      {"no source and no terminal", {}, {}, 2},
  };
  // Starts at 10 and goes up by one per case, so no two cases write the same value.
  int fifo = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A value the device does not hold yet: an unchanged one needs no login.
    std::vector<std::string> args{"set", f.Address(0), "serial.fifo", std::to_string(fifo++), "--port", "1"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Environment env = c.env;
    if (env.empty()) env.push_back({"DARV_PASSWORD_UNUSED", "1"});
    // A child inherits the suite's environment: make sure it has no password there.
    Result r = Ctl(args, env, kPassword + std::string("\n"));
    // The right password waits on stdin in each case, yet the one without a source must end with
    // 2: stdin is not read unless asked for.
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    // The password may appear in neither stream, whether the login succeeded or not.
    EXPECT_FALSE(Has(r.out + r.err, kPassword));
  }
  std::remove(right.c_str());
  std::remove(wrong.c_str());
}

TEST(Darvctl, QueriesBeyondThirteenAtOnceQueueInsteadOfFailing) {
  darvsim::Options slow = darvtest::WithPassword(kPassword);
  // With 20 workers on 20 devices more than thirteen queries are open at once. Quick replies could
  // keep the number lower, and the test would then pass without trying the queue.
  slow.turnaroundUs = 20000;  // every reply 20 ms late, so the workers' queries overlap
  Fleet f(20, slow);
  // Ctl already puts --timeout 200 in front. This later value has to take its place, so that
  // queries waiting their turn do not run out of time on a busy machine.
  Result r = Ctl({"--timeout", "2000", "info", "--workers", "20", f.List()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.err, "20 of 20 devices succeeded")) << r.err;
}

TEST(Darvctl, InterruptAbortsAndClosesTheLogin) {
  // Ctrl-C cannot be sent to a child process on some platforms, so the test reports itself as
  // skipped there instead of failing.
  if (!Child::CanInterrupt()) GTEST_SKIP() << "no Ctrl-C for a child process here";
  std::string file = TempFile("slow.bin");
  WriteFile(file, std::string(1000, 'x'));
  struct Case {
    const char* what;
    // Makes the device slow, so the interrupt lands while darvctl is waiting and not before or
    // after.
    std::function<void(darvsim::Device&)> script;
    std::vector<std::string> args;
    // When to press Ctrl-C: the device has this many frames, or the output says this.
    std::size_t frames;
    const char* printed;
  } cases[] = {
      {"a command the device answers late",
       [](darvsim::Device& d) {
         darvsim::Behaviour late;
         // Applies to command 50 alone, so the login is quick and the write is what hangs.
         late.delayMs = 5000;
         d.SetConfig(50, late);
       },
       {"set", "", "serial.fifo", "0", "--port", "1"},
       3,  // challenge, credential, the command
       nullptr},
      {"an upgrade the device takes long to process",
       [](darvsim::Device& d) {
         auto lock = d.LockState();
         // The processing takes 5 s and --upgrade-timeout allows 10 s, so the upgrade cannot time
         // out by itself before the interrupt.
         d.state().transfer.script[5].processingMs = 5000;
       },
       {"--upgrade-timeout", "10000", "upgrade", "", file, "--kind", "firmware"},
       0,
       "upgrade device processing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fleet f(1);
    c.script(f[0]);
    // Built by hand rather than through Ctl, which returns only when the process has ended; here
    // the test has to act while it runs.
    std::vector<std::string> argv{g_darvctl, "--timeout", "300", "--retries", "5"};
    // The table is written before a device exists, so an empty word marks the place of its address
    // and is filled in here.
    for (const std::string& a : c.args) argv.push_back(a.empty() ? f.Address(0) : a);
    Child child(argv, {{"DARV_PASSWORD", kPassword}});
    // Waits for the right moment by what can be seen of it: the text printed when one is given,
    // otherwise the number of frames the device has received.
    if (c.printed) {
      ASSERT_TRUE(child.WaitForOutput(c.printed, 5000)) << child.Out();
    } else {
      ASSERT_TRUE(f[0].WaitConfigs(c.frames, 5000));
    }
    // Started just before the interrupt, so the time for start and login does not count against
    // the limit.
    auto start = std::chrono::steady_clock::now();
    child.Interrupt();
    Result r = child.Wait(5000);
    auto took = std::chrono::steady_clock::now() - start;
    // The usual exit code for a program ended by Ctrl-C: 128 plus 2, the number of SIGINT. It sets
    // an abort apart from a failure, 1, and bad usage, 2.
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_TRUE(Has(r.err, "aborted")) << r.err;
    // Well before the device's 5 s, with room for a loaded machine.
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    // Logged out: the device sees the login connection closed (once its
    // scripted delay is over).
    EXPECT_TRUE(f[0].WaitClosed(1, 10000));
  }
  std::remove(file.c_str());
}

}  // namespace
}  // namespace ctltest
