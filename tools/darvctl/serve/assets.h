// The page's files, embedded in darvctl at build time (embed.cmake).
#pragma once

#include <cstddef>
#include <string_view>

namespace darvctl::serve {

struct Asset {
  const char* name;  // "app.js"
  const char* type;  // its Content-Type
  const unsigned char* data;
  std::size_t size;
};

// nullptr for a name that is not embedded.
const Asset* FindAsset(std::string_view name);

}  // namespace darvctl::serve
