// The identity decoders and the secret payload, without sockets: fixed
// nonces, exact reply lengths and counts that say more than arrived.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/codes.h"
#include "settings/identity.h"
#include "support/session.h"

namespace {

using darvsim::Bytes;
using darvtest::Concat;
using darvtest::Md5Of;

// The expected payload is built here independently and compared in four parts: bytes 0 to 3 hold
// the nonce low byte first, 4 to 19 the masked secret, 20 to 23 the nonce high byte first, 24 to
// 39 the digest field. The login name enters through the mask alone; the digest depends on the
// secret and the nonce.
TEST(SecretPayload, LayoutForAFixedNonce) {
  struct Case {
    const char* name;
    std::string login;
    std::string secret;
    bool plain;
  } cases[] = {
      {"digest", "login", "new", false},
      {"plain, three", "login", "new", true},
      {"plain, fifteen: only the terminator is left of the digest", "", "fifteen-chars-x", true},
      {"empty secret, plain", "pw", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t payload[darv::kSecretPayloadSize];
    ASSERT_TRUE(darv::BuildSecretPayload(c.secret.c_str(), c.login.c_str(), 0x11223344u, c.plain, payload));
    const std::uint8_t le[4] = {0x44, 0x33, 0x22, 0x11};
    const std::uint8_t be[4] = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(std::memcmp(payload, le, 4), 0);
    EXPECT_EQ(std::memcmp(payload + 20, be, 4), 0);
    // The mask hashes the login followed by the low-byte-first nonce, while the digest below
    // hashes the secret followed by the high-byte-first one. Swapping the two orders would change
    // both fields.
    auto mask = Md5Of(Concat(c.login, le, 4));
    // The secret is padded with zeros to 16 bytes before the XOR, so positions past its end carry
    // the bare mask. With "new", payload bytes 4 to 6 are masked letters and bytes 7 to 19 equal
    // mask[3] to mask[15].
    Bytes field(16, 0);
    std::memcpy(field.data(), c.secret.data(), c.secret.size());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(payload[4 + i], field[i] ^ mask[i]) << i;
    Bytes digest(16);
    auto d = Md5Of(Concat(c.secret, be, 4));
    std::memcpy(digest.data(), d.data(), 16);
    // Plain mode lays the secret and a zero byte over the front of the digest and leaves the rest.
    // "new" replaces digest bytes 0 to 3 and keeps 4 to 15; the empty secret replaces byte 0
    // alone. A secret in this table may have at most 15 characters, or the terminator would land
    // outside the 16 bytes.
    if (c.plain) {
      std::memcpy(digest.data(), c.secret.data(), c.secret.size());
      digest[c.secret.size()] = 0;
    }
    EXPECT_EQ(Bytes(payload + 24, payload + 40), digest);
  }
}

// Builds a 20-byte header, a count and a cursor, both low byte first, and then entries from offset
// 24. The count is independent of the entries really appended, so a test can make it lie. Each
// entry holds 0x10 to 0x1F, so its last byte is nonzero and a decoder that clears it can be told
// from one that copies it.
Bytes NetstatReply(int count, std::size_t entries, std::size_t extra, std::uint16_t cursor = 0) {
  Bytes r(20, 0);
  r[0] = 0x94;
  r.push_back(static_cast<std::uint8_t>(count));
  r.push_back(static_cast<std::uint8_t>(count >> 8));
  r.push_back(static_cast<std::uint8_t>(cursor));
  r.push_back(static_cast<std::uint8_t>(cursor >> 8));
  for (std::size_t i = 0; i < entries * 16 + extra; ++i) r.push_back(static_cast<std::uint8_t>(0x10 + i % 16));
  return r;
}

// The decoded count is the smallest of the count field, max and the whole 16-byte entries that
// arrived. With 31 bytes after offset 24, 31 / 16 gives one entry although the field says 3.
TEST(NetstatDecoder, CountsOnlyWholeEntries) {
  struct Case {
    const char* name;
    std::size_t length;  // of the reply, header included
    int countField;
    int max;
    int status;
    int count;
  } cases[] = {
      {"header only", 20, 0, 4, darv::kStatusRejected, 0},
      {"one count byte", 21, 0, 4, darv::kStatusRejected, 0},
      {"count, no room bytes", 22, 3, 4, darv::kStatusOk, 0},
      {"count and room bytes", 24, 3, 4, darv::kStatusOk, 0},
      {"one entry and 15 bytes", 24 + 31, 3, 4, darv::kStatusOk, 1},
      {"three whole", 24 + 48, 3, 4, darv::kStatusOk, 3},
      {"count 65535, two arrived", 24 + 32, 0xFFFF, 4, darv::kStatusOk, 2},
      {"capped at max", 24 + 64, 4, 2, darv::kStatusOk, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Eight entries make the reply longer than the longest case, so the resize below cuts real
    // data and does not pad with zeros.
    Bytes reply = NetstatReply(c.countField, 8, 0);
    reply.resize(c.length);
    // One entry more than max, filled with 0xCC, serves as a guard behind the array the decoder
    // may write.
    std::vector<NetstatEntry> entries(static_cast<std::size_t>(c.max) + 1);
    std::memset(entries.data(), 0xCC, entries.size() * sizeof(NetstatEntry));
    int count = -1;
    ASSERT_EQ(darv::DecodeNetstatReply(reply.data(), reply.size(), c.max, &count, entries.data()), c.status);
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(entries.data());
    // A rejected reply must leave both outputs as they were: the count stays -1 and the entries
    // keep their fill.
    if (c.status != darv::kStatusOk) {
      EXPECT_EQ(count, -1);
      for (std::size_t i = 0; i < entries.size() * 16; ++i) ASSERT_EQ(bytes[i], 0xCC) << i;
      continue;
    }
    EXPECT_EQ(count, c.count);
    for (int e = 0; e < c.max; ++e) {
      for (int b = 0; b < 16; ++b) {
        // Byte 15 is expected to be 0 although the reply carries 0x1F there, and entries from the
        // count up to max are expected to be cleared, not left at 0xCC.
        std::uint8_t want = e < c.count && b < 15 ? static_cast<std::uint8_t>(0x10 + b) : 0;
        ASSERT_EQ(bytes[e * 16 + b], want) << "entry " << e << " byte " << b;
      }
    }
    for (int b = 0; b < 16; ++b) ASSERT_EQ(bytes[c.max * 16 + b], 0xCC) << "past max";
  }
}

// A page is rejected below 24 bytes because the cursor at offsets 22 and 23 must be complete,
// whereas DecodeNetstatReply accepts 22. A page with no entries is still a success and delivers
// its cursor.
TEST(NetstatDecoder, PageNeedsItsCursor) {
  struct Case {
    const char* name;
    std::size_t length;
    int wanted;
    int status;
    int added;
  } cases[] = {
      {"no cursor", 22, 4, darv::kStatusRejected, 0},       {"half a cursor", 23, 4, darv::kStatusRejected, 0},
      {"count and cursor", 24, 4, darv::kStatusOk, 0},      {"two whole, one cut", 24 + 40, 4, darv::kStatusOk, 2},
      {"capped at wanted", 24 + 48, 1, darv::kStatusOk, 1}, {"nothing wanted", 24 + 48, 0, darv::kStatusOk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes reply = NetstatReply(3, 3, 0, 0x1234);
    reply.resize(c.length);
    NetstatEntry entries[4];
    std::memset(entries, 0xCC, sizeof entries);
    int added = -1;
    std::uint16_t cursor = 7;
    ASSERT_EQ(darv::DecodeNetstatPage(reply.data(), reply.size(), c.wanted, entries, &added, &cursor), c.status);
    if (c.status != darv::kStatusOk) {
      EXPECT_EQ(added, -1);
      EXPECT_EQ(cursor, 7);
      continue;
    }
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(cursor, 0x1234);
    for (int e = 0; e < c.added; ++e) EXPECT_EQ(entries[e].byte15, 0) << e;
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(entries);
    // Entries after the added ones keep their fill, unlike in DecodeNetstatReply, which clears up
    // to max. Code that reads them must go by the added count.
    for (std::size_t i = static_cast<std::size_t>(c.added) * 16; i < sizeof entries; ++i) ASSERT_EQ(bytes[i], 0xCC);
  }
}

TEST(TextDecoder, CutsAtTheFieldAndNeverReadsPastTheReply) {
  struct Case {
    const char* name;
    Bytes payload;
    int status;
    std::string text;
  } cases[] = {
      {"short name", Bytes{'a', 'b', 0, 'z'}, darv::kStatusOk, "ab"},
      {"no terminator", Bytes(40, 'q'), darv::kStatusOk, std::string(39, 'q')},
      {"39 bytes", Bytes(39, 'q'), darv::kStatusRejected, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes payload = c.payload;
    // Accepted cases are filled up to the 40 bytes the decoder requires; the rejected one stays at
    // 39.
    if (c.status == darv::kStatusOk) payload.resize(40, 0);
    Bytes reply = darvtest::QueryReply(16, payload);
    // Exactly the reply's bytes, so a read past them shows under ASan.
    std::vector<std::uint8_t> exact(reply.begin(), reply.end());
    // Forty bytes for the text field and one guard byte, which must still be 0x55 at the end.
    char out[41];
    std::memset(out, 0x55, sizeof out);
    ASSERT_EQ(darv::DecodeTextReply(exact.data(), exact.size(), out), c.status);
    if (c.status != darv::kStatusOk) continue;
    EXPECT_EQ(std::string(out), c.text);
    // Everything after the text must be zero, not just the terminator. In the first case the 'z'
    // behind the zero byte must not reach the output, and with forty 'q' the last one gives way to
    // the terminator.
    for (std::size_t i = c.text.size(); i < 40; ++i) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[40], 0x55);
  }
}

}  // namespace
