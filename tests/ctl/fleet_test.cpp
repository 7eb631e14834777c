// darvctl for fleets as a process against simulated devices: inventory
// selection, fleet export and import by Ethernet address, the device
// operations beyond settings, the confirmation rules of fleet writes, and
// the completion candidates.
#include <nlohmann/json.hpp>

#include "ctl/ctl.h"

namespace ctltest {
namespace {

using Json = nlohmann::json;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Returns a copy made while the state lock is held, so the caller can compare the name after the
// lock is gone.
std::string NameOf(darvsim::Device& d) {
  auto lock = d.LockState();
  return d.state().identity.name;
}

int Resets(darvsim::Device& d) {
  auto lock = d.LockState();
  return d.state().identity.factoryResets;
}

// Sums over the whole fleet, so a result of zero proves that no device at all was connected to,
// not just the ones a command named.
int Connections(Fleet& f) {
  int n = 0;
  for (auto& d : f.devices) n += d->ConnectionsOpened();
  return n;
}

// An inventory of the fleet's devices: the first two in "south", the first
// also named "pump-1" and in "north", whose password file is `northPw`.
std::string Inventory(Fleet& f, const std::string& northPw, const std::string& extra = "") {
  // The three devices differ on purpose: the first has a name and two groups, the second is known
  // by its Ethernet address alone, and the third has neither name nor group, so just its address
  // or "@all" selects it. `extra` lands directly after the third device's address and so continues
  // that table unless it opens one of its own.
  std::string text = "[defaults]\ntimeout = 300\nretries = 2\nworkers = 2\n\n";
  // A literal string: a Windows path's backslashes are no escapes.
  text += "[groups.north]\npassword_file = '" + northPw + "'\n\n";
  text += "[[device]]\nname = \"pump-1\"\naddress = \"" + f.Address(0) + "\"\ngroups = [\"north\", \"south\"]\n\n";
  text += "[[device]]\nethernet = \"" + MacOf(f[1].identity()) + "\"\ngroups = [\"south\"]\n\n";
  text += "[[device]]\naddress = \"" + f.Address(2) + "\"\n" + extra;
  std::string path = TempFile("inventory.toml");
  WriteFile(path, text);
  return path;
}

// Runs `info` once for each way of selecting devices and reads from the query logs which devices
// were asked. The selections that cannot be resolved follow, each with exit code 2 and a message
// that names the cause.
TEST(DarvctlFleet, InventorySelectsGroupsNamesAndEveryDevice) {
  Fleet f(3);
  const std::string inv = Inventory(f, "unused.pw");
  struct Case {
    const char* what;
    std::vector<std::string> select;
    std::vector<int> queried;  // devices that see queries
  };
  const Case cases[] = {
      {"a group", {"@south"}, {0, 1}},
      {"a device by name", {"pump-1"}, {0}},
      {"every device of the file", {"@all"}, {0, 1, 2}},
      {"a group and an address, once each", {"@north", f.Address(0), f.Address(2)}, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without clearing, a device queried in an earlier case would still count as queried in this
    // one.
    for (auto& d : f.devices) d->ClearLogs();
    // The second device has no IP address in the inventory, so `--to` tells darvctl where to look
    // for its Ethernet address.
    std::vector<std::string> args{"-i", inv, "--to", f.Address(1), "info"};
    args.insert(args.end(), c.select.begin(), c.select.end());
    Result r = Ctl(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (int i = 0; i < 3; ++i) {
      // The comparison works both ways: for "@south" devices 0 and 1 must have seen queries, and
      // device 2 must have seen none.
      const bool wanted = std::find(c.queried.begin(), c.queried.end(), i) != c.queried.end();
      EXPECT_EQ(!f[static_cast<std::size_t>(i)].QueryLog().empty(), wanted) << "device " << i;
    }
  }
  Result r = Ctl({"-i", inv, "info", "@west"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(Has(r.err, "no group 'west'") && Has(r.err, "@north, @south")) << r.err;
  r = Ctl({"info", "@south"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(Has(r.err, "needs an inventory")) << r.err;

  const std::string bad = TempFile("bad.toml");
  // The bad address stands on the second line of the file, which is why the message must say
  // "bad.toml:2"; 300 does not fit in one byte of an IPv4 address.
  WriteFile(bad, "[[device]]\naddress = \"300.1.2.3\"\n");
  r = Ctl({"-i", bad, "info", "@all"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(Has(r.err, "bad.toml:2") && Has(r.err, "an IPv4 address is four decimal numbers")) << r.err;
}

TEST(DarvctlFleet, InventoryPasswordFilesGoByDeviceAndGroup) {
  Fleet f(3);
  // Gives the first device a password the others do not have, so that logging in to it succeeds
  // with its group's file and fails with the common password.
  f[0].SetPassword("north-pw");
  const std::string northPw = TempFile("north.pw");
  WriteFile(northPw, "north-pw\n");
  const std::string inv = Inventory(f, northPw);
  // The north device logs in with its group's file, the others with the
  // password of the environment.
  Result r = Ctl({"-i", inv, "set", f.Address(0), f.Address(2), "name=fleet", "--yes"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(f[0].LoggedIn());
  EXPECT_TRUE(f[2].LoggedIn());
  // Named on the command line, a password file is used for every device.
  const std::string other = TempFile("other.pw");
  // This is the password of the other devices. "pump-1" refuses it, so the failed login shows that
  // the file from the command line took the place of the group's file.
  WriteFile(other, std::string(kPassword) + "\n");
  r = Ctl({"-i", inv, "--password-file", other, "set", "pump-1", "name=x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "logging in")) << r.err;
}

// Gives two devices different names, exports them into one file, changes the names and imports the
// file in several ways. The names that come back show which section each device received.
TEST(DarvctlFleet, FleetExportImportsBackByEthernetAddress) {
  Fleet f(3);
  ASSERT_EQ(Ctl({"set", f.Address(0), "name=alpha"}).exitCode, 0);
  ASSERT_EQ(Ctl({"set", f.Address(1), "name=beta"}).exitCode, 0);
  // A comma joins several devices into one argument; elsewhere the same devices are given as
  // separate arguments.
  Result r = Ctl({"export", f.Address(0) + "," + f.Address(1)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Json fleet = Json::parse(r.out);
  EXPECT_EQ(fleet["format"], "darv-fleet");
  EXPECT_EQ(fleet["version"], 1);
  EXPECT_EQ(fleet["ports"], "all");
  EXPECT_TRUE(std::find(fleet["keys"].begin(), fleet["keys"].end(), "name") != fleet["keys"].end());
  // The Ethernet addresses are the keys of the "devices" object, so a section stays tied to its
  // device whatever its IP address or place in the list.
  const std::string mac0 = MacOf(f[0].identity()), mac1 = MacOf(f[1].identity());
  ASSERT_EQ(fleet["devices"].size(), 2u);
  EXPECT_EQ(fleet["devices"][mac0]["settings"]["name"], "alpha");
  EXPECT_EQ(fleet["devices"][mac1]["settings"]["name"], "beta");
  const std::string file = TempFile("fleet.json");
  WriteFile(file, r.out);

  // Both devices get the same name, so neither "alpha" nor "beta" can be left over from before the
  // import.
  ASSERT_EQ(Ctl({"set", f.Address(0), f.Address(1), "name=changed", "--yes"}).exitCode, 0);
  // Given in the other order, each device still takes its own section.
  r = Ctl({"import", f.Address(1) + "," + f.Address(0), file, "--yes"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(NameOf(f[0]), "alpha");
  EXPECT_EQ(NameOf(f[1]), "beta");

  // A device the file does not hold fails alone, and nothing is written to it.
  f[2].ClearLogs();
  r = Ctl({"import", f.Address(2), file});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "no section for " + MacOf(f[2].identity()))) << r.err;
  // The missing section is noticed before any connection is opened, so the device is not even
  // logged in to.
  EXPECT_EQ(f[2].ConnectionsOpened(), 0);

  // Without DEVICE, the file's devices, found by their Ethernet addresses.
  ASSERT_EQ(Ctl({"set", f.Address(0), "name=again"}).exitCode, 0);
  // The file supplies the Ethernet addresses and `--to` the places to look for them. Two devices
  // are written, hence `--yes`.
  r = Ctl({"--to", f.Address(0), "--to", f.Address(1), "import", file, "--yes"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(NameOf(f[0]), "alpha");

  // darvctl's list of export results is a fleet file too.
  r = Ctl({"export", "--json", f.Address(0), f.Address(1)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  WriteFile(file, r.out);
  // Moves the name away from the exported "beta", so the import that follows has something to
  // restore.
  ASSERT_EQ(Ctl({"set", f.Address(1), "name=gamma"}).exitCode, 0);
  r = Ctl({"import", f.Address(1), file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(NameOf(f[1]), "beta");
}

// The cases share one device and run in order, and some build on earlier ones: saving bank 7 reads
// back what the restore wrote, stopping the application follows running it, and the password
// change comes last because it alters the login for whatever follows.
TEST(DarvctlFleet, EachOperationReachesTheDevice) {
  Fleet f(1);
  const std::string dev = f.Address(0);
  darvsim::Device& d = f[0];
  const std::string key = TempFile("key.txt");
  WriteFile(key, "k3y-from-file\n");
  const std::string bankIn = TempFile("bank.bin");
  // The length is given because the text contains a zero byte: 10 characters and 3 more bytes make
  // 13, while a plain conversion from the literal would stop after 10.
  WriteFile(bankIn, std::string("bank bytes\0\x01\xff", 13));
  const std::string bankOut = TempFile("bank-out.bin");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    // Called after the command has ended. The checks that read the device state take its lock
    // themselves, so the loop must not hold it.
    std::function<bool()> done;
  };
  const Case cases[] = {
      {"factory defaults",
       {"factory-reset", dev},
       "",
       [&] {
         auto lock = d.LockState();
         return d.state().identity.factoryResets == 1 && d.state().identity.name == "darv-sim";
       }},
      {"private key from a file",
       {"private-key", dev, "--file", key},
       "",
       [&] {
         auto lock = d.LockState();
         return d.state().identity.privateKey == "k3y-from-file";
       }},
      {"bank restore",
       {"bank", "restore", dev, "7", bankIn},
       "",
       [&] {
         auto lock = d.LockState();
         // A reference into the device's state, good just as long as the lock above is held.
         const darvsim::Bytes& b = d.state().transfer.banks[7];
         // The bank may be longer than the file, so only the first 13 bytes are compared; the size
         // test comes first to keep `b.begin() + 13` within the bank.
         return b.size() >= 13 && std::string(b.begin(), b.begin() + 13) == ReadFile(bankIn);
       }},
      {"bank save",
       {"bank", "save", dev, "7", bankOut},
       "",
       [&] {
         std::string saved = ReadFile(bankOut);
         // A save yields the full 32768 bytes of the bank, although the restore supplied 13, so
         // the file's start is compared and its size checked apart.
         return saved.size() == 32768 && saved.compare(0, 13, ReadFile(bankIn)) == 0;
       }},
      {"user application run",
       {"app", dev, "run"},
       "",
       [&] {
         auto lock = d.LockState();
         return d.state().transfer.userApValue == 1;
       }},
      {"user application stop",
       {"app", dev, "stop"},
       "",
       [&] {
         auto lock = d.LockState();
         // The run case has left a 1 here, so a 0 shows that the stop arrived.
         return d.state().transfer.userApValue == 0;
       }},
      {"user application remove",
       {"app", dev, "remove"},
       "",
       [&] {
         auto lock = d.LockState();
         return d.state().transfer.userApClears == 1;
       }},
      {"firmware selection",
       {"firmware-select", dev, "--first", "192.0.2.1", "--second", "192.0.2.2", "--mode", "2"},
       "",
       [&] {
         auto lock = d.LockState();
         const darvsim::Bytes& p = d.state().transfer.changeFirmware;
         return p.size() == 17 && p[0] == 192 && p[3] == 1 && p[16] == 2;
       }},
      {"clear the log",
       {"clear-log", dev},
       "",
       [&] {
         auto lock = d.LockState();
         return d.state().alerts.logClears == 1;
       }},
      {"restart and wait",
       {"restart", dev, "--wait", "--wait-seconds", "5"},
       "",
       [&] { return d.RestartModes().size() == 1; }},
      {"password change",
       {"password", dev, "--new-password-stdin"},
       "n3w-pass\n",
       [&] { return d.Password() == "n3w-pass"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The password is asked of the device for each case, so the login stays right whatever the
    // device's current password is.
    Result r = Ctl(c.args, {{"DARV_PASSWORD", d.Password()}}, c.input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(c.done());
  }
  // The old password no longer logs in, the new one does.
  EXPECT_EQ(Ctl({"clear-log", dev}).exitCode, 1);
  EXPECT_EQ(Ctl({"clear-log", dev}, {{"DARV_PASSWORD", "n3w-pass"}}).exitCode, 0);

  // The environment's usual password has just been shown to fail, so this success also shows that
  // `netstat` gets by without a valid login.
  Result r = Ctl({"netstat", dev, "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Json j = Json::parse(r.out);
  // The JSON output is an array with one element per device, so a single device is still found at
  // index 0.
  EXPECT_EQ(j[0]["data"]["count"], 3);
  EXPECT_EQ(j[0]["data"]["entries"].size(), 3u);
}

// Each case breaks one rule, mostly by a single step past a limit, and must end with exit code 2
// and a message naming that rule. The connection count at the end covers all cases together.
TEST(DarvctlFleet, OperationsRefuseBadInputBeforeAnyTraffic) {
  Fleet f(1);
  const std::string dev = f.Address(0);
  const std::string big = TempFile("big.bin"), empty = TempFile("empty.bin"), longKey = TempFile("long.key");
  // One byte more than a bank can hold.
  WriteFile(big, std::string(32769, 'x'));
  WriteFile(empty, "");
  // Fifteen characters without the newline, one more than a private key may have.
  WriteFile(longKey, "fifteen-chars-x\n");
  const std::string notImage = TempFile("fw.bin");
  WriteFile(notImage, "*FRM" + std::string(92, '\0'));  // section kinds 0
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    // Part of the expected message; it keeps a case from passing because the command was refused
    // for some other reason.
    const char* says;
  };
  const Case cases[] = {
      {"a bank over 32768 bytes", {"bank", "restore", dev, "1", big}, "", "at most 32768"},
      {"an empty bank file", {"bank", "restore", dev, "1", empty}, "", "is empty"},
      {"a bank number over 255", {"bank", "save", dev, "256", big}, "", "0 to 255"},
      {"a private key over 14 characters", {"private-key", dev, "--file", longKey}, "", "1 to 14"},
      {"an unknown application action", {"app", dev, "pause"}, "", "run, stop or remove"},
      {"a new password over 15 characters",
       {"password", dev, "--new-password-stdin"},
       "0123456789abcdef\n",
       "longer than 15"},
      {"a new password with no terminal", {"password", dev}, "", "asked on a terminal"},
      {"an empty upgrade file", {"upgrade", dev, empty}, "", "is empty"},
      {"an image the library would refuse", {"upgrade", dev, notImage, "--kind", "image"}, "", "no transfer takes"},
      {"a firmware mode other than 1 or 2",
       {"firmware-select", dev, "--first", "192.0.2.1", "--second", "192.0.2.2", "--mode", "3"},
       "",
       "1 or 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Ctl(c.args, {{"DARV_PASSWORD", kPassword}}, c.input);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(Has(r.err, c.says)) << r.err;
  }
  EXPECT_EQ(f[0].ConnectionsOpened(), 0);
}

// Puts one list of writes through two rounds, first without confirmation and then as a dry run,
// and expects no connection in either. Only then do real writes run, since they would raise the
// connection count for good.
TEST(DarvctlFleet, FleetWritesNeedConfirmation) {
  Fleet f(3);
  const std::string two = f.Address(0) + "," + f.Address(1);
  const std::string inv = Inventory(f, "unused.pw");
  const std::string image = TempFile("image.bin");
  WriteFile(image, std::string(1024, 'f'));
  const std::string settings = TempFile("settings.json");
  // The export must not open a connection itself: the counts are not cleared afterwards, and the
  // checks below expect zero over the whole fleet.
  Result r = Ctl({"export", f.Address(2)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  WriteFile(settings, r.out);
  const std::vector<std::vector<std::string>> writes = {
      {"set", two, "name=x"},
      {"import", two, settings},
      {"upgrade", two, image},
      {"restart", two},
      {"password", two, "--new-password-stdin"},
      {"factory-reset", two},
      {"clear-log", two},
      {"-i", inv, "factory-reset", "@north"},  // a group, even of one device
  };
  for (const auto& args : writes) {
    SCOPED_TRACE(args[0] + " " + args[args.size() - 1]);
    // Every command gets the same input, which the password entry needs for
    // `--new-password-stdin`. A line waiting on standard input must not pass for a confirmation.
    Result refused = Ctl(args, {{"DARV_PASSWORD", kPassword}}, "new-pw\n");
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_TRUE(Has(refused.err, "--yes")) << refused.err;
    EXPECT_EQ(Connections(f), 0);
  }
  // --dry-run says what would happen and sends no command.
  for (const auto& args : writes) {
    if (args[0] == "import") continue;  // import's own --dry-run shows the differences
    std::vector<std::string> dry = args;
    // `--yes` is left out on purpose: a dry run of several devices must succeed without it.
    dry.push_back("--dry-run");
    SCOPED_TRACE(dry[0]);
    Result shown = Ctl(dry, {{"DARV_PASSWORD", kPassword}}, "new-pw\n");
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_TRUE(Has(shown.out, "dry run: nothing sent")) << shown.out;
    EXPECT_EQ(Connections(f), 0);
  }
  Result shown = Ctl({"log", two, "--clear", "--dry-run"});
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_TRUE(Has(shown.out, "would read the log and clear it")) << shown.out;
  EXPECT_EQ(Connections(f), 0);
  // One device named by its address needs no confirmation; --yes confirms
  // several.
  EXPECT_EQ(Ctl({"factory-reset", f.Address(2)}).exitCode, 0);
  EXPECT_EQ(Ctl({"factory-reset", two, "--yes"}).exitCode, 0);
  // The two resets come from the confirmed command alone, so the refused and dry runs before it
  // added none. The third device's own reset is not part of the sum.
  EXPECT_EQ(Resets(f[0]) + Resets(f[1]), 2);
}

// Asks the hidden `__complete` command for candidates, one per line. Exact comparisons are used
// where the full list is known, and searches where a command may offer more.
TEST(DarvctlFleet, CompletionOffersCommandsOptionsKeysAndGroups) {
  Fleet f(3);
  const std::string inv = Inventory(f, "unused.pw");
  auto complete = [](std::vector<std::string> words) {
    // Puts the program and the hidden command before the typed words; the last word is the one
    // being completed, and may be empty.
    words.insert(words.begin(), {g_darvctl, "__complete"});
    Result r = ctltest::Run(words);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and would not
    // compile in a lambda that returns a string.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  };
  // (and "serve" where darvctl has the dashboard)
  EXPECT_TRUE(Has(complete({"se"}), "search\nset\n"));
  EXPECT_EQ(complete({"--inv"}), "--inventory\n");
  EXPECT_TRUE(Has(complete({"restart", "--"}), "--wait\n"));
  EXPECT_TRUE(Has(complete({"get", f.Address(0), "port."}), "port.op-mode\n"));
  // "@all" is offered along with the groups the inventory defines.
  EXPECT_EQ(complete({"-i", inv, "info", "@"}), "@all\n@north\n@south\n");
  EXPECT_EQ(complete({"-i", inv, "info", "pu"}), "pump-1\n");
  // Where an option takes a file, a marker is printed in place of candidates.
  EXPECT_EQ(complete({"--password-file", ""}), "__files__\n");
}

}  // namespace
}  // namespace ctltest
