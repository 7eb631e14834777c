// Alerts, IP filter, mail account and log clearing through the simulator:
// round trips, the bytes on the wire, the mask of the mail password and the
// checks before any traffic.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "support/network.h"

namespace {

using darvsim::Bytes;
using darvtest::Cat;
using darvtest::LoggedDevice;
using darvtest::StartLoggedIn;
using darvtest::Text;

// MD5 over the login password and the nonce, as the device computes it.
Bytes Mask(const std::string& login, const std::uint8_t* nonce) {
  // The hashed text is the login password without a terminator or padding, followed directly by
  // the nonce. "secret" gives 6 + 4 = 10 bytes, and an empty password leaves the four nonce bytes
  // alone.
  Bytes text(login.begin(), login.end());
  text.insert(text.end(), nonce, nonce + 4);
  Bytes mask(16);
  darvsim::Md5(text.data(), text.size(), mask.data());
  return mask;
}

// XOR undoes itself, so the same helper uncovers a masked field taken from the wire and builds a
// masked reply for the library to decode. The result has the length of `a`, and `b` must be at
// least as long because its size is not checked.
Bytes Xor(const Bytes& a, const Bytes& b) {
  Bytes out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] ^ b[i];
  return out;
}

TEST(Alerts, MailAlertRoundTripAndFirstTextBound) {
  LoggedDevice d = StartLoggedIn();
  MailAlertRecord r;
  std::memset(&r, 0, sizeof r);
  std::strcpy(r.text, "smtp.example.org");
  r.text[30] = 'x';  // after the terminator: a bounded string copy sends zeros there
  r.value = 0x11223344;
  for (int i = 0; i < 5; ++i) r.texts[i][0] = static_cast<char>('a' + i);
  ASSERT_EQ(dsc_SetMailAlert(d, &r), DSC_OK);
  Bytes sent = d.OnlyPayload();
  ASSERT_EQ(sent.size(), 364u);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 40), Text("smtp.example.org", 40));
  EXPECT_EQ(Bytes(sent.begin() + 40, sent.end()),
            Bytes(reinterpret_cast<std::uint8_t*>(&r) + 40, reinterpret_cast<std::uint8_t*>(&r) + 364));
  MailAlertRecord got;
  std::memset(&got, 0x55, sizeof got);
  ASSERT_EQ(dsc_GetMailAlert(d, &got), DSC_OK);
  r.text[30] = 0;
  EXPECT_EQ(std::memcmp(&got, &r, sizeof got), 0);

  // A first text of 40 characters fills the field without a terminator.
  std::memset(r.text, 'm', sizeof r.text);
  d.Forget();
  ASSERT_EQ(dsc_SetMailAlert(d, &r), DSC_OK);
  sent = d.OnlyPayload();
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 40), Bytes(40, 'm'));
  EXPECT_EQ(sent[40], 0x44);
  // Read back, every text is the block the device holds: full width, no
  // terminator.
  {
    auto lock = d.device->LockState();
    auto& m = d.device->state().alerts.mailAlert;
    std::memset(m.data() + 44, 'q', 5 * 64);
  }
  ASSERT_EQ(dsc_GetMailAlert(d, &got), DSC_OK);
  EXPECT_EQ(std::string(got.text, sizeof got.text), std::string(40, 'm'));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(std::string(got.texts[i], 64), std::string(64, 'q')) << i;
  EXPECT_EQ(got.value, 0x11223344u);
}

// Read, then write back unchanged: the device gets the bytes it served.
// The first text is a bounded string on the way out, so what follows its
// terminator goes as zeros; the 64-byte texts are blocks both ways.
TEST(Alerts, MailAlertReadThenWriteSendsTheDeviceItsOwnBytes) {
  struct Case {
    const char* what;
    Bytes first;  // the 40-byte text the device holds
    Bytes firstSent;
  } cases[] = {
      {"full-width first text", Bytes(40, 'f'), Bytes(40, 'f')},
      {"short first text, a byte after its end", Cat({Text("mx", 10), Text("y", 30)}), Text("mx", 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoggedDevice d = StartLoggedIn();
    Bytes rest =
        Cat({{0x44, 0x33, 0x22, 0x11}, Bytes(64, 'a'), Text("b", 64), Bytes(64, 'c'), Text("", 64), Text("e", 64)});
    rest[4 + 64 + 5] = 'B';    // after the second text's terminator
    rest[4 + 192 + 63] = 'D';  // the fourth text: only its last byte set
    Bytes served = Cat({c.first, rest});
    ASSERT_EQ(served.size(), 364u);
    {
      auto lock = d.device->LockState();
      std::memcpy(d.device->state().alerts.mailAlert.data(), served.data(), served.size());
    }
    MailAlertRecord r;
    std::memset(&r, 0x55, sizeof r);
    ASSERT_EQ(dsc_GetMailAlert(d, &r), DSC_OK);
    EXPECT_EQ(std::memcmp(&r, served.data(), sizeof r), 0);
    d.Forget();
    ASSERT_EQ(dsc_SetMailAlert(d, &r), DSC_OK);
    EXPECT_EQ(d.OnlyPayload(), Cat({c.firstSent, rest}));
  }
}

TEST(Alerts, AlertRoundTrip) {
  LoggedDevice d = StartLoggedIn();
  // 0x0102 has two different bytes and therefore reveals the byte order: it must travel as 02 01.
  AlertRecord r = {{0x0102, 0xFFFF, 7}};
  ASSERT_EQ(dsc_SetAlert(d, &r), DSC_OK);
  // The three 16-bit values take 6 bytes and the command pads them with two zeros to 8.
  EXPECT_EQ(d.OnlyPayload(), (Bytes{0x02, 0x01, 0xFF, 0xFF, 7, 0, 0, 0}));
  AlertRecord got = {};
  ASSERT_EQ(dsc_GetAlert(d, &got), DSC_OK);
  EXPECT_EQ(std::memcmp(&got, &r, sizeof r), 0);
}

TEST(Alerts, PortAlertBytesAndCounts) {
  LoggedDevice d = StartLoggedIn();
  PortAlertEntry entry = {{0x0A, 0x0B, 0x0C, 0x0D}};
  ASSERT_EQ(dsc_SetPortAlert(d, 2, &entry), DSC_OK);
  EXPECT_EQ(d.OnlyPayload(), (Bytes{2, 0, 0, 0, 0x0A, 0x0B, 0x0C, 0}));
  PortAlertEntry got[17];
  std::memset(got, 0x77, sizeof got);
  ASSERT_EQ(dsc_GetPortAlert(d, 2, got), DSC_OK);
  EXPECT_EQ(d.LastQueryPayload(), (Bytes{2, 0, 0, 0}));
  // Bytes 0 to 2 were set; the device keeps its own byte 3.
  EXPECT_EQ(Bytes(got[0].bytes, got[0].bytes + 4), (Bytes{0x0A, 0x0B, 0x0C, 2}));
  EXPECT_EQ(got[1].bytes[0], 0x77);

  auto entries = [](int n) {
    Bytes all;
    for (int i = 0; i < n; ++i) all = Cat({all, {static_cast<std::uint8_t>(i + 1), 0xE1, 0xE2, 0xE3}});
    return all;
  };
  struct Case {
    const char* what;
    int port;
    Bytes payload;
    int result, written;
  } cases[] = {
      {"all, 3 reported", 0, Cat({{0, 3, 0, 0}, entries(3)}), DSC_OK, 3},
      {"all, 20 reported", 0, Cat({{0, 20, 0, 0}, entries(17)}), DSC_OK, 16},
      {"all, 10 reported, 2 arrived", 0, Cat({{0, 10, 0, 0}, entries(2), {9, 9}}), DSC_EFAIL, 0},
      {"all, no entry", 0, {0, 0, 0, 0}, DSC_OK, 0},
      {"all, no count", 0, {0}, DSC_EFAIL, 0},
      {"port 5, count 3", 5, Cat({{0, 3, 0, 0}, entries(3)}), DSC_OK, 1},
      {"port 5, count 0", 5, Cat({{0, 0, 0, 0}, entries(1)}), DSC_OK, 1},
      {"port 5, entry cut", 5, Cat({{0, 1, 0, 0}, {1, 2, 3}}), DSC_EFAIL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    darvtest::ScriptQuery(*d.device, 83, c.payload);
    std::memset(got, 0x77, sizeof got);
    ASSERT_EQ(dsc_GetPortAlert(d, c.port, got), c.result);
    EXPECT_EQ(d.LastQueryPayload(), (Bytes{static_cast<std::uint8_t>(c.port), 0, 0, 0}));
    Bytes want = Cat({entries(c.written), Bytes(4 * (17 - c.written), 0x77)});
    EXPECT_EQ(Bytes(got[0].bytes, got[0].bytes + sizeof got), want);
  }
  d.Forget();
  EXPECT_EQ(dsc_GetPortAlert(d, 17, got), DSC_EINVAL);
  EXPECT_EQ(dsc_GetPortAlert(d, -1, got), DSC_EINVAL);
  EXPECT_EQ(dsc_GetPortAlert(d, 0, nullptr), DSC_EINVAL);
  EXPECT_EQ(dsc_SetPortAlert(d, 17, &entry), DSC_EINVAL);
  EXPECT_EQ(dsc_SetPortAlert(d, 1, nullptr), DSC_EINVAL);
  EXPECT_TRUE(d.device->QueryLog().empty() && d.Commands().empty());

  // Port 0 writes every port and reads all the device has.
  entry = {{1, 2, 3, 4}};
  ASSERT_EQ(dsc_SetPortAlert(d, 0, &entry), DSC_OK);
  ASSERT_EQ(dsc_GetPortAlert(d, 0, got), DSC_OK);
  for (int i = 0; i < d.id.ports; ++i) EXPECT_EQ(Bytes(got[i].bytes, got[i].bytes + 3), (Bytes{1, 2, 3})) << i;
}

// Gives nearly every table byte its own value: entry 2 holds 32 to 43. The cast wraps at 256, so
// entry 16 starts at 0 again and entry 17 repeats entry 1.
IpFilterEntry FilterEntry(int i) {
  IpFilterEntry e;
  for (int k = 0; k < 12; ++k) e.bytes[k] = static_cast<std::uint8_t>(i * 16 + k);
  return e;
}

TEST(Alerts, IPFilterTableTakesSeventeenCommands) {
  LoggedDevice d = StartLoggedIn();
  IpFilterEntry table[16];
  for (int i = 0; i < 16; ++i) table[i] = FilterEntry(i);
  // Only the low byte of the flag counts, so 0x100 must act like 0.
  ASSERT_EQ(dsc_SetIPFilter(d, 0x100 | 0, table), DSC_OK);
  auto frames = d.Commands();
  ASSERT_EQ(frames.size(), 17u);
  for (int i = 0; i < 17; ++i) {
    // The first 16 commands carry flag 1 and entries 0 to 15. The seventeenth repeats entry 0 with
    // the caller's flag, which is therefore the one the device keeps.
    const int number = i < 16 ? i : 0;
    Bytes want =
        Cat({{81, 1, 0, 16, static_cast<std::uint8_t>(i < 16 ? 1 : 0), static_cast<std::uint8_t>(number), 0, 0},
             darvtest::BytesOf(table[number])});
    EXPECT_EQ(frames[i], want) << "exchange " << i;
  }
  // Read back: the table, and the flag the last command left.
  IpFilterEntry got[16];
  std::memset(got, 0, sizeof got);
  // Starts at a value no reply byte can give, so the 0 expected below must have been written by
  // the call.
  int flag = -1;
  ASSERT_EQ(dsc_GetIPFilter(d, 0, &flag, got), DSC_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(d.LastQueryPayload(), (Bytes{0}));
  EXPECT_EQ(std::memcmp(got, table, sizeof got), 0);
  ASSERT_EQ(dsc_SetIPFilter(d, 3, table), DSC_OK);
  // The entry number is cut to its low byte as well: 0x104 asks for entry 4.
  ASSERT_EQ(dsc_GetIPFilter(d, 0x104, &flag, got), DSC_OK);  // one entry
  EXPECT_EQ(d.LastQueryPayload(), (Bytes{4}));
  EXPECT_EQ(flag, 3);
}

TEST(Alerts, IPFilterStopsAtTheFirstFailure) {
  LoggedDevice d = StartLoggedIn();
  IpFilterEntry table[16];
  for (int i = 0; i < 16; ++i) table[i] = FilterEntry(i + 1);
  {
    auto lock = d.device->LockState();
    d.device->state().alerts.refuseFilterEntry = 4;  // the fifth exchange
    d.device->state().alerts.refuseStatus = 254;
  }
  EXPECT_EQ(dsc_SetIPFilter(d, 1, table), DSC_EDEV254);
  // Four commands were accepted and the fifth refused. The other entries and the closing command
  // with the caller's flag are not sent.
  EXPECT_EQ(d.Commands().size(), 5u);
  auto lock = d.device->LockState();
  const auto& kept = d.device->state().alerts.ipFilter;
  // Entries accepted before the refusal stay on the device; nothing is rolled back.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(kept[i].data(), &table[i], 12), 0) << i;
  EXPECT_NE(std::memcmp(kept[4].data(), &table[4], 12), 0);
}

TEST(Alerts, IPFilterReplyCounts) {
  LoggedDevice d = StartLoggedIn();
  auto entries = [](int n) {
    Bytes all;
    for (int i = 0; i < n; ++i) all = Cat({all, darvtest::BytesOf(FilterEntry(i + 1))});
    return all;
  };
  // Byte 1 of a reply is the count, byte 2 the flag, and entries start at offset 4. Three bytes
  // are enough for the table and give a flag with no entries; two bytes fail. A single entry
  // ignores the count, so 9 still writes one, while 11 of its 12 bytes are refused.
  struct Case {
    const char* what;
    int which;
    Bytes payload;
    int result, written;
  } cases[] = {
      {"table, 20 reported", 0, Cat({{0, 20, 5, 0}, entries(17)}), DSC_OK, 16},
      {"table, 16 reported, 3 arrived", 0, Cat({{0, 16, 5, 0}, entries(3), {1, 2}}), DSC_OK, 3},
      {"table, only the flag", 0, {0, 16, 5}, DSC_OK, 0},
      {"table, no flag", 0, {0, 16}, DSC_EFAIL, 0},
      {"entry 3, count 9", 3, Cat({{0, 9, 5, 0}, entries(9)}), DSC_OK, 1},
      {"entry 3, entry cut", 3, Cat({{0, 1, 5, 0}, Bytes(11, 1)}), DSC_EFAIL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    darvtest::ScriptQuery(*d.device, 81, c.payload);
    IpFilterEntry got[17];
    std::memset(got, 0x77, sizeof got);
    int flag = -1;
    ASSERT_EQ(dsc_GetIPFilter(d, c.which, &flag, got), c.result);
    // On failure the flag keeps its -1, even in the cut entry case where the reply did contain a
    // 5.
    EXPECT_EQ(flag, c.result == DSC_OK ? 5 : -1);
    Bytes want = Cat({entries(c.written), Bytes(12 * (17 - c.written), 0x77)});
    EXPECT_EQ(Bytes(got[0].bytes, got[0].bytes + sizeof got), want);
  }
}

TEST(Alerts, NullPointersAndLoginOrder) {
  // The last argument leaves the handle attached but not logged in, so the test can log in by
  // itself halfway through.
  LoggedDevice d = StartLoggedIn("pw", 0x00011234, false);
  MailAlertRecord mail = {};
  AlertRecord alert = {};
  PortAlertEntry entry = {};
  IpFilterEntry table[16] = {};
  char user[16], password[16];
  int flag = 0;
  // One table serves both passes. Before the login, the commands answer DSC_ENOLOGIN even for a
  // null pointer, so the login is tested first; dsc_RetriveMailAcount counts among them although
  // it reads. The queries need no login and refuse null in both passes.
  struct Case {
    const char* what;
    std::function<int()> call;
    int loggedOut, loggedIn;
  } cases[] = {
      {"SetMailAlert null", [&] { return dsc_SetMailAlert(d, nullptr); }, DSC_ENOLOGIN, DSC_EINVAL},
      {"SetAlert null", [&] { return dsc_SetAlert(d, nullptr); }, DSC_ENOLOGIN, DSC_EINVAL},
      {"SetPortAlert null", [&] { return dsc_SetPortAlert(d, 1, nullptr); }, DSC_ENOLOGIN, DSC_EINVAL},
      {"SetIPFilter null", [&] { return dsc_SetIPFilter(d, 0, nullptr); }, DSC_ENOLOGIN, DSC_EINVAL},
      {"SetMailAcount null user", [&] { return dsc_SetMailAcount(d, nullptr, "p"); }, DSC_ENOLOGIN, DSC_EINVAL},
      {"SetMailAcount null password", [&] { return dsc_SetMailAcount(d, "u", nullptr); }, DSC_ENOLOGIN, DSC_EINVAL},
      {"RetriveMailAcount null user", [&] { return dsc_RetriveMailAcount(d, nullptr, password); }, DSC_ENOLOGIN,
       DSC_EINVAL},
      {"RetriveMailAcount null password", [&] { return dsc_RetriveMailAcount(d, user, nullptr); }, DSC_ENOLOGIN,
       DSC_EINVAL},
      {"SetMailAlert", [&] { return dsc_SetMailAlert(d, &mail); }, DSC_ENOLOGIN, DSC_OK},
      {"SetAlert", [&] { return dsc_SetAlert(d, &alert); }, DSC_ENOLOGIN, DSC_OK},
      {"SetPortAlert", [&] { return dsc_SetPortAlert(d, 1, &entry); }, DSC_ENOLOGIN, DSC_OK},
      {"SetIPFilter", [&] { return dsc_SetIPFilter(d, 0, table); }, DSC_ENOLOGIN, DSC_OK},
      {"ClearLog", [&] { return dsc_ClearLog(d); }, DSC_ENOLOGIN, DSC_OK},
      {"SetMailAcount", [&] { return dsc_SetMailAcount(d, "u", "p"); }, DSC_ENOLOGIN, DSC_OK},
      {"RetriveMailAcount", [&] { return dsc_RetriveMailAcount(d, user, password); }, DSC_ENOLOGIN, DSC_OK},
      {"GetMailAlert null", [&] { return dsc_GetMailAlert(d, nullptr); }, DSC_EINVAL, DSC_EINVAL},
      {"GetAlert null", [&] { return dsc_GetAlert(d, nullptr); }, DSC_EINVAL, DSC_EINVAL},
      {"GetIPFilter null flag", [&] { return dsc_GetIPFilter(d, 0, nullptr, table); }, DSC_EINVAL, DSC_EINVAL},
      {"GetIPFilter null entries", [&] { return dsc_GetIPFilter(d, 0, &flag, nullptr); }, DSC_EINVAL, DSC_EINVAL},
  };
  for (const Case& c : cases) {
    d.Forget();
    EXPECT_EQ(c.call(), c.loggedOut) << c.what;
    EXPECT_TRUE(d.device->QueryLog().empty() && d.device->ConfigLog().empty()) << c.what;
  }
  ASSERT_EQ(dsc_Login(d, "pw"), DSC_OK);
  for (const Case& c : cases) {
    d.Forget();
    EXPECT_EQ(c.call(), c.loggedIn) << c.what;
    // Accepted calls do send something, so silence is required only of the refused ones.
    if (c.loggedIn != DSC_OK) {
      EXPECT_TRUE(d.device->QueryLog().empty() && d.Commands().empty()) << c.what;
    }
  }
}

TEST(Alerts, ClearLog) {
  LoggedDevice d = StartLoggedIn();
  ASSERT_EQ(dsc_ClearLog(d), DSC_OK);
  ASSERT_EQ(dsc_ClearLog(d), DSC_OK);
  auto frames = d.Commands();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], (Bytes{84, 1, 0, 0}));
  {
    auto lock = d.device->LockState();
    EXPECT_EQ(d.device->state().alerts.logClears, 2);
  }

  // A log read after the clearing is empty.
  {
    auto lock = d.device->LockState();
    d.device->state().transfer.log = Bytes(300, 'L');
  }
  std::uint8_t buffer[512];
  std::uint32_t total = 0;
  ASSERT_EQ(dsc_RecvLog(d, buffer, sizeof buffer, &total), DSC_OK);
  EXPECT_EQ(total, 300u);
  ASSERT_EQ(dsc_ClearLog(d), DSC_OK);
  total = 12345;
  ASSERT_EQ(dsc_RecvLog(d, buffer, sizeof buffer, &total), DSC_OK);
  EXPECT_EQ(total, 0u);
}

// The mail password travels masked with the login password, whichever
// form that login took, and user name and password are cut to 15.
TEST(Alerts, MailAccountIsMaskedWithTheLoginPassword) {
  struct Case {
    const char* what;
    const char* login;
    std::uint32_t product;
    const char* user;
    const char* password;
    const char* userSent;
    const char* passwordSent;
  } cases[] = {
      {"digest login", "secret", 0x00011234, "ops", "hunter2", "ops", "hunter2"},
      {"plain login", "fifteen-chars-x", 0x80004012, "ops", "hunter2", "ops", "hunter2"},
      {"empty login password", "", 0x00011234, "u", "p", "u", "p"},
      {"20 characters cut to 15", "secret", 0x00011234, "twenty-characters-xx", "twenty-characters-yy",
       "twenty-characte", "twenty-characte"},
      {"empty password", "secret", 0x00011234, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a device of its own, because login password and product are fixed when it
    // starts.
    LoggedDevice d = StartLoggedIn(c.login, c.product);
    d.Forget();
    ASSERT_EQ(dsc_SetMailAcount(d, c.user, c.password), DSC_OK);
    Bytes sent = d.OnlyPayload();
    // 4 bytes of nonce, 16 of user name in clear and 16 of masked password.
    ASSERT_EQ(sent.size(), 36u);
    EXPECT_EQ(Bytes(sent.begin() + 4, sent.begin() + 20), Text(c.userSent, 16));
    Bytes masked(sent.begin() + 20, sent.end());
    // The mask is rebuilt from the nonce in the payload itself. Comparing all 16 bytes also proves
    // that the zeros after the password were masked along with it.
    EXPECT_EQ(Xor(masked, Mask(c.login, sent.data())), Text(c.passwordSent, 16));
    {
      auto lock = d.device->LockState();
      EXPECT_EQ(d.device->state().alerts.mailUser, c.userSent);
      EXPECT_EQ(d.device->state().alerts.mailPassword, c.passwordSent);
    }
    char user[16], password[16];
    std::memset(user, 0x55, sizeof user);
    std::memset(password, 0x55, sizeof password);
    ASSERT_EQ(dsc_RetriveMailAcount(d, user, password), DSC_OK);
    // The full field is compared, so the getter has to overwrite the filler behind the text with
    // zeros.
    EXPECT_EQ(Bytes(user, user + 16), Text(c.userSent, 16));
    EXPECT_EQ(Bytes(password, password + 16), Text(c.passwordSent, 16));
  }
}

TEST(Alerts, MailAccountNoncesDiffer) {
  LoggedDevice d = StartLoggedIn();
  std::set<Bytes> nonces;
  for (int i = 0; i < 8; ++i) ASSERT_EQ(dsc_SetMailAcount(d, "u", "p"), DSC_OK);
  // In a full command frame the nonce follows the four header bytes. The set merges equal nonces,
  // so its size counts the different ones.
  for (const Bytes& f : d.Commands()) nonces.insert(Bytes(f.begin() + 4, f.begin() + 8));
  EXPECT_EQ(nonces.size(), 8u);  // calls in quick succession never share a mask
}

TEST(Alerts, RetrievedMailAccountIsAlwaysTerminated) {
  LoggedDevice d = StartLoggedIn();
  const std::uint8_t nonce[4] = {9, 8, 7, 6};
  // The mask fits only if the default login of `StartLoggedIn` used this same password.
  const Bytes mask = Mask("secret", nonce);
  // A field equal to the mask decodes to zeros and so to an empty password. Texts that fill all 16
  // bytes lose their last character to the terminator. The reply needs 4 + 16 + 16 = 36 bytes, and
  // 35 are refused.
  struct Case {
    const char* what;
    Bytes reply;  // payload
    int result;
    std::string user, password;
  } cases[] = {
      {"field equal to the bare mask", Cat({Bytes(nonce, nonce + 4), Text("bob", 16), mask}), DSC_OK, "bob", ""},
      {"16 characters each", Cat({Bytes(nonce, nonce + 4), Bytes(16, 'U'), Xor(Bytes(16, 'P'), mask)}), DSC_OK,
       std::string(15, 'U'), std::string(15, 'P')},
      {"a byte short", Cat({Bytes(nonce, nonce + 4), Text("bob", 16), Bytes(15, 0)}), DSC_EFAIL, "", ""},
      {"no payload", {}, DSC_EFAIL, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    darvtest::ScriptConfig(*d.device, 97, c.reply);
    char user[17], password[17];
    std::memset(user, 0x55, sizeof user);
    std::memset(password, 0x55, sizeof password);
    ASSERT_EQ(dsc_RetriveMailAcount(d, user, password), c.result);
    if (c.result != DSC_OK) {
      EXPECT_EQ(Bytes(user, user + 17), Bytes(17, 0x55));  // nothing written
      EXPECT_EQ(Bytes(password, password + 17), Bytes(17, 0x55));
      continue;
    }
    EXPECT_EQ(std::string(user), c.user);
    EXPECT_EQ(std::string(password), c.password);
    EXPECT_EQ(user[15], 0);
    EXPECT_EQ(password[15], 0);
    EXPECT_EQ(user[16], 0x55);  // 16 bytes, no more
    EXPECT_EQ(password[16], 0x55);
  }
}

TEST(Alerts, ShortRepliesAreRefusedWithoutWriting) {
  LoggedDevice d = StartLoggedIn();
  // Larger than the 364 bytes of the biggest reply, so the bytes behind the record are watched
  // too.
  std::uint8_t out[400];
  struct Case {
    const char* what;
    int code;
    std::size_t payload;
    std::function<int()> call;
  } cases[] = {
      {"GetMailAlert", 41, 364, [&] { return dsc_GetMailAlert(d, reinterpret_cast<MailAlertRecord*>(out)); }},
      {"GetAlert", 82, 6, [&] { return dsc_GetAlert(d, reinterpret_cast<AlertRecord*>(out)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(out, 0x5A, sizeof out);
    darvtest::ScriptQuery(*d.device, c.code, Bytes(c.payload - 1, 1));
    EXPECT_EQ(c.call(), DSC_EFAIL);
    for (std::uint8_t b : out) ASSERT_EQ(b, 0x5A);
    // Exactly the needed length is accepted, which places the limit between this reply and the one
    // a byte shorter.
    darvtest::ScriptQuery(*d.device, c.code, Bytes(c.payload, 1));
    EXPECT_EQ(c.call(), DSC_OK);
  }
}

}  // namespace
