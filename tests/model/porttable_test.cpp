// Reads of every port at once (one port-0 query per key) against reads of
// one port at a time: the same values on devices of 1, 4 and 16 ports, on
// hostile devices, and on devices whose port tables the library refuses or
// that leave ports out; and how many queries each takes.
#include <gtest/gtest.h>

#include "model.h"
#include "sim/hostile.h"
#include "sim/state.h"
#include "support/fixture.h"
#include "support/session.h"

namespace {

using namespace darv::model;
using darvtest::Handle;

constexpr const char* kPassword = "ports-pw";

struct Shape {
  const char* name;
  int ports;
  bool hostile;
  bool shortTables;
};

struct Device {
  std::unique_ptr<darvsim::Device> sim;
  DSINFO record;
  std::unique_ptr<Handle> handle;

  explicit Device(const Shape& shape, std::uint32_t seed = 7) {
    darvsim::Identity id = darvtest::NewIdentity();
    id.ports = shape.ports;
    darvsim::Options o = darvtest::WithPassword(kPassword);
    o.shortPortTables = shape.shortTables;
    sim = darvtest::StartDevice(id, o);
    if (shape.hostile) {
      auto lock = sim->LockState();
      darvsim::MakeHostile(sim->state(), seed);
    }
    record = darvtest::RecordFor(sim->identity());
    handle = std::make_unique<Handle>(record);
    EXPECT_EQ(dsc_Login(*handle, kPassword), DSC_OK);
  }
  ~Device() { dsc_Logout(*handle); }
  int h() const { return *handle; }
};

// Port bytes (request byte 20) of the per-port queries the device got.
std::vector<int> PortsAsked(const darvsim::Device& d, int code) {
  std::vector<int> out;
  for (const darvsim::Received& r : d.QueryLog()) {
    if (r.bytes.size() > 20 && r.bytes[0] == code) out.push_back(r.bytes[20]);
  }
  return out;
}

// The query code a key's read sends, from the first request it makes.
int QueryCodeOf(const Key& k, Device& d) {
  d.sim->ClearLogs();
  Json v;
  Read(k, d.h(), 1, DARV_MODEL_DEFAULT_SELECTOR, &v);
  std::vector<darvsim::Received> log = d.sim->QueryLog();
  return log.empty() ? -1 : log.front().bytes[0];
}

Json OneAtATime(const Key& k, Device& d, int ports) {
  Json all = Json::array();
  for (int p = 1; p <= ports; ++p) {
    Json v;
    EXPECT_EQ(Read(k, d.h(), p, DARV_MODEL_DEFAULT_SELECTOR, &v), DSC_OK) << k.name << " port " << p;
    all.push_back(v);
  }
  return all;
}

const Shape kShapes[] = {
    {"1 port", 1, false, false},
    {"4 ports", 4, false, false},
    {"16 ports", 16, false, false},
    {"hostile, 4 ports", 4, true, false},
    {"hostile, 16 ports", 16, true, false},
    {"short port tables, 4 ports", 4, false, true},
    {"short port tables, 16 ports", 16, false, true},
    {"hostile, short port tables, 4 ports", 4, true, true},
};

TEST(ModelPortTable, EveryPortAtOnceEqualsOnePortAtATime) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    Device d(shape);
    int ports = 0;
    ASSERT_EQ(PortCount(d.h(), &ports), DSC_OK);
    ASSERT_EQ(ports, shape.ports);
    for (const Key& k : Keys()) {
      if (!k.perPort || !k.readable()) continue;
      SCOPED_TRACE(k.name);
      Json expected = OneAtATime(k, d, ports);
      Json all;
      d.sim->ClearLogs();
      ASSERT_EQ(ReadEveryPort(k, d.h(), ports, DARV_MODEL_DEFAULT_SELECTOR, &all), DSC_OK);
      EXPECT_EQ(all, expected);
      const std::size_t queries = d.sim->QueryLog().size();
      if (k.readPorts && !shape.shortTables) {
        EXPECT_EQ(queries, 1u) << "one port-0 query for every port";
      } else if (k.readPorts) {
        EXPECT_EQ(queries, 1u + static_cast<std::size_t>(ports)) << "the refused table, then each port";
      } else if (!k.loginToRead) {
        EXPECT_EQ(queries, static_cast<std::size_t>(ports));
      }
      // The whole read through Read: the port count, then the same values,
      // each with its port.
      ASSERT_EQ(Read(k, d.h(), 0, DARV_MODEL_DEFAULT_SELECTOR, &all), DSC_OK);
      ASSERT_EQ(all.size(), expected.size());
      for (std::size_t p = 0; p < expected.size(); ++p) {
        EXPECT_EQ(all[p], (Json{{"port", static_cast<int>(p) + 1}, {"value", expected[p]}}));
      }
    }
    // The export's ports are those values too.
    Json doc;
    ASSERT_EQ(Export(d.h(), &d.record, &doc), DSC_OK);
    ASSERT_EQ(doc["ports"].size(), static_cast<std::size_t>(ports));
    for (const Key& k : Keys()) {
      if (!k.perPort || !k.exported || !k.readable() || !k.writable() || k.loginToRead) continue;
      Json expected = OneAtATime(k, d, ports);
      for (int p = 0; p < ports; ++p) {
        EXPECT_EQ(doc["ports"][p][k.name], expected[p]) << k.name << " port " << p + 1;
      }
    }
  }
}

// The port-0 reply's entries stand for themselves; the ports it leaves out,
// or whose entry holds exactly the pattern laid before the call, are asked
// for on their own.
TEST(ModelPortTable, PortsTheTableDoesNotCarryAreAskedForOnTheirOwn) {
  struct Case {
    const char* name;
    const char* key;
    int count;  // entries the port-0 reply carries (-1: the device's own reply)
    std::uint8_t port2;
    std::vector<int> asked;  // port bytes of the key's queries
  };
  const Case cases[] = {
      {"all four carried", "serial.fifo", -1, 0x11, {0}},
      {"two of four carried", "serial.fifo", 2, 0x11, {0, 3, 4}},
      {"none carried", "serial.fifo", 0, 0x11, {0, 1, 2, 3, 4}},
      {"an entry holding the pattern", "serial.fifo", -1, 0xA5, {0, 2}},
      {"an entry holding the pattern, one byte each", "port.driver-mode", -1, 0xA5, {0, 2}},
      {"an operating mode of the pattern byte", "port.op-mode", -1, 0xA5, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device d(Shape{"4 ports", 4, false, false});
    const Key& k = *FindKey(c.key);
    {
      auto lock = d.sim->LockState();
      auto& s = d.sim->state();
      for (int p = 0; p < 4; ++p) {
        std::uint8_t v = p == 1 ? c.port2 : static_cast<std::uint8_t>(0x20 + p);
        s.serial.ports[static_cast<std::size_t>(p)].fifo = v;
        s.opmode.ports[static_cast<std::size_t>(p)].driver = v;
        s.opmode.ports[static_cast<std::size_t>(p)].mode = v;
      }
    }
    Json expected = OneAtATime(k, d, 4);
    const int code = QueryCodeOf(k, d);
    if (c.count >= 0) {
      darvsim::Bytes entries;
      for (std::size_t i = 0; i < static_cast<std::size_t>(c.count); ++i)
        entries.push_back(expected[i].get<std::uint8_t>());
      darvsim::Behaviour once = darvtest::Raw(darvtest::PortTable(code, 0, c.count, entries));
      once.times = 1;
      d.sim->SetQuery(code, once);
    }
    d.sim->ClearLogs();
    Json all;
    ASSERT_EQ(ReadEveryPort(k, d.h(), 4, DARV_MODEL_DEFAULT_SELECTOR, &all), DSC_OK);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(PortsAsked(*d.sim, code), c.asked);
  }
}

// Failures: no answer to the table ends the read (no port is asked on its
// own); a device that refuses the key refuses it for each port.
TEST(ModelPortTable, FailuresOfTheTable) {
  {
    SCOPED_TRACE("no answer to the port-0 query");
    Device d(Shape{"4 ports", 4, false, false});
    const Key& k = *FindKey("serial.fifo");
    const int code = QueryCodeOf(k, d);
    d.sim->SetQuery(code, darvtest::Silent());
    d.sim->ClearLogs();
    std::vector<PortValue> values;
    EXPECT_EQ(ReadPorts(k, d.h(), 4, DARV_MODEL_DEFAULT_SELECTOR, &values), DSC_ETIMEOUT);
    for (int port : PortsAsked(*d.sim, code)) EXPECT_EQ(port, 0);
  }
  {
    SCOPED_TRACE("every reply a bare header");
    Device d(Shape{"4 ports", 4, false, false});
    const Key& k = *FindKey("port.udp");
    const int code = QueryCodeOf(k, d);
    d.sim->SetQuery(code, darvtest::Raw(darvtest::QueryReply(code, {})));
    d.sim->ClearLogs();
    std::vector<PortValue> values;
    ASSERT_EQ(ReadPorts(k, d.h(), 4, DARV_MODEL_DEFAULT_SELECTOR, &values), DSC_OK);
    ASSERT_EQ(values.size(), 4u);
    for (const PortValue& v : values) EXPECT_EQ(v.code, DSC_EFAIL);
    EXPECT_EQ(PortsAsked(*d.sim, code), (std::vector<int>{0, 1, 2, 3, 4}));
    Json all;
    EXPECT_EQ(ReadEveryPort(k, d.h(), 4, DARV_MODEL_DEFAULT_SELECTOR, &all), DSC_EFAIL);
  }
}

// Every port key at once, as `info` reads them: the names' table gives the
// port count and serial.name; each other key one port-0 query (a device
// that cut the names' table is asked port by port throughout).
TEST(ModelPortTable, EveryPortKeyWithOnePortCount) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    Device d(shape);
    std::vector<const Key*> keys;
    std::size_t tables = 0, single = 0;
    for (const Key& k : Keys()) {
      if (!k.perPort || !k.readable() || k.loginToRead) continue;
      keys.push_back(&k);
      (k.readPorts ? tables : single) += 1;
    }
    d.sim->ClearLogs();
    int ports = 0;
    std::vector<std::vector<PortValue>> values;
    ASSERT_EQ(ReadPortKeys(keys, d.h(), DARV_MODEL_DEFAULT_SELECTOR, &ports, &values), DSC_OK);
    ASSERT_EQ(ports, shape.ports);
    const std::size_t n = static_cast<std::size_t>(ports);
    const std::size_t queries = d.sim->QueryLog().size();
    if (shape.shortTables) {
      // The refused names' table, each port's name and the one after the
      // last (when there is one), then every other key port by port.
      EXPECT_EQ(queries, 1 + n + (n < 16 ? 1 : 0) + (tables + single - 1) * n);
    } else {
      EXPECT_EQ(queries, 1 + (tables - 1) + single * n);
    }
    ASSERT_EQ(values.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(keys[i]->name);
      Json expected = OneAtATime(*keys[i], d, ports);
      ASSERT_EQ(values[i].size(), n);
      for (std::size_t p = 0; p < n; ++p) {
        EXPECT_EQ(values[i][p].code, DSC_OK);
        EXPECT_EQ(values[i][p].value, expected[p]);
      }
    }
  }
}

// An import plan reads each port key's current values as one table: the
// same plan as one write at a time (each port read on its own), with one
// query per port key that has a port-0 form instead of one per port. A
// device that cuts its tables costs the one refused table more than port by
// port; a document naming ports the device lacks fails as before.
TEST(ModelPortTable, ImportPlanReadsEachPortKeyOnce) {
  struct Case {
    Shape shape;
    int documentPorts;
    bool fails;  // the device refuses a port the document names
  };
  const Case cases[] = {
      {{"1 port", 1, true, false}, 1, false},
      {{"4 ports", 4, true, false}, 4, false},
      {{"16 ports", 16, true, false}, 16, false},
      {{"a 4-port document on 16 ports", 16, true, false}, 4, false},
      {{"a 4-port document on 1 port", 1, true, false}, 4, true},
      {{"short port tables, 4 ports", 4, true, true}, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape.name);
    Json doc;
    {
      Device from(Shape{"source", std::max(c.shape.ports, c.documentPorts), true, false}, 11);
      ASSERT_EQ(Export(from.h(), &from.record, &doc), DSC_OK);
    }
    doc.erase("settings");  // device keys take one query each either way
    doc["ports"].erase(doc["ports"].begin() + c.documentPorts, doc["ports"].end());
    const Document document = ParseDocument(doc);
    Device d(c.shape);

    Plan oneByOne;
    int expectedCode = DSC_OK;
    d.sim->ClearLogs();
    for (const Wanted& w : document.values) {
      Request one;
      one.writes.push_back({w.key, w.port, w.value});
      Plan part;
      expectedCode = PlanDocumentWrites(d.h(), one, &part);
      if (expectedCode != DSC_OK) break;
      for (Change& ch : part.changes) oneByOne.changes.push_back(std::move(ch));
      for (Item& i : part.unchanged) oneByOne.unchanged.push_back(std::move(i));
      for (Item& i : part.notWritable) oneByOne.notWritable.push_back(std::move(i));
    }
    const std::size_t portByPort = d.sim->QueryLog().size();
    EXPECT_EQ(expectedCode != DSC_OK, c.fails) << expectedCode;

    d.sim->ClearLogs();
    Plan plan;
    ASSERT_EQ(MakePlan(d.h(), &d.record, document, false, &plan), expectedCode);
    const std::size_t queries = d.sim->QueryLog().size();
    if (expectedCode != DSC_OK) continue;
    EXPECT_EQ(PlanJson(plan), PlanJson(oneByOne));
    EXPECT_FALSE(plan.changes.empty());

    std::size_t tables = 0;
    for (const Key& k : Keys()) {
      if (k.perPort && k.readPorts && k.exported && k.writable() && k.readable() && !k.loginToRead) ++tables;
    }
    const std::size_t n = static_cast<std::size_t>(c.documentPorts);
    if (n == 1) {
      EXPECT_EQ(queries, portByPort);
    } else if (c.shape.shortTables) {
      EXPECT_EQ(queries, portByPort + 1);
    } else {
      EXPECT_EQ(queries, portByPort - tables * (n - 1));
    }
  }
}

}  // namespace
