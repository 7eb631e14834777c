// The build-time rule of the two command tables: every named code has
// exactly one row, and no row has a code without a name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace darv {

// Rows of `code` in a table ended by an all-zero entry.
template <typename Entry, std::size_t N>
constexpr int RowsOf(const Entry (&table)[N], int code) {
  int n = 0;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (static_cast<std::uint16_t>(table[i].code) == static_cast<std::uint16_t>(code)) ++n;
  }
  return n;
}

template <typename Entry, std::size_t N, std::size_t M>
constexpr bool EveryCodeHasOneRow(const Entry (&table)[N], const int (&codes)[M]) {
  for (int code : codes) {
    if (RowsOf(table, code) != 1) return false;
  }
  // Only the named codes, and the end marker last.
  return N == M + 1 && table[N - 1].code == 0 && table[N - 1].handler == nullptr;
}

}  // namespace darv
