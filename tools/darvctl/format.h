// Text forms of addresses and codes, and the plain text tables of darvctl.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darv.h"
#include "model.h"

namespace darvctl {

// IPv4 addresses are held as the library holds them: the four octets in
// network order, as they lie in memory; their text forms are the model's.
using darv::model::AddressText;
using darv::model::MacText;
using darv::model::ParseAddress;
std::optional<std::vector<std::uint8_t>> ParseMac(std::string_view text);
std::string Hex(std::uint32_t value, int digits);
// A zero-terminated text in a fixed field, never read past the field.
std::string FieldText(const char* field, std::size_t size);

// Whole decimal or 0x-hexadecimal numbers within [min, max].
std::optional<long long> ParseInteger(std::string_view text, long long min, long long max);

std::vector<std::string> Split(std::string_view text, char separator);
std::string Trim(std::string_view text);

// A table with a header row, printed with columns padded to their widest
// cell. Cells may be empty.
class Table {
 public:
  explicit Table(std::vector<std::string> header) : header_(std::move(header)) {}
  void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  bool empty() const { return rows_.empty(); }
  std::string Render(std::string_view indent = "") const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

// Two columns, "label  value", without a header.
class Pairs {
 public:
  void Add(std::string label, std::string value) { rows_.push_back({std::move(label), std::move(value)}); }
  std::string Render(std::string_view indent = "  ") const;

 private:
  std::vector<std::pair<std::string, std::string>> rows_;
};

}  // namespace darvctl
