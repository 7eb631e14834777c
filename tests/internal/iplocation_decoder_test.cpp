// The IP location report decoder against a table of datagrams: what it
// writes into the record, and that it writes nowhere else and reads no byte
// beyond the datagram (each datagram lies in a heap block of its own size).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "iplocation/listener.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The record between two guard blocks.
struct Guarded {
  std::uint8_t before[16];
  IPLocationReport report;
  std::uint8_t after[16];
};
static_assert(sizeof(Guarded) == 16 + 62 + 16, "no padding around the record");

Bytes Kivo(const Bytes& items) {
  Bytes d(4 + items.size());
  std::memcpy(d.data(), "KIVO", 4);
  std::copy(items.begin(), items.end(), d.begin() + 4);
  return d;
}

Bytes Repeat(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  std::size_t n = 0;
  for (const Bytes& p : parts) n += p.size();
  Bytes all(n);
  auto at = all.begin();
  for (const Bytes& p : parts) at = std::copy(p.begin(), p.end(), at);
  return all;
}

TEST(LocationDecoder, Datagrams) {
  struct Case {
    const char* what;
    Bytes datagram;
    bool report;
    // Changes to a record filled with 0xEE that the decoder must make.
    std::function<void(IPLocationReport&)> expect;
  } cases[] = {
      {"empty", {}, false, nullptr},
      {"three bytes", {'K', 'I', 'V'}, false, nullptr},
      {"other magic", {'K', 'I', 'V', 'X', 4, 4, 1, 2, 3, 4}, false, nullptr},
      {"magic only", Kivo({}), true, nullptr},
      {"item 4 and a type-1 item of 5", Kivo({4, 4, 10, 0, 0, 1, 1, 5, 'h', 'e', 'l', 'l', 'o'}), true,
       [](IPLocationReport& r) {
         std::memcpy(r.item4, "\x0a\x00\x00\x01", 4);
         std::memcpy(r.item1Text, "hello", 6);  // and its terminator; the rest stays
       }},
      {"type-1 item of 60", Kivo(Cat({{1, 60}, Repeat(60, 't')})), true,
       [](IPLocationReport& r) {
         std::memset(r.item1Text, 't', 39);
         r.item1Text[39] = 0;
       }},
      {"type-1 item of 39", Kivo(Cat({{1, 39}, Repeat(39, 'u')})), true,
       [](IPLocationReport& r) {
         std::memset(r.item1Text, 'u', 39);
         r.item1Text[39] = 0;
       }},
      {"type-1 item of 0", Kivo({1, 0}), true, [](IPLocationReport& r) { r.item1Text[0] = 0; }},
      {"every field", Kivo({9, 4,  1,  2,  3,  4, 2, 2,  5,  6,  3,  6, 7, 8,  9,  10, 11, 12,  4,
                            4, 13, 14, 15, 16, 5, 4, 17, 18, 19, 20, 6, 2, 21, 22, 1,  2,  'o', 'k'}),
       true,
       [](IPLocationReport& r) {
         const std::uint8_t want[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
         std::memcpy(reinterpret_cast<std::uint8_t*>(&r) + 40, want, sizeof want);  // items 9 to 6 lie in a row
         std::memcpy(r.item1Text, "ok", 3);
       }},
      {"types 7, 8 and unknown skipped", Kivo({7, 3, 1, 1, 1, 8, 0, 200, 1, 9, 6, 2, 0xAA, 0xBB}), true,
       [](IPLocationReport& r) { std::memcpy(r.item6, "\xaa\xbb", 2); }},
      {"fixed width whatever the length byte", Kivo({4, 0, 1, 2, 3, 4}), true,
       [](IPLocationReport& r) {
         std::memcpy(r.item4, "\x01\x02\x03\x04", 4);
         // The next item starts two bytes on: type 1, length 2, "\x03\x04".
         std::memcpy(r.item1Text, "\x03\x04", 3);
       }},
      {"fixed item past the end", Kivo({9, 4, 1, 2}), true, nullptr},
      {"fixed item whose width runs past the end", Kivo({6, 2, 1, 2, 9, 1, 5}), true,
       [](IPLocationReport& r) { std::memcpy(r.item6, "\x01\x02", 2); }},
      {"type-1 item past the end", Kivo({5, 4, 9, 9, 9, 9, 1, 10, 'a', 'b'}), true,
       [](IPLocationReport& r) { std::memset(r.item5, 9, 4); }},
      {"a type byte without its length", Kivo({2, 2, 7, 7, 3}), true,
       [](IPLocationReport& r) { std::memset(r.item2, 7, 2); }},
      {"length byte 128", Kivo(Cat({{1, 128}, Repeat(100, 'x')})), true, nullptr},
      {"length byte 255 hides what follows", Kivo({8, 255, 4, 4, 1, 1, 1, 1}), true, nullptr},
      {"128 bytes with a text at the end", Kivo(Cat({{3, 6, 1, 2, 3, 4, 5, 6, 1, 114}, Repeat(114, 'z')})), true,
       [](IPLocationReport& r) {
         std::memcpy(r.item3, "\x01\x02\x03\x04\x05\x06", 6);
         std::memset(r.item1Text, 'z', 39);
         r.item1Text[39] = 0;
       }},
      {"a later item overwrites an earlier", Kivo({2, 2, 1, 1, 2, 2, 3, 3}), true,
       [](IPLocationReport& r) { std::memset(r.item2, 3, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A block of exactly the datagram's size, so a read past it is caught.
    std::vector<std::uint8_t> block(c.datagram);
    Guarded g;
    std::memset(&g, 0xEE, sizeof g);
    Guarded want = g;
    if (c.expect) c.expect(want.report);
    EXPECT_EQ(darv::DecodeLocationReport(block.empty() ? nullptr : block.data(), block.size(), &g.report), c.report);
    EXPECT_EQ(std::memcmp(&g, &want, sizeof g), 0);
  }
}

}  // namespace
