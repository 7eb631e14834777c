// The digital I/O and dial-up decoders over every reply length, each reply
// in a buffer of exactly its length so that a read past it is caught, and
// the masked requests against the simulator's own mask.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/codes.h"
#include "settings/dialup.h"
#include "settings/dio.h"
#include "sim/dialup.h"

namespace {

// Fill value for output buffers: a byte that no longer holds it shows that a decoder wrote there.
constexpr std::uint8_t kUntouched = 0xA7;

// Runs `decode` over the first n bytes of `full` for every n, with outputs
// of `outSize` bytes filled with kUntouched. Below `needed` bytes it must
// refuse and write nothing; from there on it must succeed.
void EveryLength(const std::vector<std::uint8_t>& full, std::size_t needed, std::size_t outSize,
                 const std::function<int(const std::uint8_t*, std::size_t, std::uint8_t*)>& decode) {
  for (std::size_t n = 0; n <= full.size(); ++n) {
    // A length of 0 still gets one allocated byte, but the decoder is told n, so it must refuse on
    // the length alone.
    auto reply = std::make_unique<std::uint8_t[]>(n == 0 ? 1 : n);
    if (n > 0) std::memcpy(reply.get(), full.data(), n);
    // Filled afresh for each length, so that output from one decode cannot hide or imitate a write
    // by the next.
    std::vector<std::uint8_t> out(outSize, kUntouched);
    int status = decode(reply.get(), n, out.data());
    if (n < needed) {
      EXPECT_EQ(status, darv::kStatusRejected) << n;
      EXPECT_EQ(out, std::vector<std::uint8_t>(outSize, kUntouched)) << n;
    } else {
      EXPECT_EQ(status, darv::kStatusOk) << n;
    }
  }
}

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // Gives 1, 8, 15 and so on, modulo 256. Neighbouring bytes differ, and the sequence repeats only
  // after 256 bytes.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return v;
}

TEST(DialupDecode, FixedRepliesAreRefusedWhenShort) {
  struct Case {
    const char* what;
    std::size_t length, needed, outSize;
    std::function<int(const std::uint8_t*, std::size_t, std::uint8_t*)> decode;
  } cases[] = {
      {"cmd state", 28, 28, 8,
       [](const std::uint8_t* r, std::size_t n, std::uint8_t* o) {
         return darv::DecodeCmdState(r, n, reinterpret_cast<CmdStateRecord*>(o));
       }},
      {"modem", 21, 21, 1,
       [](const std::uint8_t* r, std::size_t n, std::uint8_t* o) { return darv::DecodeModemSetting(r, n, o); }},
      {"dio port", 24, 24, 4,
       [](const std::uint8_t* r, std::size_t n, std::uint8_t* o) {
         return darv::DecodeDioPort(r, n, reinterpret_cast<std::uint32_t*>(o));
       }},
      {"dio lines", 24, 24, 32,
       [](const std::uint8_t* r, std::size_t n, std::uint8_t* o) {
         return darv::DecodeDioLines(r, n, darv::DioRange{0, 8}, reinterpret_cast<std::int32_t*>(o));
       }},
      {"ppp config", 400, 180, 168,
       [](const std::uint8_t* r, std::size_t n, std::uint8_t* o) {
         return darv::DecodePPPConfig(r, n, "pw", reinterpret_cast<PPPConfigRecord*>(o), nullptr);
       }},
  };
  // Where length equals needed, only the last round may succeed. The PPP configuration runs on to
  // 400 bytes, so every length from 180 up must be accepted too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EveryLength(Pattern(c.length), c.needed, c.outSize, c.decode);
  }
}

TEST(DialupDecode, CountedRepliesTakeTheEntriesThatArrivedWhole) {
  std::vector<std::uint8_t> full = Pattern(24 + 40 * 20);
  full[21] = 40;
  for (std::size_t n = 0; n <= full.size(); ++n) {
    auto reply = std::make_unique<std::uint8_t[]>(n == 0 ? 1 : n);
    if (n > 0) std::memcpy(reply.get(), full.data(), n);
    RoutingEntry routes[33];
    std::memset(routes, kUntouched, sizeof routes);
    int count = -1;
    int status = darv::DecodeRouting(reply.get(), n, &count, routes);
    if (n < 22) {
      EXPECT_EQ(status, darv::kStatusRejected) << n;
      EXPECT_EQ(count, -1);
      continue;
    }
    ASSERT_EQ(status, darv::kStatusOk) << n;
    int whole = n < 24 ? 0 : static_cast<int>((n - 24) / 20);
    EXPECT_EQ(count, whole < 32 ? whole : 32) << n;
    EXPECT_EQ(routes[32].data[0], kUntouched);

    for (int port : {0, 3}) {
      PPPStatusEntry status12[17];
      std::memset(status12, kUntouched, sizeof status12);
      int s = darv::DecodePPPStatus(reply.get(), n, port, status12);
      std::size_t need = port == 0 ? 24 + 16 * 12 : 36;  // the 16 entries counted, or the one
      EXPECT_EQ(s, n < need ? darv::kStatusRejected : darv::kStatusOk) << n << " port " << port;
      EXPECT_EQ(status12[16].data[0], kUntouched);
      if (port != 0) {
        EXPECT_EQ(status12[1].data[0], kUntouched);
      }
    }
  }
}

TEST(DialupDecode, AuthTableTakesOnlyEntriesWithTheirSecret) {
  const std::uint8_t nonce[4] = {1, 2, 3, 4};
  // The layout is 12 leading bytes, 16 names of 20 bytes up to 332, then 16 secrets of 20 bytes up
  // to 652.
  std::vector<std::uint8_t> full(652, 0);
  full[4] = 200;  // more than 16
  std::memcpy(full.data() + 8, nonce, 4);
  for (std::size_t i = 0; i < 16; ++i) {
    full[12 + 20 * i] = static_cast<std::uint8_t>('a' + i);
    std::uint8_t* secret = full.data() + 332 + 20 * i;
    std::memset(secret, 'x', 20);  // unmasks to 20 characters, no terminator
    darvsim::MaskPppSecret("pw", nonce, secret);
  }
  for (std::size_t n = 0; n <= full.size(); ++n) {
    auto reply = std::make_unique<std::uint8_t[]>(n == 0 ? 1 : n);
    if (n > 0) std::memcpy(reply.get(), full.data(), n);
    PPPAuthTable table;
    std::memset(&table, 0, sizeof table);
    int count = -1;
    int status = darv::DecodePPPAuthTable(reply.get(), n, "pw", &count, &table);
    if (n < 12) {
      EXPECT_EQ(status, darv::kStatusRejected) << n;
      continue;
    }
    ASSERT_EQ(status, darv::kStatusOk) << n;
    // An entry counts once its secret is complete, even though its name came long before. At n =
    // 351 the count is 0, at 352 it is 1 and at 652 it is 16; the 200 claimed in byte 4 never
    // shows.
    int whole = n < 332 ? 0 : static_cast<int>((n - 332) / 20);
    ASSERT_EQ(count, whole) << n;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(table.name[i][0], 'a' + i);
      // The 20 unmasked characters leave no room for a terminator, so the decoder keeps 19 and
      // ends the string in the last byte.
      EXPECT_EQ(std::string(table.secret[i]), std::string(19, 'x'));
    }
  }
}

// The simulator's mask undoes itself: the same call that masks secrets in the table test recovers
// them here. The third case has a 20-character secret, of which the frame carries only the first
// 19.
TEST(DialupDecode, MaskedRequestsUnmaskWithTheDevicesOwnMask) {
  struct Case {
    std::string password;
    std::uint32_t nonce;
    const char* secret;
    std::string clear;
  } cases[] = {
      {"pw", 0x12345678u, "abc", "abc"},
      {"", 0, "nonce-only-mask", "nonce-only-mask"},
      {"fifteen-chars-x", 0xFFFFFFFFu, "a-twenty-char-secret", "a-twenty-char-secre"},
  };
  for (const Case& c : cases) {
    PPPConfigRecord record;
    // The nonzero fill gives reserved and block2 known contents, so the checks below can tell that
    // reserved comes back as zero while block2 survives the round trip.
    std::memset(&record, 0x5C, sizeof record);
    std::memset(record.secret, 0, sizeof record.secret);
    std::memcpy(record.secret, c.secret, std::strlen(c.secret) < 20 ? std::strlen(c.secret) : 20);
    std::uint8_t frame[darv::kPPPConfigFrame];
    ASSERT_TRUE(darv::BuildPPPConfigFrame(frame, 5, c.nonce, c.password.c_str(), record));
    // The nonce travels low byte first: 0x12345678 is sent as 78 56 34 12.
    const std::uint8_t nonceBytes[4] = {static_cast<std::uint8_t>(c.nonce), static_cast<std::uint8_t>(c.nonce >> 8),
                                        static_cast<std::uint8_t>(c.nonce >> 16),
                                        static_cast<std::uint8_t>(c.nonce >> 24)};
    EXPECT_EQ(std::memcmp(frame + 8, nonceBytes, 4), 0);
    std::uint8_t secret[20];
    std::memcpy(secret, frame + 36, 20);
    darvsim::MaskPppSecret(c.password, frame + 8, secret);
    // Comparing all 20 bytes with a zeroed buffer also requires the space after a short secret to
    // be zero before masking.
    std::uint8_t want[20] = {};
    std::memcpy(want, c.clear.data(), c.clear.size());
    EXPECT_EQ(std::memcmp(secret, want, 20), 0) << c.secret;

    // The reply form decodes back to the record.
    PPPConfigRecord back;
    std::memset(&back, kUntouched, sizeof back);
    int ports = -1;
    // Byte 6 is where the decoder reads the port count, so setting it turns the request into a
    // reply.
    frame[6] = 9;
    ASSERT_EQ(darv::DecodePPPConfig(frame, sizeof frame, c.password.c_str(), &back, &ports), darv::kStatusOk);
    EXPECT_EQ(ports, 9);
    EXPECT_STREQ(back.secret, c.clear.c_str());
    EXPECT_EQ(back.reserved[0], 0);
    EXPECT_EQ(std::memcmp(back.block2, record.block2, sizeof back.block2), 0);

    PPPAuthTable table;
    std::memset(&table, 0, sizeof table);
    // Uses the last entry, whose secret fills frame bytes 632 to 651, so an error in the entry
    // offset shows up at its largest.
    std::memcpy(table.secret[15], c.secret, std::strlen(c.secret) < 20 ? std::strlen(c.secret) : 20);
    std::uint8_t auth[darv::kPPPAuthFrame];
    ASSERT_TRUE(darv::BuildPPPAuthFrame(auth, 16, c.nonce, c.password.c_str(), table));
    std::memcpy(secret, auth + 332 + 20 * 15, 20);
    darvsim::MaskPppSecret(c.password, auth + 8, secret);
    EXPECT_EQ(std::memcmp(secret, want, 20), 0) << c.secret;
  }
}

TEST(DioDecode, LinesWithoutABitAreZeroBothWays) {
  std::uint8_t reply[24] = {};
  reply[23] = 0xFF;
  std::int32_t values[4] = {7, 7, 7, 7};
  ASSERT_EQ(darv::DecodeDioLines(reply, sizeof reply, darv::DioRange{6, 4}, values), darv::kStatusOk);
  EXPECT_EQ(values[0], 64);
  EXPECT_EQ(values[1], 128);
  EXPECT_EQ(values[2], 0);  // line 8 has no bit
  EXPECT_EQ(values[3], 0);
  const std::int32_t on[4] = {1, 1, 1, 1};
  EXPECT_EQ(darv::PackDioLines(darv::DioRange{6, 4}, on), 0xC0);
}

}  // namespace
