// The model's operations through its C interface, as every front end calls
// them: check without a device, plan against a simulated one, apply with
// its report; secrets, the address parser, names and upgrade files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "model.h"
#include "model/logged_in_device.h"
#include "sim/state.h"
#include "support/fixture.h"

namespace {

using namespace darv::model;
using darvtest::Handle;

using modeltest::Device;
using modeltest::kPassword;

// One C call's return code with the JSON it wrote, so a test can check both and print the JSON
// when a check fails. Model makes the call and fills this in, and CheckOf does so for requests
// that need no device. The device tests chain calls through it: a plan's JSON is dumped to text
// again and passed to darv_model_apply.
struct Call {
  int rc;
  Json out;
};

// Calls f with a buffer and its size. The buffer is static, which keeps 64 KiB off the stack but
// makes a given instantiation unfit for nested or concurrent use; the result is parsed into its
// own Json before the next call can overwrite it.
template <class F>
Call Model(F&& f) {
  static char out[1 << 16];
  // In a loop the same lambda gets the same buffer again, so without this a call that writes
  // nothing would appear to return the previous case's output.
  out[0] = '\0';
  int rc = f(out, sizeof out);
  // Empty text is not a JSON document, so it becomes a default Json rather than going to the
  // parser.
  return {rc, out[0] ? Json::parse(out) : Json()};
}

Call CheckOf(const Json& request) {
  // A named string, because the lambda passes a pointer into it and it must outlive the call.
  const std::string text = request.dump();
  return Model([&](char* o, std::size_t n) { return darv_model_check(text.c_str(), o, n, nullptr); });
}

TEST(ModelOperations, RequestsAreCheckedWithoutADevice) {
  const Json one = Json::array();
  struct Case {
    const char* what;
    Json request;
    int code;
  } cases[] = {
      {"a port key without a port",
       {{"writes", {{{"key", "port.tcp-server"}, {"value", {{"value1", 5000}}}}}}},
       DARV_MODEL_EPORT},
      {"a port key on port 0", {{"writes", {{{"key", "serial.fifo"}, {"port", 0}, {"value", 1}}}}}, DARV_MODEL_EPORT},
      {"a device key with a port", {{"writes", {{{"key", "name"}, {"port", 1}, {"value", "x"}}}}}, DARV_MODEL_EPORT},
      {"out of bounds", {{"writes", {{{"key", "serial.fifo"}, {"port", 1}, {"value", 999}}}}}, DARV_MODEL_EVALUE},
      {"a password", {{"writes", {{{"key", "password"}, {"value", "x"}}}}}, DARV_MODEL_ESECRET},
      {"a mail password", {{"writes", {{{"key", "mail.account"}, {"text", "password=x"}}}}}, DARV_MODEL_ESECRET},
      {"a PPP secret",
       {{"writes", {{{"key", "ppp.config"}, {"port", 1}, {"value", {{"secret", "s"}}}}}}},
       DARV_MODEL_ESECRET},
      {"one address to two devices",
       {{"writes", {{{"key", "ip"}, {"value", "192.0.2.50"}}}}, {"devices", 2}},
       DARV_MODEL_EFLEET},
      {"a loopback address", {{"writes", {{{"key", "ip"}, {"value", "127.0.0.1"}}}}}, DARV_MODEL_EVALUE},
      {"the network's own address",
       {{"writes", {{{"key", "ip"}, {"value", "10.0.1.0"}}, {{"key", "netmask"}, {"value", "255.255.255.0"}}}}},
       DARV_MODEL_EVALUE},
      {"a short address", {{"writes", {{{"key", "gateway"}, {"value", "10.1"}}}}}, DARV_MODEL_EVALUE},
      {"a key given twice",
       {{"writes", {{{"key", "name"}, {"value", "a"}}, {{"key", "name"}, {"value", "b"}}}}},
       DARV_MODEL_EVALUE},
      {"a bare text for a record",
       {{"writes", {{{"key", "mail.alert"}, {"text", "smtp.example.org"}}}}},
       DARV_MODEL_EVALUE},
      {"a read-only key",
       {{"writes", {{{"key", "serial.line-status"}, {"port", 1}, {"value", 1}}}}},
       DARV_MODEL_EACCESS},
      {"no writes", Json::object(), DARV_MODEL_EDOCUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Call r = CheckOf(c.request);
    EXPECT_EQ(r.rc, c.code) << r.out;
  }
  // What is accepted comes back canonical: the broadcast address of a /16
  // is only refused with that netmask (10.0.1.255 is a host there).
  Call r = CheckOf({{"writes",
                     {{{"key", "ip"}, {"value", "10.0.1.255"}},
                      {{"key", "netmask"}, {"value", "255.255.0.0"}},
                      {{"key", "serial.fifo"}, {"port", "all"}, {"text", "2"}},
                      {{"key", "mail.alert"}, {"text", "{\"text1\": \"smtp.example.org\"}"}}}}});
  // Fatal, unlike the checks in the loop: the lines below index into "writes", which a refusal
  // need not carry.
  ASSERT_EQ(r.rc, DSC_OK) << r.out;
  // Results keep the request's order, so index 2 is the fifo write. Its text "2" has become the
  // number 2 under "value", while the port stays "all".
  EXPECT_EQ(r.out["writes"][2], (Json{{"key", "serial.fifo"}, {"port", "all"}, {"value", 2}}));
  // Text that holds a JSON object is accepted for a record key and comes back as that object; the
  // bare host name in the table above is refused for the same key.
  EXPECT_EQ(r.out["writes"][3]["value"], (Json{{"text1", "smtp.example.org"}}));

  // Text nested deeper than any document is refused before it is parsed.
  const std::string deep = "{\"writes\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  // Goes round CheckOf, which takes a built Json, so that the raw text reaches the library.
  Call d = Model([&](char* o, std::size_t n) { return darv_model_check(deep.c_str(), o, n, nullptr); });
  EXPECT_EQ(d.rc, DARV_MODEL_EDOCUMENT);
  // The code alone would not tell this refusal from the one for a request without writes, which is
  // also DARV_MODEL_EDOCUMENT.
  EXPECT_NE(d.out["message"].get<std::string>().find("nested deeper"), std::string::npos) << d.out;
}

TEST(ModelOperations, PlanReadsTheDeviceAndApplyReportsEveryChange) {
  Device d;
  const std::string request = Json{{"writes",
                                    {{{"key", "name"}, {"value", "darv-sim"}},  // the device's own: unchanged
                                     {{"key", "serial.fifo"}, {"port", "all"}, {"value", 0}},
                                     {{"key", "time-server"}, {"value", "ntp.example.org"}}}}}
                                  .dump();
  Call plan =
      Model([&](char* o, std::size_t n) { return darv_model_plan_writes(d.handle, request.c_str(), o, n, nullptr); });
  ASSERT_EQ(plan.rc, DSC_OK) << plan.out;
  // Three levels of braces make an array holding one object; two levels, as in the next
  // comparison, make the object itself.
  EXPECT_EQ(plan.out["unchanged"], (Json{{{"key", "name"}}}));
  ASSERT_EQ(plan.out["changes"].size(), 5u) << plan.out;  // four ports, then the time server
  EXPECT_EQ(plan.out["changes"][0], (Json{{"key", "serial.fifo"}, {"port", 1}, {"from", 1}, {"to", 0}}));
  EXPECT_EQ(plan.out["changes"][4]["from"], "time.example.net");
  // Planning wrote nothing.
  {
    // The inner block releases the lock before the apply below, which has the simulator change
    // this same state.
    auto lock = d.sim->LockState();
    EXPECT_EQ(d.sim->state().time.server, "time.example.net");
  }

  // The time server refused: what was written and what was not.
  darvsim::Behaviour refuse;
  refuse.status = 2;
  constexpr int kTimeServerCommand = 27;
  // Set after the plan is made and for this one command, so planning succeeds and the fifo writes
  // still go through.
  d.sim->SetConfig(kTimeServerCommand, refuse);
  const std::string planText = plan.out.dump();
  Call report =
      Model([&](char* o, std::size_t n) { return darv_model_apply(d.handle, planText.c_str(), o, n, nullptr); });
  const Json& j = report.out;
  EXPECT_EQ(report.rc, DSC_EFAIL) << j;
  // The five planned changes split four and one: the fifo writes for ports 1 to 4 come first in
  // the plan and are done when the time server is refused.
  EXPECT_EQ(j["written"].size(), 4u) << j;
  EXPECT_EQ(j["not_written"], (Json{{{"key", "time-server"}}})) << j;
  EXPECT_EQ(j["unchanged"], (Json{{{"key", "name"}}}));
  EXPECT_EQ(j["complete"], false);
  EXPECT_EQ(j["error"]["key"], "time-server");
}

TEST(ModelOperations, AValueNoWriteCarriesIsReportedAndTheRestApplied) {
  Device d;
  // serial.ioctl's value1 holds 9600 on the device; its write takes one byte.
  char out[1 << 16];
  ASSERT_EQ(darv_model_export_record(d.handle, &d.record, out, sizeof out, nullptr), DSC_OK);
  Json doc = Json::parse(out);
  doc["settings"]["name"] = "restored";
  // Differs from the device so that a write of this record is wanted at all. That write cannot
  // carry value1, since 9600 is above 255. Index 0 is port 1.
  doc["ports"][0]["serial.ioctl"]["value2"] = 7;
  const std::string text = doc.dump();
  Call plan = Model([&](char* o, std::size_t n) { return darv_model_plan(d.handle, text.c_str(), 0, o, n, nullptr); });
  ASSERT_EQ(plan.rc, DSC_OK) << plan.out;
  // Exactly one entry: the records left as exported need no write and are not listed.
  ASSERT_EQ(plan.out["not_writable"].size(), 1u) << plan.out;
  EXPECT_EQ(plan.out["not_writable"][0]["key"], "serial.ioctl");
  EXPECT_EQ(plan.out["not_writable"][0]["port"], 1);
  const std::string planText = plan.out.dump();
  Call report =
      Model([&](char* o, std::size_t n) { return darv_model_apply(d.handle, planText.c_str(), o, n, nullptr); });
  EXPECT_EQ(report.rc, DSC_OK) << report.out;
  EXPECT_EQ(report.out["written"], (Json{{{"key", "name"}}})) << report.out;
  // The return code is DSC_OK even though a value was left out, so a caller has to look at
  // "complete" to notice it.
  EXPECT_EQ(report.out["complete"], false);
  // Declared after d and therefore released before d's destructor logs out.
  auto lock = d.sim->LockState();
  EXPECT_EQ(d.sim->state().identity.name, "restored");
}

TEST(ModelOperations, SecretsAreNeverReadAndChangedOnlyByTheirOwnCall) {
  Device d;
  Call r =
      Model([&](char* o, std::size_t n) { return darv_model_get(d.handle, "mail.account", 0, -1, o, n, nullptr); });
  ASSERT_EQ(r.rc, DSC_OK) << r.out;
  // Compares the whole object, so a password field of any form would fail the test.
  EXPECT_EQ(r.out, (Json{{"user", "alerts"}}));
  r = Model([&](char* o, std::size_t n) { return darv_model_describe("mail.account", o, n, nullptr); });
  EXPECT_EQ(r.out["secret"], true);
  EXPECT_EQ(r.out["fields"][1]["secret"], true);

  // The user name alone keeps the device's password.
  r = Model([&](char* o, std::size_t n) {
    return darv_model_set_text(d.handle, "mail.account", 0, -1, "user=ops", o, n, nullptr);
  });
  ASSERT_EQ(r.rc, DSC_OK) << r.out;
  {
    auto lock = d.sim->LockState();
    EXPECT_EQ(d.sim->state().alerts.mailPassword, "mailpass");
    EXPECT_EQ(d.sim->state().alerts.mailUser, "ops");
  }
  // The rows run in order against one device. The empty password appears twice: refused with flags
  // 0, accepted with DARV_MODEL_ALLOW_EMPTY.
  struct Case {
    const char* key;
    const char* value;
    int flags;
    int code;
  } cases[] = {
      {"password", "", 0, DARV_MODEL_ESECRET},
      {"password", "0123456789abcdef", 0, DARV_MODEL_EVALUE},
      {"name", "x", 0, DARV_MODEL_EACCESS},
      {"mail.account", "new-mail", 0, DSC_OK},
      {"password", "", DARV_MODEL_ALLOW_EMPTY, DSC_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    r = Model([&](char* o, std::size_t n) {
      return darv_model_set_secret(d.handle, c.key, 0, c.value, c.flags, o, n, nullptr);
    });
    EXPECT_EQ(r.rc, c.code) << r.out;
    // Searching for an empty string succeeds at position 0, so the check below would fail for the
    // empty passwords.
    if (*c.value) {
      // Holds for accepted and refused values alike: the reply must not repeat what was passed in.
      EXPECT_EQ(r.out.dump().find(c.value), std::string::npos) << r.out;
    }
  }
  auto lock = d.sim->LockState();
  EXPECT_EQ(d.sim->state().alerts.mailPassword, "new-mail");
  // Setting the secret leaves the record's other field as the earlier set_text wrote it.
  EXPECT_EQ(d.sim->state().alerts.mailUser, "ops");
}

TEST(ModelOperations, OneAddressParserAndDeviceNames) {
  // For a refused text, says is a fragment the message must contain, which ties each refusal to
  // its own reason; accepted rows leave it unused.
  struct Case {
    const char* text;
    bool address;
    const char* says;
  } cases[] = {
      {"192.0.2.10", true, ""},        {"127.0.1.010", false, "leading zeros"}, {"0x7f.0.0.1", false, "hexadecimal"},
      {"127.1", false, "short forms"}, {"1.2.3.4.5", false, "more than four"},  {"1.2.3.256", false, "more than 255"},
      {"", false, "no address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Call r = Model([&](char* o, std::size_t n) { return darv_model_parse_address(c.text, o, n, nullptr); });
    EXPECT_EQ(r.rc, c.address ? DSC_OK : DARV_MODEL_EVALUE) << r.out;
    if (!c.address) {
      EXPECT_NE(r.out["message"].get<std::string>().find(c.says), std::string::npos) << r.out;
    }
  }
  // Several of these are other spellings of an address: 2130706433 is 0x7f000001, that is
  // 127.0.0.1.
  for (const char* name :
       {"127.0.1.5", "127.1", "0x7f000001", "2130706433", "010.1.1.1", "02:00:00:00:00:01", "a,b", "@north", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Model([&](char* o, std::size_t n) { return darv_model_check_name(name, o, n, nullptr); }).rc,
              DARV_MODEL_EVALUE);
  }
  // Near misses that must pass: "cafe" consists of hex digits and "10-east" starts with a number.
  for (const char* name : {"pump-1", "cafe", "rack7.north", "10-east"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Model([&](char* o, std::size_t n) { return darv_model_check_name(name, o, n, nullptr); }).rc, DSC_OK);
  }
}

TEST(ModelOperations, UpgradeFilesAreCheckedBeforeAnyDevice) {
  namespace fs = std::filesystem;
  // A random suffix keeps concurrent runs out of each other's directory.
  std::random_device random;
  const fs::path dir = fs::temp_directory_path() / ("darv-upgrade-" + std::to_string(random()));
  fs::create_directories(dir);
  auto file = [&](const char* name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is returned.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  std::string image(160, '\0');
  image.replace(0, 4, "*FRM");
  // Stores v low byte first: le(68, 96) puts 0x60 at 68 and zeros at 69 to 71.
  auto le = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(v >> (8 * i));
  };
  // The values fit the 160 bytes exactly: 96 + 32 = 128 and 128 + 32 = 160. Changing one means
  // changing the others or the image size.
  le(64, 1), le(68, 96), le(72, 32), le(80, 2), le(84, 128), le(88, 32);
  std::string badKind = image;
  // Turns the 1 stored at 64 into 9 and leaves the rest intact, so the refusal can only come from
  // that value.
  badKind[64] = 9;
  // The files are written while this table is initialised. "auto" picks image or firmware by
  // content, whereas a named kind is held to: "no image" is refused as an image. An unknown kind
  // gives DARV_MODEL_EVALUE, not the file error.
  struct Case {
    std::string path;
    const char* kind;
    int code;
    const char* gives;  // the kind chosen, or what the refusal says
  } cases[] = {
      {file("fw.bin", "firmware bytes"), "auto", DSC_OK, "firmware"},
      {file("image.bin", image), "auto", DSC_OK, "image"},
      {file("empty.bin", ""), "auto", DARV_MODEL_EFILE, "is empty"},
      {file("plain.bin", "no image"), "image", DARV_MODEL_EFILE, "not a firmware image"},
      {file("kind.bin", badKind), "image", DARV_MODEL_EFILE, "no transfer takes"},
      {dir.string(), "firmware", DARV_MODEL_EFILE, "not a regular file"},
      {(dir / "missing").string(), "file", DARV_MODEL_EFILE, "no such file"},
      {file("fw2.bin", "x"), "kernel", DARV_MODEL_EVALUE, "firmware, image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Call r =
        Model([&](char* o, std::size_t n) { return darv_model_check_upgrade(c.path.c_str(), c.kind, o, n, nullptr); });
    EXPECT_EQ(r.rc, c.code) << r.out;
    const std::string said = r.rc == DSC_OK ? r.out["kind"].get<std::string>() : r.out["message"].get<std::string>();
    EXPECT_NE(said.find(c.gives), std::string::npos) << r.out;
  }
  // Reached even when a case fails, because the loop uses EXPECT, which does not leave the test.
  fs::remove_all(dir);
}

TEST(ModelOperations, RecordsHaveOneJsonForm) {
  DSINFO r{};
  r.macAddress[0] = 2;
  r.deviceAddress = 0x0200007f;
  r.targetAddress = 0x0200007f;
  r.productCode = 0x00011234;
  r.modelCode = 0x0102;
  r.flags = DSC_FLAG_DIRECT;
  Call c = Model([&](char* o, std::size_t n) { return darv_model_record_json(&r, o, n, nullptr); });
  ASSERT_EQ(c.rc, DSC_OK);
  EXPECT_EQ(c.out["address"], "127.0.0.2");
  // Hex fields keep their leading zeros, eight digits for the product and four for the model.
  EXPECT_EQ(c.out["product"], "0x00011234");
  EXPECT_EQ(c.out["model"], "0x0102");
  EXPECT_EQ(c.out["direct"], true);
}

}  // namespace
