// The table of settings keys. Adding a key is one entry: its name, group,
// scope, codec and the library calls that read and write it.
#include "keys.h"

#include <fmt/format.h>

#include <cstring>

#include "errors.h"
#include "format.h"

namespace darvctl {
namespace {

std::vector<Key> MakeKeys() {
  std::vector<Key> keys;
  return keys;
}

}  // namespace

const std::vector<Key>& Keys() {
  static const std::vector<Key> keys = MakeKeys();
  return keys;
}

const Key* FindKey(std::string_view name) {
  for (const Key& k : Keys()) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

int PortCount(Session&) { return 0; }

}  // namespace darvctl
