// Network settings: addresses of the settings sets, IP location record,
// interface table, name servers, SNMP record and the physical layer, through
// the simulator, with the bytes on the wire and the argument checks.
#include "support/network.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using darvsim::Bytes;
using darvtest::Cat;
using darvtest::Ip;
using darvtest::LoggedDevice;
using darvtest::StartLoggedIn;
using darvtest::Text;

// Drives the dsc_ network calls against a simulated device and compares the bytes the device
// logged with the bytes expected. A test starts a device, runs a table of cases over it, and then
// looks at the returned code, the logged payload, the device's own state or the value read back.
// The logs belong to the device and are shared by the cases, so d.Forget() comes before a call
// whose traffic, or lack of it, is checked. Replies the simulator would not give by itself are
// planted with ScriptQuery under the command's number just before the query that should receive
// them.
Bytes Octets(std::uint32_t address) { return darvtest::BytesOf(address); }

// The three address settings have calls of the same shape, so one loop runs them through function
// pointers. It checks the same value in three places: on the wire, in the device's state and in
// the answer to the query.
TEST(Network, AddressesRoundTripPerSettingsSet) {
  LoggedDevice d = StartLoggedIn();
  using Set = int(DARV_CALL*)(int, int, std::uint32_t);
  using Get = int(DARV_CALL*)(int, int, std::uint32_t*);
  struct Case {
    const char* what;
    Set set;
    Get get;
    int code;
    int index;
    const char* address;
    // Pointer to the member of the settings set that must hold the address. It catches a call that
    // sends the right bytes but changes a different setting.
    std::uint32_t darvsim::NetworkSet::*field;
  } cases[] = {
      {"ip", dsc_SetIP, dsc_GetIP, 33, 3, "203.0.113.7", &darvsim::NetworkSet::ip},
      {"ip 0.0.0.1", dsc_SetIP, dsc_GetIP, 33, 0, "0.0.0.1", &darvsim::NetworkSet::ip},
      {"netmask", dsc_SetNetmask, dsc_GetNetmask, 34, 64, "255.255.255.0", &darvsim::NetworkSet::netmask},
      {"gateway", dsc_SetGateway, dsc_GetGateway, 35, 255, "198.51.100.1", &darvsim::NetworkSet::gateway},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.Forget();
    const std::uint32_t address = Ip(c.address);
    ASSERT_EQ(c.set(d, c.index, address), DSC_OK);
    // The address first, in network order, the selector behind it.
    EXPECT_EQ(d.OnlyPayload(), Cat({Octets(address), {static_cast<std::uint8_t>(c.index), 0}}));
    EXPECT_EQ(d.Commands()[0][0], c.code);
    {
      // The inner block releases the state lock before the query below, which the device has to
      // answer from that same state.
      auto lock = d.device->LockState();
      EXPECT_EQ(d.device->state().network.Set(c.index).*c.field, address);
    }
    std::uint32_t got = 0;
    ASSERT_EQ(c.get(d, c.index, &got), DSC_OK);
    EXPECT_EQ(got, address);
    // The query carries the selector alone, so here the selector starts at byte 0 and not behind
    // an address.
    EXPECT_EQ(d.LastQueryPayload(), (Bytes{static_cast<std::uint8_t>(c.index), 0}));
  }
}

TEST(Network, SetIPRefusesNetworkAndBroadcastOctets) {
  LoggedDevice d = StartLoggedIn();
  struct Case {
    const char* address;
    int result;
  } cases[] = {
      {"198.51.100.0", DSC_EINVAL}, {"198.51.100.255", DSC_EINVAL}, {"0.0.0.0", DSC_EINVAL}, {"198.51.100.1", DSC_OK},
      {"0.0.0.1", DSC_OK},          {"255.255.255.254", DSC_OK},
  };
  for (const Case& c : cases) {
    d.Forget();
    EXPECT_EQ(dsc_SetIP(d, 1, Ip(c.address)), c.result) << c.address;
    // A refusal has to happen before sending, so the command log stays empty; an accepted address
    // gives exactly one command.
    EXPECT_EQ(d.Commands().size(), c.result == DSC_OK ? 1u : 0u) << c.address;
  }
  // Only the IP address is judged by its value.
  EXPECT_EQ(dsc_SetNetmask(d, 1, Ip("255.255.255.0")), DSC_OK);
  EXPECT_EQ(dsc_SetGateway(d, 1, Ip("198.51.100.255")), DSC_OK);
}

// Each case wraps one call so that the selector is its one free argument. The other arguments are
// valid, which means DSC_EINVAL can come only from the selector.
TEST(Network, SelectorRangesAreCheckedBeforeAnyTraffic) {
  LoggedDevice d = StartLoggedIn();
  std::uint32_t a = 0, b = 0;
  int value = 0;
  IpLocationRecord location = {};
  struct Case {
    const char* what;
    std::function<int(int index)> call;
    bool query;
    // 1 for SetDNS and 0 for the others; where it is 1, selector 0 joins the refused values.
    int lowest;      // smallest accepted selector
    // 4 for the address setters, whose payload begins with the four address bytes, and 0 for the
    // other calls.
    std::size_t at;  // where the selector lies in the payload
  } cases[] = {
      {"GetIP", [&](int i) { return dsc_GetIP(d, i, &a); }, true, 0, 0},
      {"GetNetmask", [&](int i) { return dsc_GetNetmask(d, i, &a); }, true, 0, 0},
      {"GetGateway", [&](int i) { return dsc_GetGateway(d, i, &a); }, true, 0, 0},
      {"GetIPConfig", [&](int i) { return dsc_GetIPConfig(d, i, &value); }, true, 0, 0},
      {"GetIPLocation", [&](int i) { return dsc_GetIPLocation(d, i, &location); }, true, 0, 0},
      {"GetDNS", [&](int i) { return dsc_GetDNS(d, i, &a, &b); }, true, 0, 0},
      {"SetIP", [&](int i) { return dsc_SetIP(d, i, Ip("192.0.2.9")); }, false, 0, 4},
      {"SetNetmask", [&](int i) { return dsc_SetNetmask(d, i, 0); }, false, 0, 4},
      {"SetGateway", [&](int i) { return dsc_SetGateway(d, i, 0); }, false, 0, 4},
      {"SetIPConfig", [&](int i) { return dsc_SetIPConfig(d, i, 0); }, false, 0, 0},
      {"SetIPLocation", [&](int i) { return dsc_SetIPLocation(d, i, &location); }, false, 0, 0},
      {"SetDNS", [&](int i) { return dsc_SetDNS(d, i, 0, 0); }, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Accepted selectors run from the lowest to 64, plus 255 on its own, so 65, 254 and 256 are
    // the nearest values outside. 0x10001 would turn into a valid 1 if it were cut to 16 bits
    // before the check.
    std::vector<int> refused = {-1, 65, 254, 256, 0x10000 + 1};
    if (c.lowest > 0) refused.push_back(0);
    for (int index : refused) {
      d.Forget();
      EXPECT_EQ(c.call(index), DSC_EINVAL) << index;
      // Queries and commands are logged apart, and the table mixes both kinds, so both logs must
      // be empty.
      EXPECT_TRUE(d.device->QueryLog().empty() && d.Commands().empty()) << index;
    }
    for (int index : {c.lowest, 64, 255}) {
      d.Forget();
      EXPECT_EQ(c.call(index), DSC_OK) << index;
      // The selector as 16 bits, little-endian: 255 is FF 00.
      Bytes sent = c.query ? d.LastQueryPayload() : d.OnlyPayload();
      // Stops the test before the two selector bytes are indexed in a payload too short to hold
      // them.
      ASSERT_GE(sent.size(), c.at + 2) << index;
      EXPECT_EQ(sent[c.at], index) << index;
      EXPECT_EQ(sent[c.at + 1], 0) << index;
    }
  }
}

// The selector takes two bytes before the one-byte IP configuration, but is padded to four before
// the name servers and the location. A location payload is therefore 4 + 40 + 4 = 48 bytes.
TEST(Network, ValuePayloads) {
  LoggedDevice d = StartLoggedIn();
  IpLocationRecord location = {};
  std::strcpy(location.text, "abc");
  location.text[10] = 'x';  // after the terminator: not sent
  location.value1 = 0x1234;
  location.value2 = 0xBEEF;
  PhyModeRecord phy = {0xA5, 0x5A};
  struct Case {
    const char* what;
    std::function<int()> call;
    Bytes payload;
  } cases[] = {
      {"SetIPConfig(2, 0x101)", [&] { return dsc_SetIPConfig(d, 2, 0x101); }, {2, 0, 1}},
      {"SetDNS", [&] { return dsc_SetDNS(d, 7, Ip("198.51.100.53"), Ip("203.0.113.54")); },
       Cat({{7, 0, 0, 0}, Octets(Ip("198.51.100.53")), Octets(Ip("203.0.113.54"))})},
      {"SetIPLocation", [&] { return dsc_SetIPLocation(d, 2, &location); },
       Cat({{2, 0, 0, 0}, Text("abc", 40), {0x34, 0x12, 0xEF, 0xBE}})},
      {"SetPhyMode", [&] { return dsc_SetPhyMode(d, &phy); }, {0xA5, 0x5A}},
  };
  for (const Case& c : cases) {
    d.Forget();
    ASSERT_EQ(c.call(), DSC_OK) << c.what;
    EXPECT_EQ(d.OnlyPayload(), c.payload) << c.what;
  }
  auto lock = d.device->LockState();
  // 0x101 was sent as its lowest byte, so the device holds 1.
  EXPECT_EQ(d.device->state().network.Set(2).ipConfig, 1);
  EXPECT_EQ(d.device->state().network.phyMode[0], 0xA5);
  EXPECT_EQ(d.device->state().network.phyMode[1], 0x5A);
}

TEST(Network, IPConfigLocationAndDNSRoundTrip) {
  LoggedDevice d = StartLoggedIn();
  ASSERT_EQ(dsc_SetIPConfig(d, 5, 0x1FE), DSC_OK);
  // Starts with all bits set, so the check for 0xFE also shows that the whole int is written and
  // not just its lowest byte.
  int value = -1;
  ASSERT_EQ(dsc_GetIPConfig(d, 5, &value), DSC_OK);
  EXPECT_EQ(value, 0xFE);  // the lowest byte travels, read back zero-extended

  IpLocationRecord set = {};
  // The 40th byte stays 0 from the initialiser and ends the text.
  std::memset(set.text, 'L', 39);  // as long as the field allows
  set.value1 = 7;
  set.value2 = 0xFFFF;
  ASSERT_EQ(dsc_SetIPLocation(d, 255, &set), DSC_OK);
  IpLocationRecord got;
  // The filler differs from what was set, so the comparison of whole records below fails if the
  // call leaves any byte of the result unwritten.
  std::memset(&got, 0x55, sizeof got);
  ASSERT_EQ(dsc_GetIPLocation(d, 255, &got), DSC_OK);
  EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0);

  ASSERT_EQ(dsc_SetDNS(d, 64, Ip("192.0.2.53"), Ip("192.0.2.54")), DSC_OK);
  std::uint32_t dns1 = 0, dns2 = 0;
  ASSERT_EQ(dsc_GetDNS(d, 64, &dns1, &dns2), DSC_OK);
  EXPECT_EQ(dns1, Ip("192.0.2.53"));
  EXPECT_EQ(dns2, Ip("192.0.2.54"));
  // Selector 0 can be read though not written.
  ASSERT_EQ(dsc_GetDNS(d, 0, &dns1, &dns2), DSC_OK);
  // This test wrote sets 5, 255 and 64 but not set 0, so the address is one the simulator started
  // with.
  EXPECT_EQ(dns1, Ip("198.51.100.53"));
}

TEST(Network, IPLocationTextMustFitItsField) {
  LoggedDevice d = StartLoggedIn();
  IpLocationRecord r = {};
  std::memset(r.text, 'a', sizeof r.text);  // 40 characters, no terminator inside the field
  d.Forget();
  EXPECT_EQ(dsc_SetIPLocation(d, 1, &r), DSC_EINVAL);
  EXPECT_TRUE(d.Commands().empty());
  r.text[39] = 0;  // 39 fit
  EXPECT_EQ(dsc_SetIPLocation(d, 1, &r), DSC_OK);
  // Of the five zero bytes at the end, the first is the 40th byte of the text field and the other
  // four are the two 16-bit values.
  EXPECT_EQ(d.OnlyPayload(), Cat({{1, 0, 0, 0}, Bytes(39, 'a'), {0, 0, 0, 0, 0}}));

  // A device text that fills its field comes back cut and terminated.
  darvtest::ScriptQuery(*d.device, 37, Cat({Bytes(40, 'z'), {1, 0, 2, 0}}));
  IpLocationRecord got;
  std::memset(&got, 0x55, sizeof got);
  ASSERT_EQ(dsc_GetIPLocation(d, 1, &got), DSC_OK);
  EXPECT_EQ(std::string(got.text), std::string(39, 'z'));
  // The values follow the full 40 bytes of text, so cutting the text to 39 characters must not
  // shift them: 01 00 reads as 1 and 02 00 as 2.
  EXPECT_EQ(got.value1, 1);
  EXPECT_EQ(got.value2, 2);
}

// The device starts without a login, and the table runs once before dsc_Login and once after it.
// The results fix the order of the checks: SetSNMP and SetPhyMode report the missing login before
// a null pointer, while SetIPLocation reports the null pointer first. The getters refuse null in
// either state.
TEST(Network, NullPointersAndLoginOrder) {
  LoggedDevice d = StartLoggedIn("pw", 0x00011234, false);
  IpLocationRecord location = {};
  SnmpRecord snmp = {};
  PhyModeRecord phy = {};
  struct Case {
    const char* what;
    std::function<int()> call;
    int loggedOut, loggedIn;
  } cases[] = {
      {"SetIPLocation null", [&] { return dsc_SetIPLocation(d, 0, nullptr); }, DSC_EINVAL, DSC_EINVAL},
      {"SetIPLocation", [&] { return dsc_SetIPLocation(d, 0, &location); }, DSC_ENOLOGIN, DSC_OK},
      {"SetSNMP null", [&] { return dsc_SetSNMP(d, nullptr); }, DSC_ENOLOGIN, DSC_EINVAL},
      {"SetSNMP", [&] { return dsc_SetSNMP(d, &snmp); }, DSC_ENOLOGIN, DSC_OK},
      {"SetPhyMode null", [&] { return dsc_SetPhyMode(d, nullptr); }, DSC_ENOLOGIN, DSC_EINVAL},
      {"SetPhyMode", [&] { return dsc_SetPhyMode(d, &phy); }, DSC_ENOLOGIN, DSC_OK},
      {"SetIP", [&] { return dsc_SetIP(d, 0, Ip("192.0.2.1")); }, DSC_ENOLOGIN, DSC_OK},
      {"SetDNS", [&] { return dsc_SetDNS(d, 1, 0, 0); }, DSC_ENOLOGIN, DSC_OK},
      {"GetIP null", [&] { return dsc_GetIP(d, 0, nullptr); }, DSC_EINVAL, DSC_EINVAL},
      {"GetIPConfig null", [&] { return dsc_GetIPConfig(d, 0, nullptr); }, DSC_EINVAL, DSC_EINVAL},
      {"GetIPLocation null", [&] { return dsc_GetIPLocation(d, 0, nullptr); }, DSC_EINVAL, DSC_EINVAL},
      {"GetDNS null", [&] { return dsc_GetDNS(d, 0, nullptr, nullptr); }, DSC_EINVAL, DSC_EINVAL},
      {"GetSNMP null", [&] { return dsc_GetSNMP(d, nullptr); }, DSC_EINVAL, DSC_EINVAL},
      {"GetPHYStatus null", [&] { return dsc_GetPHYStatus(d, 0, nullptr); }, DSC_EINVAL, DSC_EINVAL},
  };
  for (const Case& c : cases) {
    d.Forget();
    EXPECT_EQ(c.call(), c.loggedOut) << c.what;
    // Each case fails while logged out, so the logs must be empty without exception; the second
    // pass checks them only for refused calls.
    EXPECT_TRUE(d.device->QueryLog().empty() && d.device->ConfigLog().empty()) << c.what;
  }
  ASSERT_EQ(dsc_Login(d, "pw"), DSC_OK);
  for (const Case& c : cases) {
    d.Forget();
    EXPECT_EQ(c.call(), c.loggedIn) << c.what;
    if (c.loggedIn != DSC_OK) {
      EXPECT_TRUE(d.device->QueryLog().empty() && d.Commands().empty()) << c.what;
    }
  }
  // Queries need no login, and the handle is checked with them.
  std::uint32_t a = 0;
  // Pointer and selector are valid here, so the refusal comes from the handle.
  EXPECT_EQ(dsc_GetIP(DSC_MAX_HANDLES, 0, &a), DSC_EINVAL);
  EXPECT_EQ(dsc_SetIPLocation(-1, 0, &location), DSC_EINVAL);
}

TEST(Network, InterfaceTable) {
  LoggedDevice d = StartLoggedIn();
  // Byte i of entry n is n * 16 + i, so entry 2 holds 20 to 2F. A shifted or swapped entry shows
  // up, and no byte is 0, which keeps entries distinct from cleared space.
  auto entry = [](std::uint8_t n) {
    Bytes e(16);
    for (std::size_t i = 0; i < 16; ++i) e[i] = static_cast<std::uint8_t>(n * 16 + i);
    return e;
  };
  auto entries = [&](int n) {
    Bytes all;
    for (int i = 0; i < n; ++i) all = Cat({all, entry(static_cast<std::uint8_t>(i + 1))});
    return all;
  };
  // The count returned is the smallest of the count announced, max and the whole entries that
  // arrived. With 6 announced, max 8 and two entries plus 15 stray bytes in the reply, it is 2.
  struct Case {
    const char* what;
    int max;
    Bytes reply;  // payload
    int result, count;
  } cases[] = {
      {"3 of 8", 8, Cat({{3, 0, 0xEE, 0xEE}, entries(3)}), DSC_OK, 3},
      {"count above max", 2, Cat({{5, 0, 0, 0}, entries(5)}), DSC_OK, 2},
      {"count above what arrived", 8, Cat({{6, 0, 0, 0}, entries(2), Bytes(15, 9)}), DSC_OK, 2},
      {"count 0x0100 little-endian", 64, Cat({{0, 1, 0, 0}, entries(4)}), DSC_OK, 4},
      {"only the count", 8, {1, 0}, DSC_OK, 0},
      {"no count", 8, {1}, DSC_EFAIL, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    darvtest::ScriptQuery(*d.device, 38, c.reply);
    // One entry more than the largest max of 64, so there is space behind the caller's table in
    // which an overrun would show.
    IfConfigEntry got[65];
    std::memset(got, 0x77, sizeof got);
    int count = -1;
    ASSERT_EQ(dsc_GetIfConfig(d, c.max, &count, got), c.result);
    // max travels as 16 bits, big-endian.
    EXPECT_EQ(d.LastQueryPayload(), (Bytes{0, static_cast<std::uint8_t>(c.max)}));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(got);
    if (c.result != DSC_OK) {
      // One byte is too short for the 16-bit count, so the call fails and leaves both the count
      // and the table as they were.
      EXPECT_EQ(count, -1);
      EXPECT_EQ(bytes[0], 0x77);
      continue;
    }
    EXPECT_EQ(count, c.count);
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(Bytes(bytes + 16 * i, bytes + 16 * i + 16), entry(i + 1)) << i;
    // Entries between the count and max are cleared, and nothing beyond max is touched. For 3 of
    // 8, bytes 48 to 127 are 0 and bytes 128 to 1039 keep 0x77.
    for (std::size_t i = 16 * c.count; i < 16u * c.max; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    for (std::size_t i = 16u * c.max; i < sizeof got; ++i) ASSERT_EQ(bytes[i], 0x77) << "byte " << i;
  }
  // The simulator's own table, and max out of range.
  int count = 0;
  IfConfigEntry got[64];
  ASSERT_EQ(dsc_GetIfConfig(d, 64, &count, got), DSC_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(got[0].value32[0], Ip("192.0.2.10"));
  d.Forget();
  // 65 and 0 lie just outside the accepted range of 1 to 64. These and the null pointers below are
  // refused before a query is sent.
  EXPECT_EQ(dsc_GetIfConfig(d, 65, &count, got), DSC_EINVAL);
  EXPECT_EQ(dsc_GetIfConfig(d, 0, &count, got), DSC_EINVAL);
  EXPECT_EQ(dsc_GetIfConfig(d, 8, nullptr, got), DSC_EINVAL);
  EXPECT_EQ(dsc_GetIfConfig(d, 8, &count, nullptr), DSC_EINVAL);
  EXPECT_TRUE(d.device->QueryLog().empty());
}

TEST(Network, SNMPTextsChangePlacesOnTheWire) {
  LoggedDevice d = StartLoggedIn();
  SnmpRecord r;
  std::memset(&r, 0, sizeof r);
  r.value = 9;
  std::memset(r.reserved, 0xEE, sizeof r.reserved);  // never sent
  std::strcpy(r.text1, "one");
  std::strcpy(r.text2, "A");
  std::strcpy(r.text3, "B");
  std::strcpy(r.text4, "four");
  ASSERT_EQ(dsc_SetSNMP(d, &r), DSC_OK);
  EXPECT_EQ(d.OnlyPayload(), Cat({{9, 0, 0, 0}, Text("one", 40), Text("B", 40), Text("A", 40), Text("four", 40)}));

  SnmpRecord got;
  std::memset(&got, 0xEE, sizeof got);
  ASSERT_EQ(dsc_GetSNMP(d, &got), DSC_OK);
  EXPECT_EQ(std::memcmp(&got, &r, sizeof got), 0);  // reserved bytes not written either
  EXPECT_TRUE(d.LastQueryPayload().empty());

  // Texts that fill their 40 bytes come back whole, with no terminator.
  darvtest::ScriptQuery(*d.device, 40,
                        Cat({{1, 0, 0, 0}, Bytes(40, 'a'), Bytes(40, 'c'), Bytes(40, 'b'), Text("d", 40)}));
  ASSERT_EQ(dsc_GetSNMP(d, &got), DSC_OK);
  EXPECT_EQ(std::string(got.text1, sizeof got.text1), std::string(40, 'a'));
  EXPECT_EQ(std::string(got.text2, sizeof got.text2), std::string(40, 'b'));
  EXPECT_EQ(std::string(got.text3, sizeof got.text3), std::string(40, 'c'));
  EXPECT_EQ(std::string(got.text4), "d");
}

// What a configuration utility does: read, change nothing, write back. The
// device gets exactly the bytes it served, full-width texts and bytes after
// a short text's terminator included.
TEST(Network, SNMPReadThenWriteSendsTheDeviceItsOwnBytes) {
  LoggedDevice d = StartLoggedIn();
  Bytes served = Cat({{7, 0, 0, 0}, Bytes(40, 'w'), Text("short", 40), Bytes(40, 'x'), Text("four", 40)});
  served[44 + 6] = 'J';  // after the terminator of the text at wire offset 44
  served[124 + 39] = 0x7F;
  {
    auto lock = d.device->LockState();
    std::memcpy(d.device->state().network.snmp.data(), served.data(), served.size());
  }
  SnmpRecord r;
  std::memset(&r, 0, sizeof r);
  ASSERT_EQ(dsc_GetSNMP(d, &r), DSC_OK);
  EXPECT_EQ(std::memcmp(r.text1, served.data() + 4, 40), 0);
  EXPECT_EQ(std::memcmp(r.text3, served.data() + 44, 40), 0);
  d.Forget();
  ASSERT_EQ(dsc_SetSNMP(d, &r), DSC_OK);
  EXPECT_EQ(d.OnlyPayload(), served);
  auto lock = d.device->LockState();
  EXPECT_EQ(Bytes(d.device->state().network.snmp.begin(), d.device->state().network.snmp.end()), served);
}

TEST(Network, PhysicalLayerStatus) {
  LoggedDevice d = StartLoggedIn();
  {
    auto lock = d.device->LockState();
    // Bytes 2 and 3 form one little-endian word: 34 12 is read as 0x1234.
    d.device->state().network.phyStatus = {1, 2, 0x34, 0x12, 5, 6, 7, 8};
  }
  PhyStatusRecord r;
  std::memset(&r, 0, sizeof r);
  ASSERT_EQ(dsc_GetPHYStatus(d, 0x1FF, &r), DSC_OK);
  EXPECT_EQ(d.LastQueryPayload(), (Bytes{0xFF}));  // only the lowest byte, unchecked
  EXPECT_EQ(r.byte0, 1);
  EXPECT_EQ(r.byte1, 2);
  EXPECT_EQ(r.word2, 0x1234);
  EXPECT_EQ(r.byte4, 5);
  EXPECT_EQ(r.byte7, 8);
  // Unlike the settings selectors, which refuse -1, this argument has no range check.
  ASSERT_EQ(dsc_GetPHYStatus(d, -1, &r), DSC_OK);
}

// A reply one byte shorter than what a query reads is refused as a whole
// and writes nothing; the full reply is taken.
TEST(Network, ShortRepliesAreRefusedWithoutWriting) {
  LoggedDevice d = StartLoggedIn();
  // Larger than the longest reply read here, 164 bytes, so writes past a result can be seen too.
  std::uint8_t out[256];
  struct Case {
    const char* what;
    // Queries use the same numbers as the matching set commands: 33 here is also the code SetIP
    // sends in the first test.
    int code;
    std::size_t payload;  // bytes read
    std::function<int()> call;
  } cases[] = {
      {"GetIP", 33, 4, [&] { return dsc_GetIP(d, 0, reinterpret_cast<std::uint32_t*>(out)); }},
      {"GetNetmask", 34, 4, [&] { return dsc_GetNetmask(d, 0, reinterpret_cast<std::uint32_t*>(out)); }},
      {"GetGateway", 35, 4, [&] { return dsc_GetGateway(d, 0, reinterpret_cast<std::uint32_t*>(out)); }},
      {"GetIPConfig", 36, 1, [&] { return dsc_GetIPConfig(d, 0, reinterpret_cast<int*>(out)); }},
      {"GetIPLocation", 37, 44, [&] { return dsc_GetIPLocation(d, 0, reinterpret_cast<IpLocationRecord*>(out)); }},
      {"GetDNS", 39, 8,
       [&] {
         return dsc_GetDNS(d, 0, reinterpret_cast<std::uint32_t*>(out), reinterpret_cast<std::uint32_t*>(out + 4));
       }},
      {"GetSNMP", 40, 164, [&] { return dsc_GetSNMP(d, reinterpret_cast<SnmpRecord*>(out)); }},
      {"GetPHYStatus", 42, 8, [&] { return dsc_GetPHYStatus(d, 0, reinterpret_cast<PhyStatusRecord*>(out)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(out, 0x5A, sizeof out);
    // The reply bytes are 1 and the buffer holds 0x5A, so even a partial copy of the short reply
    // would be noticed.
    darvtest::ScriptQuery(*d.device, c.code, Bytes(c.payload - 1, 1));
    EXPECT_EQ(c.call(), DSC_EFAIL);
    for (std::uint8_t b : out) ASSERT_EQ(b, 0x5A);
    // Exactly the length read, which together with the refusal above pins the minimum to the byte.
    darvtest::ScriptQuery(*d.device, c.code, Bytes(c.payload, 1));
    EXPECT_EQ(c.call(), DSC_OK);
  }
}

}  // namespace
