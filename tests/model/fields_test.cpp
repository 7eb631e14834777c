// The model's field types without a device: text and JSON both ways,
// bounds, and the forms of device bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "model.h"

namespace {

using namespace darv::model;

bool HasControl(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) return true;
  }
  return false;
}

const Key& K(const char* name) {
  const Key* k = FindKey(name);
  EXPECT_NE(k, nullptr) << name;
  return *k;
}

TEST(ModelText, EscapesEveryControlAndKeepsTheBytes) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"plain", "plain"},
      {"Caf\xe9", "Caf\\xe9"},
      {"evil\x1b[2J\nline2", "evil\\x1b[2J\\x0aline2"},
      {"back\\slash", "back\\\\slash"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b", "csi\\xc2\\x9b"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // UTF-8 stays
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},         // a surrogate is no UTF-8
      {"\xc0\xaf", "\\xc0\\xaf"},                  // nor an overlong form
      {"ab\xe2\x80\xae"
       "cd",
       "ab\\xe2\\x80\\xaecd"},              // a right-to-left override
      {"\xe2\x80\xa8", "\\xe2\\x80\\xa8"},  // a line separator
      {"\xe2\x80\x94", "\xe2\x80\x94"},     // a dash stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = Escape(c.bytes);
    EXPECT_EQ(text, c.text);
    EXPECT_FALSE(HasControl(text));
    EXPECT_TRUE(ValidUtf8(text));
    EXPECT_EQ(Unescape(text), c.bytes);
  }
  EXPECT_FALSE(Unescape("bad \\q"));
  EXPECT_FALSE(Unescape("short \\x4"));
}

TEST(ModelText, JsonOfAnyBytesIsLossless) {
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    std::string bytes(static_cast<std::size_t>(rng() % 50), '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    Json j = TextJson(bytes);
    std::string dumped = Dump(j);
    Json back = Json::parse(dumped);
    EXPECT_EQ(TextFromJson(back), bytes);
    EXPECT_EQ(j.is_string(), ValidUtf8(bytes));
  }
  EXPECT_EQ(TextJson("Caf\xe9"), (Json{{"hex", "436166e9"}}));
  EXPECT_FALSE(TextFromJson(Json{{"hex", "4"}}));
  EXPECT_FALSE(TextFromJson(Json{{"hex", "zz"}}));
  EXPECT_FALSE(TextFromJson(Json{{"hex", "41"}, {"more", 1}}));
  EXPECT_FALSE(TextFromJson(Json(5)));
}

// One row per field type: a key that has it, text in, the JSON it gives,
// the text that JSON formats to.
TEST(ModelFields, TextAndJsonBothWays) {
  struct Case {
    const char* key;
    std::string text;
    Json json;
    std::string formatted;
  } cases[] = {
      {"gateway", " 192.0.2.1 ", "192.0.2.1", "192.0.2.1"},                             // address
      {"netmask", "255.255.240.0", "255.255.240.0", "255.255.240.0"},                   // netmask
      {"time-zone", "17", Json{{"index", 17}}, "index=17"},                             // positional, partial
      {"time-zone", "offset=UTC-03:30", Json{{"offset", -12600}}, "offset=UTC-03:30"},  // duration
      {"time-zone", "offset=3600 s", Json{{"offset", 3600}}, "offset=UTC+01:00"},
      {"restart", "restart", "restart", "restart"},                                 // enumeration by name
      {"restart", "0", "save-and-restart", "save-and-restart"},                     // ... and by number
      {"dio.mode", "line0|line2", Json::array({"line0", "line2"}), "line0|line2"},  // flags
      {"dio.mode", "none", Json::array(), "none"},
      {"dio.mode", "5", Json::array({"line0", "line2"}), "line0|line2"},
      {"name", "Caf\\xe9", Json{{"hex", "436166e9"}}, "Caf\\xe9"},         // terminated text
      {"name", "a,b=c", "a,b=c", "a,b=c"},                                 // a scalar text keeps commas
      {"snmp", "text1=a\\x2cb", Json{{"text1", "a,b"}}, "text1=a\\x2cb"},  // block text in a record
      {"port.udp", std::string("value1=") + std::string(96, 'A'), Json{{"value1", std::string(96, 'a')}},
       std::string("value1=") + std::string(96, 'a')},  // bytes
      {"cmd-state", "0x10,4294967295", Json{{"value1", 16}, {"value2", 4294967295u}},
       "value1=16,value2=4294967295"},                                                // unsigned 32 bits
      {"port.op-mode", "200", 200, "200"},                                            // 8 bits above 127
      {"watchdog", "off", false, "off"},                                              // on or off
      {"time", "2024-02-29 23:59:58", "2024-02-29 23:59:58", "2024-02-29 23:59:58"},  // date and time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.text);
    const Key& k = K(c.key);
    Json j = ParseText(k, c.text);
    EXPECT_EQ(j, c.json);
    EXPECT_EQ(FormatText(k, j), c.formatted);
    EXPECT_EQ(Check(k, j), c.json);  // the JSON form is accepted back as it is
    EXPECT_EQ(ParseText(k, FormatText(k, j)), c.json);
  }
}

TEST(ModelFields, BoundsAndMistakesAreRefusedNamingTheField) {
  struct Case {
    const char* key;
    Json json;
    int code;
    const char* field;
  } cases[] = {
      {"ip", "224.0.0.5", DARV_MODEL_EVALUE, "ip"},  // never a host's address
      {"ip", "127.0.0.1", DARV_MODEL_EVALUE, "ip"},
      {"ip", "0.0.0.0", DARV_MODEL_EVALUE, "ip"},
      {"ip", "192.0.2.010", DARV_MODEL_EVALUE, "ip"},  // leading zeros: octal to some
      {"password", "x", DARV_MODEL_ESECRET, "password"},
      {"mail.account", Json{{"password", "x"}}, DARV_MODEL_ESECRET, "password"},
      {"ip", "192.0.2", DARV_MODEL_EVALUE, "ip"},
      {"netmask", "255.0.255.0", DARV_MODEL_EVALUE, "netmask"},  // not contiguous
      {"port.op-mode", 256, DARV_MODEL_EVALUE, "port.op-mode"},
      {"port.op-mode", -1, DARV_MODEL_EVALUE, "port.op-mode"},
      {"port.op-mode", "7", DARV_MODEL_EVALUE, "port.op-mode"},  // a number is a JSON number
      {"port.tcp-server", Json{{"value1", 65536}}, DARV_MODEL_EVALUE, "value1"},
      {"port.tcp-server", Json{{"port", 1}}, DARV_MODEL_EFIELD, "port"},
      {"port.tcp-server", 4001, DARV_MODEL_EVALUE, ""},            // a record takes an object
      {"name", std::string(40, 'x'), DARV_MODEL_EVALUE, "name"},   // 39 at most
      {"name", Json{{"hex", "6100"}}, DARV_MODEL_EVALUE, "name"},  // no zero byte
      {"serial.name", std::string(16, 'x'), DARV_MODEL_EVALUE, "serial.name"},
      {"snmp", Json{{"text1", std::string(41, 'x')}}, DARV_MODEL_EVALUE, "text1"},
      {"serial.ioctl", Json{{"value1", 9600}}, DARV_MODEL_EVALUE, "value1"},  // written as one byte
      {"debug", 256, DARV_MODEL_EVALUE, "debug"},
      {"time-zone", Json{{"index", 70}}, DARV_MODEL_EVALUE, "index"},
      {"dio.mode", Json::array({"line9"}), DARV_MODEL_EVALUE, "dio.mode"},
      {"port.udp", Json{{"value1", "00"}}, DARV_MODEL_EVALUE, "value1"},
      {"time", "2023-02-29 00:00:00", DARV_MODEL_EVALUE, "time"},
      {"restart", "reboot", DARV_MODEL_EVALUE, "mode"},
      {"restart", 1, DARV_MODEL_EVALUE, "mode"},
      {"interfaces", Json::array(), DARV_MODEL_EACCESS, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.json.dump());
    try {
      Check(K(c.key), c.json);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, c.code) << e.what();
      EXPECT_EQ(e.field, c.field) << e.what();
    }
  }
  // Full widths: 39 characters of a terminated text, 40 of a block.
  EXPECT_NO_THROW(Check(K("name"), std::string(39, 'x')));
  EXPECT_NO_THROW(Check(K("snmp"), Json{{"text4", std::string(40, 'x')}}));
  EXPECT_NO_THROW(Check(K("mail.alert"), Json{{"text6", std::string(64, 'x')}}));
  EXPECT_NO_THROW(Check(K("serial.ioctl"), Json{{"value1", 255}}));
}

TEST(ModelFields, TextErrorsNameTheField) {
  struct Case {
    const char* key;
    const char* text;
    int code;
    const char* field;
  } cases[] = {
      {"port.tcp-server", "value9=1", DARV_MODEL_EFIELD, "value9"},
      {"port.tcp-server", "1,2,3,4", DARV_MODEL_EVALUE, ""},
      {"port.tcp-server", "value1=1,2", DARV_MODEL_EVALUE, ""},
      {"port.tcp-server", "value1=x", DARV_MODEL_EVALUE, "value1"},
      {"watchdog", "maybe", DARV_MODEL_EVALUE, "watchdog"},
      {"name", "bad\\escape", DARV_MODEL_EVALUE, "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.text);
    try {
      ParseText(K(c.key), c.text);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, c.code) << e.what();
      EXPECT_EQ(e.field, c.field) << e.what();
    }
  }
}

// Whatever bytes a record holds: JSON that parses, text without a control
// character, and the JSON written back gives the same bytes.
TEST(ModelFields, EveryKeyDecodesAnyRecordAndRoundTrips) {
  std::mt19937 rng(11);
  for (const Key& k : Keys()) {
    SCOPED_TRACE(k.name);
    for (int pattern = 0; pattern < 20; ++pattern) {
      Record rec(k.size);
      for (auto& b : rec) b = pattern == 0 ? 0 : pattern == 1 ? 0xFF : static_cast<std::uint8_t>(rng());
      if (k.table) rec[0] = static_cast<std::uint8_t>(pattern), rec[1] = rec[2] = rec[3] = 0;
      Json j = Decode(k, rec.data());
      Json parsed = Json::parse(Dump(j));
      std::string text = FormatText(k, parsed);
      if (k.table) std::replace(text.begin(), text.end(), '\n', ' ');  // a table is one line per entry
      EXPECT_FALSE(HasControl(text)) << text;
      if (k.table || !k.writable()) continue;
      // Secret fields are written only by their own operation.
      if (k.secret() && k.scalar()) continue;
      parsed = Redact(k, parsed);
      Record again = rec;
      try {
        Apply(k, parsed, again.data());
        EXPECT_EQ(Decode(k, again.data()), j);
      } catch (const Error& e) {
        // Only a number read wider than it is written, or a clock that is no
        // date, may be refused.
        const Field* f = k.FindField(e.field);
        ASSERT_NE(f, nullptr) << e.what();
        if (f->type == Type::kDateTime) continue;
        ASSERT_LT(f->size, 8u) << e.what();
        EXPECT_LT(static_cast<unsigned long long>(f->max), (1ull << (8 * f->size)) - 1) << e.what();
      }
    }
  }
}

TEST(ModelDescribe, EveryKeyHasNamedTypedFields) {
  Json all = DescribeAll();
  ASSERT_EQ(all.size(), Keys().size());
  for (const Json& k : all) {
    SCOPED_TRACE(k["key"].get<std::string>());
    EXPECT_FALSE(k["fields"].empty());
    for (const Json& f : k["fields"]) {
      EXPECT_TRUE(f["name"].is_string());
      EXPECT_TRUE(f["type"].is_string());
    }
  }
  Json zone = Describe(*FindKey("time-zone"));
  EXPECT_EQ(zone["fields"][1]["unit"], "s");
  EXPECT_EQ(zone["fields"][1]["type"], "duration");
  Json snmp = Describe(*FindKey("snmp"));
  EXPECT_EQ(snmp["fields"][1]["form"], "block");
  EXPECT_EQ(snmp["fields"][1]["width"], 40);
  EXPECT_EQ(MatchKeys("serial.*").size(), 6u);
  EXPECT_GT(MatchKeys("network.*").size(), 5u);
  EXPECT_TRUE(MatchKeys("nothing.*").empty());
}

}  // namespace
