// The Prometheus text exposition format (version 0.0.4), written in one
// place: families with their HELP and TYPE lines, samples grouped under
// them, label values and help texts escaped as the format requires.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace darvctl::exporter {

struct Label {
  std::string name;
  std::string value;  // any bytes; escaped on the way out
};
using Labels = std::vector<Label>;

enum class MetricType { kGauge, kCounter, kHistogram, kUntyped };

// [a-zA-Z_:][a-zA-Z0-9_:]* for metric names, the same without ':' for label
// names (and no leading "__", which the format reserves).
bool ValidMetricName(std::string_view name);
bool ValidLabelName(std::string_view name);
// A name made valid: every other byte becomes '_', a leading digit gets '_'.
std::string SanitizeName(std::string_view name);

// Label value: backslash, double quote and line feed escaped. `value` must
// be valid UTF-8 (DeviceText makes it so for device bytes).
std::string EscapeLabelValue(std::string_view value);
// HELP text: backslash and line feed escaped.
std::string EscapeHelp(std::string_view help);
// A sample value: integers exactly, NaN and the infinities as the format
// spells them.
std::string FormatValue(double value);
// Device bytes as a label value: the model's escaped text (valid UTF-8, no
// control character, reversible), so a device's text never breaks a line.
std::string DeviceText(std::string_view bytes);

class Exposition {
 public:
  // Declares a family; a second declaration of the same name is ignored.
  void Family(std::string_view name, MetricType type, std::string_view help);
  // A sample of a declared family; `suffix` is "_bucket", "_sum" or "_count"
  // for a histogram's series, else empty. Samples of an undeclared family
  // are dropped (a fault of the caller, never of the output).
  void Sample(std::string_view family, const Labels& labels, double value, std::string_view suffix = "");
  bool Has(std::string_view family) const;
  // Adds another exposition's families (a family both declare keeps the
  // first declaration and gets the other's samples).
  void Append(const Exposition& other);
  std::string Text() const;

 private:
  struct Entry {
    std::string name;
    MetricType type;
    std::string help;
    std::vector<std::string> lines;
  };
  Entry* Find(std::string_view name);
  const Entry* Find(std::string_view name) const;
  std::vector<Entry> families_;
};

}  // namespace darvctl::exporter
