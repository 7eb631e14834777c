// The model against simulated devices: every key read, the round trip of
// export and import, writes of partial records, and the C interface.
#include <gtest/gtest.h>

#include <cstring>

#include "model.h"
#include "model/logged_in_device.h"
#include "sim/state.h"
#include "support/fixture.h"

namespace {

using namespace darv::model;
using darvtest::Handle;

using modeltest::Device;
using modeltest::kPassword;

const Key& K(const char* name) { return *FindKey(name); }

Json Get(Device& d, const char* key, int port = 0) {
  Json v;
  EXPECT_EQ(Read(K(key), d.handle, port, DARV_MODEL_DEFAULT_SELECTOR, &v), DSC_OK) << key;
  return v;
}

int Set(Device& d, const char* key, const Json& value, int port = 0) {
  Json written;
  return Write(K(key), d.handle, port, DARV_MODEL_DEFAULT_SELECTOR, value, &written);
}

TEST(ModelDevice, EveryReadableKeyReads) {
  Device d;
  for (const Key& k : Keys()) {
    if (!k.readable()) continue;
    SCOPED_TRACE(k.name);
    Json v;
    EXPECT_EQ(Read(k, d.handle, k.perPort ? 1 : 0, DARV_MODEL_DEFAULT_SELECTOR, &v), DSC_OK);
    EXPECT_NO_THROW(FormatText(k, v));
    if (k.perPort) {
      EXPECT_EQ(Read(k, d.handle, 0, DARV_MODEL_DEFAULT_SELECTOR, &v), DSC_OK);
      EXPECT_TRUE(v.is_array());
      EXPECT_EQ(v.size(), static_cast<std::size_t>(d.sim->identity().ports));
    }
  }
  EXPECT_EQ(Get(d, "gateway"), "192.0.2.1");
  EXPECT_EQ(Get(d, "dns"), (Json{{"dns1", "198.51.100.53"}, {"dns2", "198.51.100.54"}}));
  EXPECT_EQ(Get(d, "port.tcp-server", 2), (Json{{"value1", 4002}, {"value2", 0}, {"value3", 4}}));
}

TEST(ModelDevice, PartialRecordsKeepWhatIsNotGiven) {
  Device d;
  Json before = Get(d, "mail.alert");
  ASSERT_EQ(Set(d, "mail.alert", Json{{"text1", "smtp.example.org"}}), DSC_OK);
  Json after = Get(d, "mail.alert");
  EXPECT_EQ(after["text1"], "smtp.example.org");
  after["text1"] = before["text1"];
  EXPECT_EQ(after, before);  // value and recipients kept

  Json location = Get(d, "ip-location");
  ASSERT_EQ(Set(d, "ip-location", Json{{"text1", "198.51.100.7"}}), DSC_OK);
  location["text1"] = "198.51.100.7";
  EXPECT_EQ(Get(d, "ip-location"), location);  // values kept

  ASSERT_EQ(Set(d, "port.tcp-server", Json{{"value3", 9}}, 3), DSC_OK);
  EXPECT_EQ(Get(d, "port.tcp-server", 3), (Json{{"value1", 4003}, {"value2", 0}, {"value3", 9}}));
  {
    auto lock = d.sim->LockState();
    EXPECT_EQ(d.sim->state().opmode.ports[2].tcpServer[5], 0x5B);  // the device's own bytes stay
  }

  ASSERT_EQ(Set(d, "port.op-mode", 200, 1), DSC_OK);
  EXPECT_EQ(Get(d, "port.op-mode", 1), 200);

  // Only the index: the offset follows the library's zone table.
  ASSERT_EQ(Set(d, "time-zone", Json{{"index", 17}}), DSC_OK);
  EXPECT_EQ(Get(d, "time-zone"), (Json{{"index", 17}, {"offset", -12600}}));

  // Every port, each read and written in turn.
  ASSERT_EQ(Set(d, "port.packing", Json{{"value4", 64}}, kEveryPort), DSC_OK);
  Json all = Get(d, "port.packing", 0);
  ASSERT_EQ(all.size(), 4u);
  for (const Json& p : all) EXPECT_EQ(p["value"]["value4"], 64);
}

TEST(ModelDevice, RefusedBeforeAnythingIsWritten) {
  Device d;
  Json before = Get(d, "port.tcp-server", 1);
  struct Case {
    const char* key;
    Json value;
    int port, code;
  } cases[] = {
      {"port.tcp-server", Json{{"value1", 1}, {"bogus", 2}}, 1, DARV_MODEL_EFIELD},
      {"port.tcp-server", Json{{"value1", 70000}}, 1, DARV_MODEL_EVALUE},
      {"port.tcp-server", Json{{"value1", 1}}, 17, DARV_MODEL_EPORT},
      {"name", "x", 1, DARV_MODEL_EPORT},
      {"interfaces", Json::array(), 0, DARV_MODEL_EACCESS},
      {"phy.mode", Json{{"value1", 1}}, 0, DARV_MODEL_EVALUE},      // write only: every field
      {"port.alert", Json{{"value4", 200}}, 1, DARV_MODEL_EVALUE},  // read only field changed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    try {
      Set(d, c.key, c.value, c.port);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, c.code) << e.what();
    }
  }
  EXPECT_EQ(Get(d, "port.tcp-server", 1), before);
  Json v;
  EXPECT_THROW(Read(K("ip"), d.handle, 0, 65, &v), Error);
  EXPECT_THROW(Read(K("name"), d.handle, 0, 1, &v), Error);
  EXPECT_EQ(Read(K("ip"), d.handle, 0, 255, &v), DSC_OK);
}

Json WithoutDevice(Json doc) {
  doc.erase("device");
  return doc;
}

TEST(ModelDevice, ExportImportExportIsIdenticalAndWritesNothingTwice) {
  Device a, b;
  // A differs from B in settings of every area, full-width block texts too.
  ASSERT_EQ(Set(a, "name", "model-a"), DSC_OK);
  ASSERT_EQ(Set(a, "snmp", Json{{"text2", std::string(40, 'S')}}), DSC_OK);
  ASSERT_EQ(Set(a, "mail.alert", Json{{"value1", 2525}}), DSC_OK);
  ASSERT_EQ(Set(a, "port.op-mode", 200, 2), DSC_OK);
  ASSERT_EQ(Set(a, "dio.mode", Json::array({"line1"})), DSC_OK);
  ASSERT_EQ(Set(a, "serial.ioctl", Json{{"value1", 7}, {"value2", 200}}, 4), DSC_OK);
  ASSERT_EQ(Set(a, "time-zone", Json{{"index", 40}}), DSC_OK);
  ASSERT_EQ(Set(a, "ip-filter", Json{{"entry2", "c0000200ffffff0001000000"}}), DSC_OK);

  Json docA;
  ASSERT_EQ(Export(a.handle, &a.record, &docA), DSC_OK);
  EXPECT_FALSE(docA.contains("unavailable")) << docA["unavailable"];
  Document doc = ParseDocument(Json::parse(Dump(docA)));

  // The same device: nothing to write.
  Plan plan;
  ASSERT_EQ(MakePlan(a.handle, &a.record, doc, false, &plan), DSC_OK);
  EXPECT_TRUE(plan.changes.empty()) << PlanJson(plan);

  // Another device: every difference planned, the address left out.
  ASSERT_EQ(MakePlan(b.handle, &b.record, doc, false, &plan), DSC_OK);
  EXPECT_FALSE(plan.changes.empty());
  ASSERT_EQ(plan.skipped.size(), 1u);
  EXPECT_EQ(plan.skipped[0].first, "ip");
  for (const Change& c : plan.changes) {
    Json written;
    ASSERT_EQ(Write(*c.key, b.handle, c.port, DARV_MODEL_DEFAULT_SELECTOR, c.to, &written), DSC_OK) << c.key->name;
  }
  Json docB;
  ASSERT_EQ(Export(b.handle, &b.record, &docB), DSC_OK);
  docA["settings"].erase("ip");
  docB["settings"].erase("ip");
  EXPECT_EQ(WithoutDevice(docB), WithoutDevice(docA));
  ASSERT_EQ(MakePlan(b.handle, &b.record, doc, false, &plan), DSC_OK);
  EXPECT_TRUE(plan.changes.empty()) << PlanJson(plan);
}

TEST(ModelDevice, DocumentsAreCheckedWhole) {
  struct Case {
    const char* doc;
    int code;
  } cases[] = {
      {"[]", DARV_MODEL_EDOCUMENT},
      {R"({"extra": 1})", DARV_MODEL_EDOCUMENT},
      {R"({"settings": {"nokey": 1}})", DARV_MODEL_EKEY},
      {R"({"settings": {"interfaces": []}})", DARV_MODEL_EACCESS},
      {R"({"settings": {"serial.fifo": 1}})", DARV_MODEL_EDOCUMENT},
      {R"({"settings": {"name": 5}})", DARV_MODEL_EVALUE},
      {R"({"ports": [{"port": 17, "serial.fifo": 1}]})", DARV_MODEL_EDOCUMENT},
      {R"({"ports": [{"port": 1, "port.tcp-server": {"nope": 1}}]})", DARV_MODEL_EFIELD},
      {R"({"ports": [{"port": 1}, {"port": 1}]})", DARV_MODEL_EDOCUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    try {
      ParseDocument(Json::parse(c.doc));
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, c.code) << e.what();
    }
  }
  Document d = ParseDocument(Json::parse(
      R"({"settings": {"ip": "192.0.2.5", "name": "n", "netmask": "255.255.255.0"},
          "ports": [{"port": 2, "serial.fifo": 1}, {"port": 1, "serial.fifo": 2, "serial.name": "x"}]})"));
  std::vector<std::string> order;
  for (const Wanted& w : d.values) order.push_back(w.key->name + "@" + std::to_string(w.port));
  EXPECT_EQ(order, (std::vector<std::string>{"name@0", "netmask@0", "serial.name@1", "serial.fifo@1", "serial.fifo@2",
                                             "ip@0"}));
}

TEST(ModelCInterface, JsonInAndOut) {
  Device d;
  char out[65536];
  std::size_t needed = 0;
  ASSERT_EQ(darv_model_describe(nullptr, out, sizeof out, &needed), DSC_OK);
  EXPECT_EQ(Json::parse(out).size(), Keys().size());
  EXPECT_EQ(needed, std::strlen(out) + 1);
  ASSERT_EQ(darv_model_describe("snmp", out, sizeof out, nullptr), DSC_OK);
  EXPECT_EQ(Json::parse(out)["key"], "snmp");

  ASSERT_EQ(darv_model_get(d.handle, "port.tcp-server", 1, -1, out, sizeof out, &needed), DSC_OK);
  EXPECT_EQ(Json::parse(out)["value1"], 4001);
  char small[4] = "xyz";
  EXPECT_EQ(darv_model_get(d.handle, "port.tcp-server", 1, -1, small, sizeof small, &needed), DARV_MODEL_ESPACE);
  EXPECT_EQ(needed, std::strlen(out) + 1);
  EXPECT_EQ(small[0], '\0');

  ASSERT_EQ(darv_model_set_text(d.handle, "port.tcp-server", 1, -1, "value2=5", out, sizeof out, nullptr), DSC_OK);
  EXPECT_EQ(Json::parse(out), (Json{{"value1", 4001}, {"value2", 5}, {"value3", 4}}));
  ASSERT_EQ(darv_model_set(d.handle, "name", 0, -1, R"({"hex": "436166e9"})", out, sizeof out, nullptr), DSC_OK);
  ASSERT_EQ(darv_model_get(d.handle, "name", 0, -1, out, sizeof out, nullptr), DSC_OK);
  EXPECT_EQ(Json::parse(out), (Json{{"hex", "436166e9"}}));
  // A set whose answer could not fit is not made.
  EXPECT_EQ(darv_model_set(d.handle, "name", 0, -1, "\"other\"", small, sizeof small, &needed), DARV_MODEL_ESPACE);
  EXPECT_GT(needed, sizeof small);
  ASSERT_EQ(darv_model_get(d.handle, "name", 0, -1, out, sizeof out, nullptr), DSC_OK);
  EXPECT_EQ(Json::parse(out), (Json{{"hex", "436166e9"}}));

  EXPECT_EQ(darv_model_set(d.handle, "port.tcp-server", 1, -1, R"({"bogus": 1})", out, sizeof out, nullptr),
            DARV_MODEL_EFIELD);
  Json e = Json::parse(out);
  EXPECT_EQ(e["name"], "DARV_MODEL_EFIELD");
  EXPECT_EQ(e["field"], "bogus");
  EXPECT_EQ(darv_model_set(d.handle, "name", 0, -1, "not json", out, sizeof out, nullptr), DARV_MODEL_EVALUE);
  EXPECT_EQ(darv_model_get(d.handle, "nokey", 0, -1, out, sizeof out, nullptr), DARV_MODEL_EKEY);
  EXPECT_EQ(darv_model_get(d.handle, nullptr, 0, -1, out, sizeof out, nullptr), DARV_MODEL_EARG);

  ASSERT_EQ(darv_model_format("time-zone", R"({"index": 17, "offset": -12600})", out, sizeof out, nullptr), DSC_OK);
  EXPECT_STREQ(out, "index=17,offset=UTC-03:30");
  ASSERT_EQ(darv_model_parse("dns", "198.51.100.1,198.51.100.2", out, sizeof out, nullptr), DSC_OK);
  EXPECT_EQ(Json::parse(out), (Json{{"dns1", "198.51.100.1"}, {"dns2", "198.51.100.2"}}));

  ASSERT_EQ(darv_model_export_record(d.handle, &d.record, out, sizeof out, &needed), DSC_OK);
  EXPECT_EQ(Json::parse(out)["device"]["address"], AddressText(d.sim->identity().address));
  std::string doc = out;
  ASSERT_EQ(darv_model_plan(d.handle, doc.c_str(), 0, out, sizeof out, nullptr), DSC_OK);
  EXPECT_TRUE(Json::parse(out)["changes"].empty()) << out;

  // A device that does not answer: the library's code and its name.
  Handle silent(darvtest::RecordFor(darvtest::NewIdentity()), 50, 1);
  EXPECT_EQ(darv_model_get(silent, "name", 0, -1, out, sizeof out, nullptr), DSC_ETIMEOUT);
  EXPECT_EQ(Json::parse(out)["name"], "DSC_ETIMEOUT");
  EXPECT_STREQ(darv_model_result_name(DARV_MODEL_EPORT), "DARV_MODEL_EPORT");
  EXPECT_STREQ(darv_model_result_name(-8), "unknown");
}

}  // namespace
