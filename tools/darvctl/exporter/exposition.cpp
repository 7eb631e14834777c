#include "exposition.h"

#include <fmt/format.h>

#include <cmath>

#include "text.h"

namespace darvctl::exporter {
namespace {

bool NameStart(char c, bool colon) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colon && c == ':');
}
bool NameChar(char c, bool colon) { return NameStart(c, colon) || (c >= '0' && c <= '9'); }

bool ValidName(std::string_view name, bool colon) {
  if (name.empty() || !NameStart(name[0], colon)) return false;
  for (char c : name) {
    if (!NameChar(c, colon)) return false;
  }
  return true;
}

const char* TypeText(MetricType type) {
  switch (type) {
    case MetricType::kGauge:
      return "gauge";
    case MetricType::kCounter:
      return "counter";
    case MetricType::kHistogram:
      return "histogram";
    case MetricType::kUntyped:
      return "untyped";
  }
  return "untyped";
}

}  // namespace

bool ValidMetricName(std::string_view name) { return ValidName(name, true); }

bool ValidLabelName(std::string_view name) { return ValidName(name, false) && !name.starts_with("__"); }

std::string SanitizeName(std::string_view name) {
  std::string out;
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) out += '_';
  for (char c : name) out += NameChar(c, false) ? c : '_';
  return out;
}

std::string EscapeLabelValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapeHelp(std::string_view help) {
  std::string out;
  for (char c : help) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string FormatValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // Whole numbers up to 2^53 as integers; fmt's shortest form otherwise.
  if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
    return fmt::format("{}", static_cast<long long>(value));
  }
  return fmt::format("{}", value);
}

std::string DeviceText(std::string_view bytes) { return darv::model::Escape(bytes); }

Exposition::Entry* Exposition::Find(std::string_view name) {
  for (Entry& e : families_) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

const Exposition::Entry* Exposition::Find(std::string_view name) const {
  for (const Entry& e : families_) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

bool Exposition::Has(std::string_view family) const { return Find(family) != nullptr; }

void Exposition::Family(std::string_view name, MetricType type, std::string_view help) {
  if (Find(name) || !ValidMetricName(name)) return;
  families_.push_back(Entry{std::string(name), type, std::string(help), {}});
}

void Exposition::Sample(std::string_view family, const Labels& labels, double value, std::string_view suffix) {
  Entry* e = Find(family);
  if (!e) return;
  std::string line = e->name;
  line += suffix;
  if (!labels.empty()) {
    line += '{';
    bool first = true;
    for (const Label& l : labels) {
      if (!ValidLabelName(l.name)) continue;
      if (!first) line += ',';
      first = false;
      line += l.name;
      line += "=\"";
      line += EscapeLabelValue(darv::model::ValidUtf8(l.value) ? l.value : DeviceText(l.value));
      line += '"';
    }
    line += '}';
  }
  line += ' ';
  line += FormatValue(value);
  e->lines.push_back(std::move(line));
}

void Exposition::Append(const Exposition& other) {
  for (const Entry& e : other.families_) {
    Entry* mine = Find(e.name);
    if (!mine) {
      families_.push_back(e);
      continue;
    }
    mine->lines.insert(mine->lines.end(), e.lines.begin(), e.lines.end());
  }
}

std::string Exposition::Text() const {
  std::string out;
  for (const Entry& e : families_) {
    if (e.lines.empty()) continue;
    out += fmt::format("# HELP {} {}\n# TYPE {} {}\n", e.name, EscapeHelp(e.help), e.name, TypeText(e.type));
    for (const std::string& l : e.lines) {
      out += l;
      out += '\n';
    }
  }
  return out;
}

}  // namespace darvctl::exporter
