// The test suite of RFC 1321, for every MD5 the project uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace darvtest {

// The digest is lower-case hex, the form HexOf returns, so a computed digest and a listed one
// compare as plain strings.
struct Md5Vector {
  const char* text;
  const char* digest;
};

inline constexpr Md5Vector kMd5Vectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// Gives two lower-case digits per byte, leading zero kept: 0x0c becomes "0c". With n zero the
// result is empty.
inline std::string HexOf(const std::uint8_t* bytes, std::size_t n) {
  std::string hex;
  // Two digits and the terminating zero that snprintf writes.
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    hex += two;
  }
  return hex;
}

}  // namespace darvtest
