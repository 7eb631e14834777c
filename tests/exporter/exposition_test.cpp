// The text format as written: names, escapes, values and the grouping of
// samples under their family.
#include "exposition.h"

#include <gtest/gtest.h>

namespace darvctl::exporter {
namespace {

// The quote, the backslash and the line feed each gain one backslash, so the three-character input
// of quote, backslash and line feed comes out as six characters.
TEST(ExpositionTest, LabelValuesAreEscaped) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},        {"a\"b", "a\\\"b"}, {"back\\slash", "back\\\\slash"}, {"line\nfeed", "line\\nfeed"},
      {"\"\\\n", "\\\"\\\\\\n"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeLabelValue(c.in), c.out) << c.in;
}

// Works on raw device bytes ahead of the label escape, and the two layers add up: one backslash
// from a device is doubled here and doubled again when the label is written.
TEST(ExpositionTest, DeviceTextsHoldNoControlAndStayValidUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"pump-1", "pump-1"},
      {"a\nb", "a\\x0ab"},             // a line feed never ends the sample's line
      {"\x1b[2J", "\\x1b[2J"},         // no terminal control
      {"\xff\xfe", "\\xff\\xfe"},      // no UTF-8: its bytes
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 kept
      {"x\\y", "x\\\\y"},              // reversible: the escape character doubled
      {"\"quoted\"", "\"quoted\""},    // the format's own escape does the quotes
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceText(c.in), c.out);
}

TEST(ExpositionTest, Names) {
  struct Case {
    const char* name;
    bool metric, label;
  } cases[] = {
      {"darv_up", true, true}, {"a:b", true, false},  {"_x", true, true},        {"__reserved", true, false},
      {"1st", false, false},   {"a-b", false, false}, {"a.b", false, false},     {"", false, false},
      {"value7", true, true},  {"port", true, true},  {"ünicode", false, false},
  };
  // A colon and a leading double underscore pass for metrics but not for labels, hence two
  // expectations per name.
  for (const Case& c : cases) {
    EXPECT_EQ(ValidMetricName(c.name), c.metric) << c.name;
    EXPECT_EQ(ValidLabelName(c.name), c.label) << c.name;
  }
  EXPECT_EQ(SanitizeName("serial.data-count"), "serial_data_count");
  // A digit is valid only after the first character, so an underscore goes in front and the digit
  // is kept.
  EXPECT_EQ(SanitizeName("9x"), "_9x");
}

TEST(ExpositionTest, Values) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {4294967295.0, "4294967295"},
      {-3, "-3"},
      {0.25, "0.25"},
      {1.0 / 0.0, "+Inf"},
      {-1.0 / 0.0, "-Inf"},
      {0.0 / 0.0, "NaN"},
  };
  // Comparing text lets the NaN row pass, since NaN never equals itself as a number.
  for (const Case& c : cases) EXPECT_EQ(FormatValue(c.in), c.out) << c.in;
}

// Families are written in the order declared, not in the order their samples arrive: the second
// darv_a sample comes after darv_b's, yet is printed above it.
TEST(ExpositionTest, SamplesFollowTheirFamilyAndUndeclaredOnesAreDropped) {
  Exposition e;
  e.Family("darv_a", MetricType::kGauge, "first\nhelp \\ text");
  e.Family("darv_b", MetricType::kCounter, "second");
  e.Family("darv_empty", MetricType::kGauge, "no samples: not written");
  e.Family("bad-name", MetricType::kGauge, "refused");
  // A declared family does not cover longer names that begin with its own.
  e.Sample("darv_b_total", {}, 1);  // undeclared
  e.Sample("darv_a", {{"port", "1"}}, 1);
  e.Sample("darv_b", {}, 2);
  // An invalid label name costs only that label; the sample and its other labels stay.
  e.Sample("darv_a", {{"port", "2"}, {"bad label", "x"}, {"name", "q\""}}, 3);
  e.Sample("bad-name", {}, 1);
  EXPECT_EQ(e.Text(),
            "# HELP darv_a first\\nhelp \\\\ text\n# TYPE darv_a gauge\n"
            "darv_a{port=\"1\"} 1\ndarv_a{port=\"2\",name=\"q\\\"\"} 3\n"
            "# HELP darv_b second\n# TYPE darv_b counter\ndarv_b 2\n");
}

// The receiving side's help text wins for a shared family, and the appended samples follow its own
// under a single header.
TEST(ExpositionTest, AppendMergesFamilies) {
  Exposition a, b;
  a.Family("darv_x", MetricType::kGauge, "x");
  a.Sample("darv_x", {{"k", "1"}}, 1);
  b.Family("darv_x", MetricType::kGauge, "x again");
  b.Sample("darv_x", {{"k", "2"}}, 2);
  b.Family("darv_y", MetricType::kGauge, "y");
  b.Sample("darv_y", {}, 3);
  a.Append(b);
  EXPECT_EQ(a.Text(),
            "# HELP darv_x x\n# TYPE darv_x gauge\ndarv_x{k=\"1\"} 1\ndarv_x{k=\"2\"} 2\n"
            "# HELP darv_y y\n# TYPE darv_y gauge\ndarv_y 3\n");
}

}  // namespace
}  // namespace darvctl::exporter
