// Dial-up, modem, routing and command state end to end: the requests on the
// wire, the port-table and routing counts, the PPP configuration and
// authentication table with their masked secrets, and the login they need.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/session.h"

namespace {

using darvsim::Bytes;
using darvtest::Session;

// Fill for output buffers before a call: bytes still holding it afterwards were not written. It is
// not zero, so a getter that clears its output can be told from one that leaves it alone.
constexpr std::uint8_t kUntouched = 0xA7;

// prefix followed by the number, without the string concatenation that
// GCC 12 warns about wrongly at -O3.
std::string Numbered(const char* prefix, int i) {
  // Room for the prefix and any int the tests use; snprintf would cut a longer text rather than
  // overrun. "pass-" with 14 gives "pass-14".
  char text[32];
  std::snprintf(text, sizeof text, "%s%d", prefix, i);
  return text;
}

// The 16-byte mask is the MD5 of the password's characters followed directly by the nonce's four
// bytes, so `nonce` must point at four readable bytes. With an empty password it is the digest of
// the nonce alone.
Bytes Mask(const std::string& password, const std::uint8_t* nonce) {
  Bytes text(password.begin(), password.end());
  text.insert(text.end(), nonce, nonce + 4);
  Bytes mask(16);
  darvsim::Md5(text.data(), text.size(), mask.data());
  return mask;
}

// The 20-byte masked form of `text` (cut to 19 characters).
Bytes Masked(const std::string& password, const std::uint8_t* nonce, const std::string& text) {
  // The field starts as zeros and takes at most 19 characters, so byte 19 is a terminator before
  // the mask goes on.
  Bytes field(20, 0);
  std::memcpy(field.data(), text.data(), text.size() < 19 ? text.size() : 19);
  Bytes mask = Mask(password, nonce);
  // The mask is shorter than the field and starts over: bytes 16 to 19 use mask bytes 0 to 3
  // again. The padding is masked too, so a receiver that applies the same XOR gets the text back
  // with its zeros.
  for (std::size_t j = 0; j < 20; ++j) field[j] ^= mask[j % 16];
  return field;
}

// Gives each byte outside the secret a value from its offset (seed 0x10 puts 0x4E at offset 62),
// so a byte moved or dropped in a frame shows up in a comparison.
PPPConfigRecord SampleRecord(std::uint8_t seed, const char* secret) {
  PPPConfigRecord r;
  auto* p = reinterpret_cast<std::uint8_t*>(&r);
  for (std::size_t i = 0; i < sizeof r; ++i) p[i] = static_cast<std::uint8_t>(seed + i);
  std::memset(r.secret, 0, sizeof r.secret);
  // A secret of 20 characters or more fills the field and leaves no terminator. The tests rely on
  // this to see that the library cuts it to 19.
  std::memcpy(r.secret, secret, std::strlen(secret) < 20 ? std::strlen(secret) : 20);
  return r;
}

// The record's bytes as they lie in memory, so that whole records can be compared with frame
// contents and with each other.
Bytes RecordBytes(const PPPConfigRecord& r) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
  return Bytes(p, p + sizeof r);
}

// All 16 rows are filled whatever `entries` says. Rows past it hold "not-sent", so a setter that
// sent more rows than it was told to would put visible text where the frame should be zero.
PPPAuthTable SampleTable(int entries) {
  PPPAuthTable t;
  std::memset(&t, 0, sizeof t);
  for (int i = 0; i < 16; ++i) {
    std::string name = Numbered("user-", i);
    // Multiples of seven keep a secret's number apart from its row: row 2 has "user-2" and
    // "pass-14".
    std::string secret = i < entries ? Numbered("pass-", i * 7) : "not-sent";
    std::memcpy(t.name[i], name.data(), name.size());
    t.name[i][19] = static_cast<std::uint8_t>(0xC0 + i);  // names travel whole
    std::memcpy(t.secret[i], secret.data(), secret.size());
  }
  return t;
}

// With `n` of 0 this is true without reading `p`, which the callers need when a result fills the
// whole buffer and no guard bytes remain.
bool AllBytes(const void* p, std::size_t n, std::uint8_t value) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i] != value) return false;
  return true;
}

// ---- command state and modem setting

TEST(Dialup, CmdStateRequestsAndRoundTrip) {
  Session s = darvtest::OpenSession();
  CmdStateRecord got = {};
  ASSERT_EQ(dsc_GetCmdState(s.h(), &got), DSC_OK);
  EXPECT_EQ(got.value1, 0x00000001u);
  EXPECT_EQ(got.value2, 0x00020003u);
  auto q = s.device->QueryLog();
  ASSERT_EQ(q.size(), 1u);
  // A query with no argument is a bare 20-byte header: byte 0 holds the command and byte 3 the
  // frame's length.
  EXPECT_EQ(q[0].bytes.size(), 20u);
  EXPECT_EQ(q[0].bytes[0], 100);
  EXPECT_EQ(q[0].bytes[3], 20);

  // Eight different bytes, so that swapped words and a wrong byte order both show.
  const CmdStateRecord set = {0x11223344u, 0xA0B0C0D0u};
  ASSERT_EQ(dsc_SetCmdState(s.h(), &set), DSC_OK);
  auto c = s.device->ConfigLog();
  ASSERT_EQ(c.size(), 1u);
  // The configuration header is command, 1, then the payload length with its high byte first; the
  // two words follow with their low byte first, so 0x11223344 travels as 44 33 22 11.
  EXPECT_EQ(c[0].bytes, (Bytes{100, 1, 0, 8, 0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0}));
  ASSERT_EQ(dsc_GetCmdState(s.h(), &got), DSC_OK);
  EXPECT_EQ(got.value1, set.value1);
  EXPECT_EQ(got.value2, set.value2);
}

// The setting is an int but one byte travels, so higher bits are dropped without an error: 0x12380
// sends 0x80, and -1 and 0x1FF both send 0xFF.
TEST(Dialup, ModemSettingSendsTheLowByteAndRoundTrips) {
  struct Case {
    int setting;
    std::uint8_t sent;
  } cases[] = {{0x1FF, 0xFF}, {0, 0}, {0x42, 0x42}, {-1, 0xFF}, {0x12380, 0x80}};
  Session s = darvtest::OpenSession();
  for (const Case& c : cases) {
    // One session serves all the cases, so the logs must be emptied for the counts of one request
    // below to hold.
    s.device->ClearLogs();
    ASSERT_EQ(dsc_SetModemSetting(s.h(), c.setting), DSC_OK);
    auto log = s.device->ConfigLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].bytes, (Bytes{101, 1, 0, 1, c.sent})) << c.setting;
    // Starts as the complement of the expected value, so a getter that succeeds without writing
    // fails the comparison.
    std::uint8_t got = static_cast<std::uint8_t>(~c.sent);
    ASSERT_EQ(dsc_GetModemSetting(s.h(), &got), DSC_OK);
    EXPECT_EQ(got, c.sent);
    auto q = s.device->QueryLog();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].bytes.size(), 20u);
    EXPECT_EQ(q[0].bytes[0], 101);
  }
}

// Whatever the failure, these getters must not touch the caller's buffer or count. The 21-byte
// routing reply ends at byte 20, one short of the count in byte 21, and is refused with DSC_EFAIL,
// not read as an empty table.
TEST(Dialup, RoutingWithoutItsCountOrMissingRepliesLeaveOutputsUntouched) {
  struct Case {
    const char* what;
    int code;
    darvsim::Behaviour behaviour;
    int result;
  } cases[] = {
      {"routing without count", 115, darvtest::Raw(darvtest::QueryReplyOfLength(115, 21, 1)), DSC_EFAIL},
      {"cmd state silent", 100, darvtest::Silent(), DSC_ETIMEOUT},
      {"routing silent", 115, darvtest::Silent(), DSC_ETIMEOUT},
  };
  for (const Case& c : cases) {
    // The short time-out and single retry keep the silent cases quick. These queries are answered
    // without a login.
    Session s = darvtest::OpenSession({.login = false, .timeoutMs = 300, .retries = 1});
    s.device->SetQuery(c.code, c.behaviour);
    // Larger than the biggest output here, 32 routes of 20 bytes or 640 bytes, so one buffer
    // serves whichever getter the case calls.
    std::uint8_t out[700];
    std::memset(out, kUntouched, sizeof out);
    // No reply could give a negative count, so finding -7 afterwards means the count was not
    // written.
    int count = -7;
    int r = 0;
    switch (c.code) {
      case 100:
        r = dsc_GetCmdState(s.h(), reinterpret_cast<CmdStateRecord*>(out));
        break;
      case 101:
        r = dsc_GetModemSetting(s.h(), out);
        break;
      case 113:
        r = dsc_GetPPPStatus(s.h(), 2, reinterpret_cast<PPPStatusEntry*>(out));
        break;
      case 114:
        r = dsc_GetPPPStatistic(s.h(), 2, reinterpret_cast<PPPStatisticEntry*>(out));
        break;
      case 115:
        r = dsc_GetRouting(s.h(), &count, reinterpret_cast<RoutingEntry*>(out));
        break;
    }
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_TRUE(AllBytes(out, sizeof out, kUntouched)) << c.what;
    EXPECT_EQ(count, -7) << c.what;
  }
}

// ---- PPP status and statistics

TEST(Dialup, PPPStatusAndStatisticRequestAndEntriesPerPort) {
  Session s = darvtest::OpenSession({.login = false});
  // A freshly made state has the same defaults as the device's own, which makes it the source of
  // the expected entries.
  darvsim::DialupState want;
  // Port 0 asks for all ports and gives four entries with this session; any other number gives
  // that port's entry alone, in the caller's first element.
  for (int port : {0, 1, 3, 4, 16}) {
    s.device->ClearLogs();
    PPPStatusEntry status[17];
    PPPStatisticEntry statistic[17];
    std::memset(status, kUntouched, sizeof status);
    std::memset(statistic, kUntouched, sizeof statistic);
    ASSERT_EQ(dsc_GetPPPStatus(s.h(), port, status), DSC_OK) << port;
    ASSERT_EQ(dsc_GetPPPStatistic(s.h(), port, statistic), DSC_OK) << port;
    auto log = s.device->QueryLog();
    ASSERT_EQ(log.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(log[i].bytes.size(), 24u);
      EXPECT_EQ(log[i].bytes[0], i == 0 ? 113 : 114);
      EXPECT_EQ(log[i].bytes[3], 24);
      // The port follows the 20-byte header as four bytes, low byte first, which makes these
      // queries 24 bytes long.
      EXPECT_EQ(Bytes(log[i].bytes.begin() + 20, log[i].bytes.end()),
                (Bytes{static_cast<std::uint8_t>(port), 0, 0, 0}));
    }
    // Ports count from 1 and the device's entries from 0: port 3 is compared with entry 2, port 0
    // with entries 0 to 3.
    const int first = port == 0 ? 0 : port - 1;
    const int n = port == 0 ? 4 : 1;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(std::memcmp(status[i].data, want.pppStatus[static_cast<std::size_t>(first + i)].data(), 12), 0);
      EXPECT_EQ(std::memcmp(statistic[i].data, want.pppStatistic[static_cast<std::size_t>(first + i)].data(), 16), 0);
    }
    // Everything behind the entries due must still hold the fill, so a single-port call may not
    // write a second entry.
    EXPECT_TRUE(AllBytes(status + n, sizeof status - n * sizeof status[0], kUntouched)) << port;
    EXPECT_TRUE(AllBytes(statistic + n, sizeof statistic - n * sizeof statistic[0], kUntouched)) << port;
  }
}

// For port 0 the count in byte 21 is capped at 16 and the reply must hold that many whole entries:
// 200 with 16 sent passes, 6 with 3 sent fails and hands out none of the three. For a single port
// the count is ignored and one entry is taken, even when it says 0.
TEST(Dialup, PortTableCountsAreCappedAndShortTablesRefused) {
  struct Case {
    int port;
    std::uint8_t count;       // reply byte 21
    std::size_t entriesSent;  // whole entries in the reply
    std::size_t written;      // entries the caller gets
    int result = DSC_OK;
  } cases[] = {
      {0, 2, 2, 2}, {0, 0, 4, 0}, {0, 4, 4, 4},  {0, 200, 16, 16}, {0, 200, 17, 16}, {0, 6, 3, 0, DSC_EFAIL},
      {5, 8, 8, 1}, {5, 0, 1, 1}, {16, 2, 1, 1},
  };
  for (const Case& c : cases) {
    Session s = darvtest::OpenSession({.login = false});
    Bytes reply = darvtest::QueryReplyOfLength(113, 24 + 12 * c.entriesSent);
    // Each byte gets its own offset as its value; the longest reply is 24 + 12 * 17 = 228 bytes,
    // so no value repeats and an entry read from the wrong place is noticed.
    for (std::size_t i = 24; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i);
    reply[20] = static_cast<std::uint8_t>(c.port);  // the port the table answers
    reply[21] = c.count;
    s.device->SetQuery(113, darvtest::Raw(reply));
    // Two elements more than the cap of 16, so copying the 17th entry sent would change guard
    // bytes inside the array.
    PPPStatusEntry entries[18];
    std::memset(entries, kUntouched, sizeof entries);
    ASSERT_EQ(dsc_GetPPPStatus(s.h(), c.port, entries), c.result) << c.port << " " << int(c.count);
    EXPECT_EQ(std::memcmp(entries, reply.data() + 24, 12 * c.written), 0);
    EXPECT_TRUE(AllBytes(entries + c.written, sizeof entries - 12 * c.written, kUntouched))
        << c.port << " " << int(c.count) << " " << c.entriesSent;
  }
}

// ---- routing table

TEST(Dialup, RoutingCountIsCappedAt32) {
  struct Case {
    std::size_t routes;  // entries the device sends, byte 21 counting them
    int count;
  } cases[] = {{3, 3}, {0, 0}, {32, 32}, {33, 32}, {40, 32}, {100, 32}};
  for (const Case& c : cases) {
    Session s = darvtest::OpenSession({.login = false});
    {
      // The inner block gives the lock up again before dsc_GetRouting makes the device answer from
      // this state.
      auto lock = s.device->LockState();
      auto& routes = s.device->state().dialup.routes;
      routes.resize(c.routes);
      for (std::size_t i = 0; i < routes.size(); ++i)
        for (std::size_t k = 0; k < 20; ++k) routes[i][k] = static_cast<std::uint8_t>(i * 3 + k);
    }
    // Two elements beyond the cap of 32: in the cases with 33 routes or more, a 33rd entry written
    // would show in the guard bytes.
    RoutingEntry entries[34];
    std::memset(entries, kUntouched, sizeof entries);
    int count = -1;
    ASSERT_EQ(dsc_GetRouting(s.h(), &count, entries), DSC_OK) << c.routes;
    EXPECT_EQ(count, c.count);
    // Byte 1 of route i was set to i * 3 + 1, for instance 7 for route 2, so this checks both the
    // order of the entries and their 20-byte spacing.
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(entries[i].data[1], static_cast<std::uint8_t>(i * 3 + 1)) << i;
    EXPECT_TRUE(AllBytes(entries + c.count, sizeof entries - 20 * static_cast<std::size_t>(c.count), kUntouched))
        << c.routes;
    auto log = s.device->QueryLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].bytes.size(), 24u);
    EXPECT_EQ(log[0].bytes[0], 115);
    EXPECT_EQ(Bytes(log[0].bytes.begin() + 20, log[0].bytes.end()), (Bytes{0, 0, 0, 0}));
  }
}

// Unlike the PPP port tables, a routing reply with fewer entries than its count still succeeds,
// with the count lowered to the whole entries present. A reply of 83 bytes has 59 after its
// 24-byte head, which is two entries and 19 bytes left over; one of 22 bytes has the count and no
// entry, giving 0.
TEST(Dialup, RoutingCountLargerThanTheEntriesReceivedIsCut) {
  struct Case {
    std::uint8_t count;
    std::size_t length;
    int written;
  } cases[] = {{5, 24 + 2 * 20, 2}, {5, 24 + 2 * 20 + 19, 2}, {40, 22, 0}, {1, 24 + 20, 1}, {0, 24 + 60, 0}};
  for (const Case& c : cases) {
    Session s = darvtest::OpenSession({.login = false});
    Bytes reply = darvtest::QueryReplyOfLength(115, c.length, 0x33);
    // Set after the fill, which would otherwise leave 0x33, that is 51, as the count.
    reply[21] = c.count;
    s.device->SetQuery(115, darvtest::Raw(reply));
    RoutingEntry entries[32];
    std::memset(entries, kUntouched, sizeof entries);
    int count = -1;
    ASSERT_EQ(dsc_GetRouting(s.h(), &count, entries), DSC_OK);
    EXPECT_EQ(count, c.written) << int(c.count) << " " << c.length;
    EXPECT_TRUE(AllBytes(entries, 20 * static_cast<std::size_t>(c.written), 0x33));
    EXPECT_TRUE(AllBytes(entries + c.written, sizeof entries - 20 * static_cast<std::size_t>(c.written), kUntouched));
  }
}

// ---- PPP configuration

TEST(Dialup, SetPPPConfigFrameCarriesTheRecordWithItsSecretMasked) {
  // `sent` is what must be found under the mask. It differs from `secret` in the last case only,
  // where 20 characters become 19 and a terminator.
  struct Case {
    std::string password;
    int port;
    const char* secret;
    std::string sent;  // the text inside the mask
  } cases[] = {
      {"pw", 2, "dial-secret", "dial-secret"},
      {"", 1, "empty-login", "empty-login"},
      {"fifteen-chars-x", 0, "", ""},
      {"pw", 16, "exactly-19-chars-xx", "exactly-19-chars-xx"},
      {"pw", 3, "twenty-chars-xxxxxxx", "twenty-chars-xxxxxx"},  // no terminator in the field
  };
  for (const Case& c : cases) {
    Session s = darvtest::OpenSession({.password = c.password, .ports = 16});
    PPPConfigRecord record = SampleRecord(0x10, c.secret);
    ASSERT_EQ(dsc_SetPPPConfig(s.h(), c.port, &record), DSC_OK) << c.secret;
    auto log = s.device->ConfigLog();
    ASSERT_EQ(log.size(), 1u);
    const Bytes& f = log[0].bytes;
    // Four bytes of header, four with the port, four of nonce and the 168-byte record. The length
    // field leaves out the header, hence 176.
    ASSERT_EQ(f.size(), 180u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{113, 1, 0, 176, static_cast<std::uint8_t>(c.port), 0, 0, 0}));
    Bytes want = RecordBytes(record);
    // Offsets 62 and 63 are the record's reserved bytes. The sample has a pattern there, but the
    // frame must carry zeros.
    want[62] = 0;
    want[63] = 0;
    // The nonce differs between calls, so the expected mask can only be worked out from the one in
    // the captured frame.
    Bytes masked = Masked(c.password, f.data() + 8, c.sent);
    // The secret lies at offset 24 of the record, which is byte 36 of the frame.
    std::copy(masked.begin(), masked.end(), want.begin() + 24);
    EXPECT_EQ(Bytes(f.begin() + 12, f.end()), want) << c.secret;
    if (c.password.empty()) {
      // The mask is MD5 of the nonce alone.
      std::uint8_t digest[16];
      darvsim::Md5(f.data() + 8, 4, digest);
      // XOR with the digest's first byte uncovers the first character, 'e' for "empty-login".
      EXPECT_EQ(f[36] ^ digest[0], c.sent.empty() ? 0 : c.sent[0]);
    }
    // The device, unmasking with the login password, has the text.
    auto lock = s.device->LockState();
    // Port 0 writes the record to all ports; looking at port 1's copy is enough for that case.
    const auto& stored = s.device->state().dialup.pppConfig[static_cast<std::size_t>(c.port == 0 ? 0 : c.port - 1)];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data() + 24)), c.sent);
  }
}

TEST(Dialup, TwoSetPPPConfigCallsDifferOnlyInNonceAndMaskedSecret) {
  Session s = darvtest::OpenSession({.password = "secret"});
  PPPConfigRecord record = SampleRecord(0x40, "same-secret");
  ASSERT_EQ(dsc_SetPPPConfig(s.h(), 1, &record), DSC_OK);
  ASSERT_EQ(dsc_SetPPPConfig(s.h(), 1, &record), DSC_OK);
  auto log = s.device->ConfigLog();
  ASSERT_EQ(log.size(), 2u);
  const Bytes& a = log[0].bytes;
  const Bytes& b = log[1].bytes;
  ASSERT_EQ(a.size(), b.size());
  // A nonce used twice would give the same mask, and equal secrets could then be recognised on the
  // wire.
  EXPECT_NE(Bytes(a.begin() + 8, a.begin() + 12), Bytes(b.begin() + 8, b.begin() + 12));
  EXPECT_NE(Bytes(a.begin() + 36, a.begin() + 56), Bytes(b.begin() + 36, b.begin() + 56));
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Passes over the nonce, bytes 8 to 11, and the masked secret, 20 bytes from 12 + 24 = 36.
    if ((i >= 8 && i < 12) || (i >= 36 && i < 56)) continue;
    EXPECT_EQ(a[i], b[i]) << i;
  }
}

TEST(Dialup, GetPPPConfigOfOnePortUnmasksTheDevicesSecret) {
  struct Case {
    std::string password;
    std::string stored;  // the device's secret field, in the clear
    std::string got;
    std::uint32_t nonce;
  } cases[] = {
      {"pw", "device-text", "device-text", 0x01020304u},
      {"", "no-login-password", "no-login-password", 0xFFFFFFFFu},
      {"pw", "twenty-chars-no-term", "twenty-chars-no-ter", 0},  // cut to 19 with a terminator
      {"pw", "", "", 77},
  };
  for (const Case& c : cases) {
    Session s = darvtest::OpenSession({.password = c.password});
    darvsim::PppRecord stored;
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint8_t>(0x30 + i);
    std::memset(stored.data() + 24, 0, 20);
    // A stored text of 20 characters takes up the whole field, so the getter has to put in the
    // terminator itself and loses the last character.
    std::memcpy(stored.data() + 24, c.stored.data(), c.stored.size());
    stored[62] = 0xEE;  // the device's bytes there are not the caller's
    stored[63] = 0xEE;
    {
      auto lock = s.device->LockState();
      // Index 2 is port 3, the port asked for below.
      s.device->state().dialup.pppConfig[2] = stored;
      s.device->state().dialup.nonce = c.nonce;
    }
    // The second element is a guard: a one-port read may fill only the first.
    PPPConfigRecord got[2];
    std::memset(got, kUntouched, sizeof got);
    ASSERT_EQ(dsc_GetPPPConfig(s.h(), 3, got), DSC_OK) << c.stored;
    auto log = s.device->ConfigLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].bytes, (Bytes{114, 1, 0, 4, 3, 0, 0, 0}));
    // The caller gets the device's record with two changes: the reserved bytes are zero, not 0xEE,
    // and the secret is in the clear with zeros after it.
    Bytes want(stored.begin(), stored.end());
    want[62] = 0;
    want[63] = 0;
    std::fill(want.begin() + 24, want.begin() + 44, 0);
    std::copy(c.got.begin(), c.got.end(), want.begin() + 24);
    EXPECT_EQ(RecordBytes(got[0]), want) << c.stored;
    EXPECT_TRUE(AllBytes(&got[1], sizeof got[1], kUntouched));
  }
}

TEST(Dialup, PPPConfigRoundTripForOnePortAndAllPorts) {
  Session s = darvtest::OpenSession();
  PPPConfigRecord one = SampleRecord(0x21, "port-two");
  // The library sends and returns zeros in the reserved bytes, so the sample needs zeros there for
  // the whole records to compare equal.
  one.reserved[0] = 0;
  one.reserved[1] = 0;
  ASSERT_EQ(dsc_SetPPPConfig(s.h(), 2, &one), DSC_OK);
  PPPConfigRecord got;
  ASSERT_EQ(dsc_GetPPPConfig(s.h(), 2, &got), DSC_OK);
  EXPECT_EQ(RecordBytes(got), RecordBytes(one));

  PPPConfigRecord all = SampleRecord(0x55, "every-port");
  all.reserved[0] = 0;
  all.reserved[1] = 0;
  ASSERT_EQ(dsc_SetPPPConfig(s.h(), 0, &all), DSC_OK);
  // Drops the two writes and the read made so far, leaving just the requests of the read below to
  // be counted.
  s.device->ClearLogs();
  PPPConfigRecord records[17];
  std::memset(records, kUntouched, sizeof records);
  ASSERT_EQ(dsc_GetPPPConfig(s.h(), 0, records), DSC_OK);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(RecordBytes(records[i]), RecordBytes(all)) << i;
  EXPECT_TRUE(AllBytes(records + 4, sizeof records - 4 * sizeof records[0], kUntouched));
  auto log = s.device->ConfigLog();
  // Reading all ports is not one request but one for each port, sent in order from port 1.
  ASSERT_EQ(log.size(), 4u);
  for (std::size_t i = 0; i < log.size(); ++i)
    EXPECT_EQ(log[i].bytes, (Bytes{114, 1, 0, 4, static_cast<std::uint8_t>(i + 1), 0, 0, 0}));
}

// Port 1's reply tells how many ports to read: 0 still means the one already read, and 40 is held
// to 16. A refusal ends the run at once, so refusing port 3 leaves three requests in the log. A
// `refused` of 0 refuses nothing.
TEST(Dialup, GetPPPConfigForAllPortsFollowsTheReportedPortCount) {
  struct Case {
    int reported;  // reply byte 6
    std::size_t requests;
    int refused;  // port whose read the device refuses
    int result;
  } cases[] = {
      {4, 4, 0, DSC_OK},   {1, 1, 0, DSC_OK},    {0, 1, 0, DSC_OK},    {16, 16, 0, DSC_OK},
      {40, 16, 0, DSC_OK}, {4, 3, 3, DSC_EFAIL}, {4, 1, 1, DSC_EFAIL},
  };
  for (const Case& c : cases) {
    Session s = darvtest::OpenSession({.ports = 16});
    {
      auto lock = s.device->LockState();
      s.device->state().dialup.reportedPorts = c.reported;
      s.device->state().dialup.refusedPort = c.refused;
    }
    PPPConfigRecord records[17];
    std::memset(records, kUntouched, sizeof records);
    EXPECT_EQ(dsc_GetPPPConfig(s.h(), 0, records), c.result) << c.reported << " " << c.refused;
    auto log = s.device->ConfigLog();
    EXPECT_EQ(log.size(), c.requests) << c.reported;
    // After a refusal no record may be written, not even those of the ports read before it.
    const std::size_t written = c.result == DSC_OK ? c.requests : 0;
    darvsim::DialupState defaults;
    for (std::size_t i = 0; i < written; ++i) {
      // By default the device's secrets are numbered by port, so records[0] has "ppp-secret-1".
      std::string secret = Numbered("ppp-secret-", i + 1);
      EXPECT_EQ(std::string(records[i].secret), secret) << i;
      EXPECT_EQ(records[i].bytes[0], defaults.pppConfig[i][0]) << i;
    }
    EXPECT_TRUE(AllBytes(records + written, sizeof records - written * sizeof records[0], kUntouched))
        << c.reported << " " << c.refused;
  }
}

TEST(Dialup, PPPConfigReplyOfItsSizeOrLongerIsDecoded) {
  // Shorter replies: tests/short_reply_test.cpp.
  for (std::size_t length : {180u, 400u}) {  // whole frame
    Session s = darvtest::OpenSession();
    // The payload leaves out the four header bytes. What goes beyond the 176 needed must be
    // ignored, not refused.
    Bytes payload(length - 4, 0x61);
    s.device->SetConfig(114, darvtest::Raw(darvtest::ConfigReply(114, payload)));
    PPPConfigRecord got;
    std::memset(&got, kUntouched, sizeof got);
    EXPECT_EQ(dsc_GetPPPConfig(s.h(), 1, &got), DSC_OK) << length;
    EXPECT_EQ(got.bytes[0], 0x61);
    EXPECT_EQ(got.reserved[0], 0);
    EXPECT_EQ(got.secret[19], 0);  // an unmasked field of noise still ends in a terminator
  }
}

// ---- PPP authentication table

TEST(Dialup, SetPPPAuthTableFrameMasksEverySecretWithOneMask) {
  for (int n : {0, 1, 3, 16}) {
    Session s = darvtest::OpenSession({.password = "auth-pw"});
    PPPAuthTable table = SampleTable(n);
    ASSERT_EQ(dsc_SetPPPAuthTable(s.h(), n, &table), DSC_OK) << n;
    auto log = s.device->ConfigLog();
    ASSERT_EQ(log.size(), 1u);
    const Bytes& f = log[0].bytes;
    // A 4-byte header, 4 bytes with the count, 4 of nonce, then 16 names and 16 secrets of 20
    // bytes: names start at 12, secrets at 12 + 320 = 332, and the end is 652. The size is the
    // same for any number of entries.
    ASSERT_EQ(f.size(), 652u);
    // Rows past `n` stay plain zeros in both halves; masking an empty secret there would put the
    // mask itself on the wire and fail the comparison.
    Bytes want(652, 0);
    want[0] = 115;
    want[1] = 1;
    want[2] = 648 >> 8;
    want[3] = 648 & 0xFF;
    want[4] = static_cast<std::uint8_t>(n);
    std::copy(f.begin() + 8, f.begin() + 12, want.begin() + 8);  // the nonce
    for (int i = 0; i < n; ++i) {
      std::memcpy(want.data() + 12 + 20 * i, table.name[i], 20);
      // The mask starts afresh with each secret, from the frame's single nonce.
      Bytes masked = Masked("auth-pw", f.data() + 8, table.secret[i]);
      std::copy(masked.begin(), masked.end(), want.begin() + 332 + 20 * i);
    }
    EXPECT_EQ(f, want) << n;
  }
}

TEST(Dialup, PPPAuthTableRoundTrip) {
  Session s = darvtest::OpenSession();
  PPPAuthTable table = SampleTable(3);
  std::memcpy(table.secret[1], "a-secret-of-20-chars", 20);  // no terminator: sent cut to 19
  ASSERT_EQ(dsc_SetPPPAuthTable(s.h(), 3, &table), DSC_OK);
  PPPAuthTable got;
  std::memset(&got, kUntouched, sizeof got);
  int count = -1;
  ASSERT_EQ(dsc_GetPPPAuthTable(s.h(), &count, &got), DSC_OK);
  EXPECT_EQ(count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(got.name[i], table.name[i], 20), 0) << i;
  EXPECT_STREQ(got.secret[0], "pass-0");
  EXPECT_STREQ(got.secret[1], "a-secret-of-20-char");
  EXPECT_STREQ(got.secret[2], "pass-14");
  // Rows past the count come back as zeros, not as the fill: this getter clears the whole table.
  // 13 is the 16 rows less the three in use.
  EXPECT_TRUE(AllBytes(got.name[3], 13 * 20, 0));
  EXPECT_TRUE(AllBytes(got.secret[3], 13 * 20, 0));
  auto log = s.device->ConfigLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].bytes, (Bytes{116, 1, 0, 0}));

  // Storing no entries empties the device's table. `got` still has the three old rows, so the
  // check for zeros below also shows that the getter clears what its caller passed in.
  ASSERT_EQ(dsc_SetPPPAuthTable(s.h(), 0, &table), DSC_OK);
  ASSERT_EQ(dsc_GetPPPAuthTable(s.h(), &count, &got), DSC_OK);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(AllBytes(&got, sizeof got, 0));
}

TEST(Dialup, GetPPPAuthTableRepliesOfEveryShape) {
  const std::uint8_t nonce[4] = {9, 8, 7, 6};
  // A reply announcing `count` entries, `filled` of them laid out, cut to
  // `length` bytes.
  auto reply = [&](int count, int filled, std::size_t length) {
    // Laid out at full size first, so that all 16 rows can be written before the cut to `length`.
    Bytes f(652, 0);
    f[0] = 116;
    f[1] = 1;
    f[4] = static_cast<std::uint8_t>(count);
    std::memcpy(f.data() + 8, nonce, 4);
    for (int i = 0; i < filled; ++i) {
      f[12 + 20 * i] = static_cast<std::uint8_t>('A' + i);
      // Masked with "pw", which has to be the password the default session logs in with, or the
      // secrets would not come out readable.
      Bytes m = Masked("pw", nonce, Numbered("s", i));
      std::copy(m.begin(), m.end(), f.begin() + 332 + 20 * i);
    }
    f.resize(length);
    // Written after the cut so that the header agrees with the shortened frame; `length` must be
    // at least 4 for these two bytes to exist.
    f[2] = static_cast<std::uint8_t>((length - 4) >> 8);
    f[3] = static_cast<std::uint8_t>(length - 4);
    return f;
  };
  // An entry counts only when its secret is whole, as the secrets come last: 39 bytes of them make
  // one entry, and names alone make none. An 11-byte reply lacks the nonce's last byte and fails,
  // leaving the caller's count at -1.
  struct Case {
    const char* what;
    Bytes raw;
    int result;
    int count;
  } cases[] = {
      {"full", reply(3, 3, 652), DSC_OK, 3},
      {"more than 16", reply(40, 16, 652), DSC_OK, 16},
      {"count beyond the entries received", reply(5, 2, 332 + 40), DSC_OK, 2},
      {"last secret one byte short", reply(2, 2, 332 + 39), DSC_OK, 1},
      {"names only", reply(4, 4, 332), DSC_OK, 0},
      {"no nonce", reply(3, 0, 11), DSC_EFAIL, -1},
      {"header alone", reply(0, 0, 4), DSC_EFAIL, -1},
  };
  for (const Case& c : cases) {
    Session s = darvtest::OpenSession();
    s.device->SetConfig(116, darvtest::Raw(c.raw));
    PPPAuthTable got;
    std::memset(&got, kUntouched, sizeof got);
    int count = -1;
    EXPECT_EQ(dsc_GetPPPAuthTable(s.h(), &count, &got), c.result) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
    // On failure no row is expected, so the checks below then require the whole table to be zero.
    const int n = c.count < 0 ? 0 : c.count;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(got.name[i][0], 'A' + i) << c.what;
      EXPECT_EQ(std::string(got.secret[i]), Numbered("s", i)) << c.what;
    }
    EXPECT_TRUE(AllBytes(got.name[n], 20 * static_cast<std::size_t>(16 - n), 0)) << c.what;
    EXPECT_TRUE(AllBytes(got.secret[n], 20 * static_cast<std::size_t>(16 - n), 0)) << c.what;
  }
}

// The table is cleared even when the call fails, unlike the status and routing getters, which
// leave their output as it was. The count is not touched.
TEST(Dialup, GetPPPAuthTableWithoutAnswerLeavesTheTableZero) {
  Session s = darvtest::OpenSession({.timeoutMs = 40, .retries = 1});
  s.device->SetConfig(116, darvtest::Silent());
  PPPAuthTable got;
  std::memset(&got, kUntouched, sizeof got);
  int count = -1;
  EXPECT_EQ(dsc_GetPPPAuthTable(s.h(), &count, &got), DSC_ETIMEOUT);
  EXPECT_TRUE(AllBytes(&got, sizeof got, 0));
  EXPECT_EQ(count, -1);
  darvsim::Behaviour refused;
  refused.status = 2;
  s.device->SetConfig(116, refused);
  // The failed call above left zeros, so without a new fill the last check would pass even if the
  // refused call cleared nothing.
  std::memset(&got, kUntouched, sizeof got);
  EXPECT_EQ(dsc_GetPPPAuthTable(s.h(), &count, &got), DSC_EFAIL);
  EXPECT_TRUE(AllBytes(&got, sizeof got, 0));
}

// ---- argument checks and login

}  // namespace
