/*
 * Turns text into numbers and addresses and lays out the plain text that darvctl prints. The
 * parsers check characters and lengths before they convert, so malformed input comes back as
 * nullopt and not as an exception from the standard library. Both Render methods go over their
 * rows twice, first for the column widths and then for the output.
 */
#include "format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace darvctl {

std::optional<std::vector<std::uint8_t>> ParseMac(std::string_view text) {
  std::string t(text);
  std::replace(t.begin(), t.end(), '-', ':');
  std::vector<std::string> parts = Split(t, ':');
  if (parts.size() != 6) return std::nullopt;
  std::vector<std::uint8_t> mac;
  for (const std::string& p : parts) {
    // Each part is one or two hex digits, so "0-1a:2B:3:4:5" passes, mixed separators included. An
    // empty part is refused here; std::stoul below therefore cannot throw and its result fits a
    // byte.
    if (p.empty() || p.size() > 2 || p.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return std::nullopt;
    }
    mac.push_back(static_cast<std::uint8_t>(std::stoul(p, nullptr, 16)));
  }
  return mac;
}

// `digits` is a minimum: Hex(0x1f, 4) gives "0x001f", and a longer value is not cut.
std::string Hex(std::uint32_t value, int digits) { return fmt::format("0x{:0{}x}", value, digits); }

std::string FieldText(const char* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}

std::optional<long long> ParseInteger(std::string_view text, long long min, long long max) {
  std::string t = Trim(text);
  bool negative = !t.empty() && t[0] == '-';
  std::string digits = negative ? t.substr(1) : t;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  }
  const char* allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
  // Twelve digits at most keep std::stoll from overflowing in either base. A bare "0x" stays in
  // base 10 and fails on its 'x', while "-0x10" gives -16.
  if (digits.empty() || digits.size() > 12 || digits.find_first_not_of(allowed) != std::string::npos) {
    return std::nullopt;
  }
  long long value = std::stoll(digits, nullptr, base);
  if (negative) value = -value;
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    // Empty parts are kept: "a,,b" gives "a", "", "b", and an empty text gives one empty part.
    out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

std::string Trim(std::string_view text) {
  std::size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  std::size_t b = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(a, b - a + 1));
}

std::string Table::Render(std::string_view indent) const {
  std::vector<std::size_t> width(header_.size(), 0);
  auto measure = [&](const std::vector<std::string>& row) {
    // The header fixes the number of columns: surplus cells of a row are neither measured nor
    // printed, and missing ones print as empty.
    for (std::size_t i = 0; i < row.size() && i < width.size(); ++i) width[i] = std::max(width[i], row[i].size());
  };
  measure(header_);
  for (const auto& r : rows_) measure(r);
  std::string out;
  auto line = [&](const std::vector<std::string>& row) {
    std::string l(indent);
    for (std::size_t i = 0; i < width.size(); ++i) {
      std::string cell = i < row.size() ? row[i] : "";
      if (i + 1 < width.size()) {
        l += fmt::format("{:<{}}  ", cell, width[i]);
      } else {
        l += cell;
      }
    }
    while (!l.empty() && l.back() == ' ') l.pop_back();
    out += l + "\n";
  };
  line(header_);
  for (const auto& r : rows_) line(r);
  return out;
}

std::string Pairs::Render(std::string_view indent) const {
  std::size_t width = 0;
  for (const auto& [label, value] : rows_) width = std::max(width, label.size());
  std::string out;
  for (const auto& [label, value] : rows_) out += fmt::format("{}{:<{}}  {}\n", indent, label, width, value);
  return out;
}

}  // namespace darvctl
