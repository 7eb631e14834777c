// The simulator against hand-built datagrams and frames over plain sockets,
// so that the library's tests can trust what it answers.
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fixture.h"
#include "support/md5_vectors.h"

namespace {

namespace plat = darv::plat;
using darvsim::Behaviour;
using darvsim::Bytes;
using darvsim::Identity;
using darvtest::Ip;

// Tests send their UDP requests to this port. Unless a behaviour says otherwise, they also expect
// replies to come from it.
constexpr std::uint16_t kQueryPort = 4800;
constexpr std::uint16_t kConfigPort = 4900;
// How long a test listens before it calls a device silent.
constexpr std::uint32_t kQuietMs = 150;
// An upper limit and not a fixed wait: the receive helpers return as soon as data arrives, so a
// passing test seldom spends it.
constexpr std::uint32_t kReplyMs = 1000;

// Two lower-case digits per byte, high half first, so 0xAB becomes "ab". Comparing such text makes
// a failed byte check readable.
std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Product code, model code and MAC as a request or reply carries them.
Bytes IdentityBytes(const Identity& id) {
  // Layout: product code in bytes 0-3, model code in 4-5, MAC in 6-11. The numbers are copied as
  // they lie in memory, low byte first on a little-endian host, so 0x12345678 goes out as 78 56 34
  // 12.
  Bytes b(12);
  std::memcpy(b.data(), &id.productCode, 4);
  std::memcpy(b.data() + 4, &id.modelCode, 2);
  std::memcpy(b.data() + 6, id.mac, 6);
  return b;
}

Bytes AddressBytes(std::uint32_t address) {
  Bytes b(4);
  std::memcpy(b.data(), &address, 4);
  return b;
}

// High byte first, the order of the length fields, unlike the codes in IdentityBytes: 3000 becomes
// 0x0B, 0xB8. Only the low 16 bits of `v` are kept.
Bytes Be16(std::size_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF)}; }

// A 20-byte query request header plus `payload`.
Bytes Query(std::uint8_t code, const Identity& id, const Bytes& payload = {}) {
  // The length field counts the whole datagram, header included: a 2-byte payload gives 22. Frame
  // counts differently.
  return Concat({{code, 0}, Be16(20 + payload.size()), {0, 0, 0, 0}, IdentityBytes(id), payload});
}

// A search request listing `found`.
Bytes Search(const std::vector<Identity>& found = {}) {
  // An 8-byte header, then 12 bytes for each listed identity, all counted in the length: two
  // entries give 32.
  Bytes b = Concat({{1, 0}, Be16(8 + 12 * found.size()), {0, 0, 0, 0}});
  for (const Identity& id : found) b = Concat({b, IdentityBytes(id)});
  return b;
}

// On the configuration connection the length covers the payload alone, not the 4-byte header:
// Frame(16, {'x', 0}) is 16, 1, 0, 2, 'x', 0.
Bytes Frame(std::uint8_t code, const Bytes& payload = {}) { return Concat({{code, 1}, Be16(payload.size()), payload}); }

// One received datagram with its sender. `from` has the same form as the result of Ip(), so the
// two can be compared directly.
struct Datagram {
  Bytes bytes;
  std::uint32_t from = 0;
  std::uint16_t port = 0;
};

// A client socket on a port of its own. It owns the handle and closes it on destruction, so
// copying is disabled: a copy would close the same handle twice.
class Udp {
 public:
  explicit Udp(std::uint32_t address = Ip("127.0.0.1")) : socket_(plat::UdpSocket()) {
    // Port 0 lets the system pick a free port. LocalName then reads it back, because tests compare
    // it with the logged sender port and pass it to SendDatagram.
    EXPECT_TRUE(plat::Bind(socket_, address, 0));
    EXPECT_TRUE(plat::SetBroadcast(socket_));
    EXPECT_TRUE(plat::LocalName(socket_, nullptr, &port_));
  }
  ~Udp() { plat::Close(socket_); }
  Udp(const Udp&) = delete;
  Udp& operator=(const Udp&) = delete;

  std::uint16_t port() const { return port_; }

  void Send(std::uint32_t to, const Bytes& bytes) {
    // A failed ASSERT leaves only this helper. The calling test is marked as failed but runs on.
    ASSERT_EQ(plat::SendTo(socket_, bytes.data(), bytes.size(), to, kQueryPort), static_cast<int>(bytes.size()));
  }

  // The next datagram within `ms`.
  std::optional<Datagram> Receive(std::uint32_t ms = kReplyMs) {
    std::uint32_t start = plat::TickMs();
    for (;;) {
      // Unsigned subtraction gives the right elapsed time even when the tick counter wraps past
      // zero between the two readings.
      std::uint32_t spent = plat::TickMs() - start;
      if (spent >= ms) return std::nullopt;
      int index = 0;
      int ready = plat::WaitReadable(&socket_, 1, ms - spent, &index);
      if (ready < 0) return std::nullopt;
      // A wait that ends with nothing to read goes round again. The check at the top of the loop
      // decides whether time is really up.
      if (ready == 0) continue;
      Datagram d;
      // Large enough for the 3000-byte padded reply. The buffer is cut to the received length
      // below, so tests can compare whole vectors.
      d.bytes.resize(8192);
      std::size_t length = 0;
      if (plat::RecvFrom(socket_, d.bytes.data(), d.bytes.size(), &length, &d.from, &d.port) != plat::Recv::kOk) {
        return std::nullopt;
      }
      d.bytes.resize(length);
      return d;
    }
  }

 private:
  plat::Socket socket_;
  std::uint16_t port_ = 0;
};

// A client connection to a device's configuration port. The connect must be done by the time the
// constructor returns, so start the device first. Like Udp, it owns its socket and cannot be
// copied.
class Tcp {
 public:
  explicit Tcp(std::uint32_t address) : socket_(plat::TcpSocket()) {
    EXPECT_EQ(plat::ConnectStart(socket_, address, kConfigPort), plat::Connect::kDone);
  }
  ~Tcp() { Close(); }
  Tcp(const Tcp&) = delete;
  Tcp& operator=(const Tcp&) = delete;

  void Close() {
    plat::Close(socket_);
    // Tests may close early, and the destructor calls Close again. Forgetting the handle keeps
    // that second call from closing the same one, which the system may have given out anew by
    // then.
    socket_ = plat::kNoSocket;
  }

  void Send(const Bytes& bytes) {
    ASSERT_EQ(plat::Send(socket_, bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
  }

  // One receive within `ms`: what it returned, empty on time-out; *closed
  // when the device closed the connection.
  Bytes ReceiveOnce(std::uint32_t ms, bool* closed = nullptr) {
    // Cleared first, so that an empty result with false means time-out and an empty result with
    // true means the connection ended.
    if (closed) *closed = false;
    int index = 0;
    if (plat::WaitReadable(&socket_, 1, ms, &index) != 1) return {};
    Bytes b(8192);
    int n = plat::Receive(socket_, b.data(), b.size());
    // Zero is an orderly close by the peer, a negative value an error. Both are reported as
    // closed.
    if (n <= 0) {
      if (closed) *closed = true;
      return {};
    }
    b.resize(static_cast<std::size_t>(n));
    return b;
  }

  // `n` bytes within `ms`, whatever number of pieces they come in.
  Bytes Read(std::size_t n, std::uint32_t ms = kReplyMs) {
    Bytes all;
    std::uint32_t start = plat::TickMs();
    while (all.size() < n) {
      std::uint32_t spent = plat::TickMs() - start;
      if (spent >= ms) break;
      // Each piece gets only what is left of the time, so `ms` limits the whole read. A piece may
      // carry more than was asked for, and the result is then longer than `n`; exact comparisons
      // therefore also catch surplus bytes that came along.
      Bytes piece = ReceiveOnce(ms - spent);
      if (piece.empty()) break;
      all = Concat({all, piece});
    }
    return all;
  }

  // Command 0; the challenge.
  Bytes Challenge() {
    Send(Frame(0));
    Bytes reply = Read(8);
    EXPECT_EQ(reply.size(), 8u);
    // Four zero bytes stand in for a missing challenge. The failure is already recorded, and the
    // caller can go on without reading past the end of a short reply.
    if (reply.size() != 8) return Bytes(4, 0);
    // The reply header: command 0, status 1, payload length 4. The challenge is the four bytes
    // after it.
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{0, 1, 0, 4}));
    return Bytes(reply.begin() + 4, reply.end());
  }

 private:
  plat::Socket socket_;
};

// MD5 over the password characters followed directly by the challenge, with no terminator or
// length between. For an empty password it covers the challenge alone.
Bytes Digest(const std::string& password, const Bytes& challenge) {
  Bytes text = Concat({Bytes(password.begin(), password.end()), challenge});
  Bytes digest(16);
  darvsim::Md5(text.data(), text.size(), digest.data());
  return digest;
}

// The password itself, filled with zeros to the 16 bytes a digest takes: "secret" is 6 characters
// and 10 zeros. Anything beyond 16 characters would be cut off.
Bytes Plain(const std::string& password) {
  Bytes b(password.begin(), password.end());
  b.resize(16, 0);
  return b;
}

// Starts and cleans up the platform layer around each test. Sockets and devices held as locals of
// a test body are destroyed before TearDown runs, so they never outlive the layer.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plat::Startup()); }
  void TearDown() override { plat::Cleanup(); }

  // Logs in on `c` with the digest form.
  static void Login(Tcp& c, const std::string& password) {
    // The digest must use the challenge of this same connection, since another connection gets a
    // different one.
    Bytes challenge = c.Challenge();
    c.Send(Frame(1, Digest(password, challenge)));
    ASSERT_EQ(c.Read(4), (Bytes{1, 1, 0, 0}));
  }
};

// The query tests run on both query paths: the one the platform takes
// (UDP sockets natively, the raw socket under wine) and the raw one.
class QueryPathTest : public SimTest, public ::testing::WithParamInterface<int> {
 protected:
  // Devices in the query tests need these options. One started with default options would ignore
  // the parameter and run the same path twice.
  static darvsim::Options Path() {
    darvsim::Options options;
    options.rawQuery = GetParam();
    return options;
  }
};

// -1 leaves the choice of path to the simulator and 1 forces the raw one. The lambda puts "Own" or
// "Raw" in the test name instead of an index.
INSTANTIATE_TEST_SUITE_P(Paths, QueryPathTest, ::testing::Values(-1, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param < 0 ? "Own" : "Raw"; });

// Digest calls the same darvsim::Md5, so the login tests alone could not tell a wrong hash from a
// right one. These published vectors tie it to real MD5.
TEST(Md5, Rfc1321TestSuite) {
  for (const auto& c : darvtest::kMd5Vectors) {
    std::uint8_t digest[16];
    darvsim::Md5(reinterpret_cast<const std::uint8_t*>(c.text), std::strlen(c.text), digest);
    EXPECT_EQ(Hex(digest, 16), c.digest) << '"' << c.text << '"';
  }
}

// A result of 0 marks text that is not an address. The bad list has empty text, too few and too
// many parts, a value over 255, trailing text, an empty part and parts of four digits.
TEST(Ip, ParsesOnlyDottedQuads) {
  EXPECT_EQ(AddressBytes(darvsim::Ip("127.0.1.250")), (Bytes{127, 0, 1, 250}));
  EXPECT_EQ(darvsim::IpText(darvsim::Ip("198.51.100.40")), "198.51.100.40");
  for (const char* bad :
       {"", "192.0.2", "192.0.2.1.5", "256.0.2.1", "192.0.2.1x", "192..2.1", "0192.0.2.1", "192.0.2.1000"}) {
    EXPECT_EQ(darvsim::Ip(bad), 0u) << bad;
  }
}

TEST_P(QueryPathTest, SearchReplyCarriesIdentityAndAddress) {
  Identity id = darvtest::NewIdentity(0x12345678, 0xABCD);
  auto device = darvtest::StartDevice(id, Path());
  Udp client;
  client.Send(id.address, Search());
  auto reply = client.Receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->from, id.address);
  EXPECT_EQ(reply->port, kQueryPort);
  // The expected 24 bytes are an 8-byte header, the 12-byte identity and the 4-byte address. The
  // reply code is the request code with the top bit set: 1 becomes 0x81.
  EXPECT_EQ(Hex(reply->bytes.data(), reply->bytes.size()),
            Hex(Concat({{0x81, 0, 0, 24, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB},
                        Bytes(id.mac, id.mac + 6),
                        AddressBytes(id.address)})
                    .data(),
                24));

  auto log = device->QueryLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].bytes, Search());
  EXPECT_EQ(log[0].fromAddress, Ip("127.0.0.1"));
  EXPECT_EQ(log[0].fromPort, client.port());
  EXPECT_FALSE(log[0].broadcast);
}

TEST_P(QueryPathTest, SearchAnswersOnlyWhenNotListed) {
  Identity id = darvtest::NewIdentity();
  Identity other = darvtest::NewIdentity();
  Identity sameButModel = id;
  // Flipping one bit guarantees a different model under the same MAC, which shows that a listing
  // has to match on more than the MAC.
  sameButModel.modelCode ^= 1;
  auto device = darvtest::StartDevice(id, Path());
  // The full request is 32 bytes. With the last one gone, the length field still says 32, but only
  // `other` is a complete entry, so the device must answer.
  Bytes cutShort = Search({other, id});
  cutShort.pop_back();  // the last entry is incomplete, so not a listing

  const struct {
    const char* name;
    Bytes request;
    bool answers;
  } cases[] = {
      {"nobody listed", Search(), true},
      {"another device listed", Search({other}), true},
      {"same MAC, other model", Search({sameButModel}), true},
      {"listed alone", Search({id}), false},
      {"listed second", Search({other, id}), false},
      {"incomplete entry", cutShort, true},
  };
  Udp client;
  for (const auto& c : cases) {
    client.Send(id.address, c.request);
    // Silence can only be shown by waiting, so the silent cases use the short time and the others
    // return on arrival.
    auto reply = client.Receive(c.answers ? kReplyMs : kQuietMs);
    EXPECT_EQ(reply.has_value(), c.answers) << c.name;
  }
  EXPECT_EQ(device->QueryLog().size(), std::size(cases));  // silent or not, every request is logged
}

TEST_P(QueryPathTest, BroadcastReachesEveryDeviceThatTakesPart) {
  Identity a = darvtest::NewIdentity(), b = darvtest::NewIdentity(), quiet = darvtest::NewIdentity();
  darvsim::Options noBroadcast = Path();
  // This device should neither answer the broadcast nor log it, as the last check of the test
  // shows.
  noBroadcast.answerBroadcast = false;
  auto da = darvtest::StartDevice(a, Path());
  auto db = darvtest::StartDevice(b, Path());
  auto dq = darvtest::StartDevice(quiet, noBroadcast);

  Udp client;
  client.Send(Ip("255.255.255.255"), Search());
  // A set, because the two devices may answer in either order.
  std::set<std::uint32_t> senders;
  for (int i = 0; i < 3; ++i) {
    // The first two rounds wait for expected replies. The third listens briefly to show that no
    // further one comes.
    auto reply = client.Receive(i < 2 ? kReplyMs : kQuietMs);
    if (!reply) break;
    EXPECT_EQ(reply->bytes.size(), 24u);
    senders.insert(reply->from);
  }
  EXPECT_EQ(senders, (std::set<std::uint32_t>{a.address, b.address}));
  ASSERT_EQ(da->QueryLog().size(), 1u);
  EXPECT_TRUE(da->QueryLog()[0].broadcast);
  EXPECT_TRUE(dq->QueryLog().empty());
}

TEST_P(QueryPathTest, UnicastReachesOnlyItsDevice) {
  Identity a = darvtest::NewIdentity(), b = darvtest::NewIdentity();
  auto da = darvtest::StartDevice(a, Path());
  auto db = darvtest::StartDevice(b, Path());
  Udp client;
  client.Send(a.address, Search());
  auto reply = client.Receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->from, a.address);
  EXPECT_FALSE(client.Receive(kQuietMs));
  EXPECT_TRUE(db->QueryLog().empty());
  // An absent device's address reaches nobody.
  client.Send(darvtest::NextDeviceAddress(), Search());
  EXPECT_FALSE(client.Receive(kQuietMs));
  // The one logged request is the first. The send to the absent address must not show up in either
  // log.
  EXPECT_EQ(da->QueryLog().size() + db->QueryLog().size(), 1u);
}

TEST_P(QueryPathTest, OtherCommandsAnswerWithTheHeader) {
  Identity id = darvtest::NewIdentity(0x00011234, 0x0102);
  auto device = darvtest::StartDevice(id, Path());
  Udp client;
  // The replies carry 0x82, 0x83 and 0xF8, each the code with its top bit set. The 2-byte payload
  // is not echoed, so the length stays 20.
  for (std::uint8_t code : {2, 3, 120}) {  // locate and two codes no device knows
    client.Send(id.address, Query(code, id, {0x34, 0x12}));
    auto reply = client.Receive();
    ASSERT_TRUE(reply) << int(code);
    EXPECT_EQ(reply->bytes, Concat({{static_cast<std::uint8_t>(code | 0x80), 0, 0, 20, 0, 0, 0, 0}, IdentityBytes(id)}))
        << int(code);
  }
}

TEST_P(QueryPathTest, MalformedRequestsAreLoggedNotAnswered) {
  Identity id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, Path());
  Bytes shortLocate = Query(2, id);
  shortLocate.resize(19);
  Bytes reply = Query(0x82, id);
  Udp client;
  // Three ways to be malformed: one byte short of the 20-byte header, a code with the reply bit
  // already set, and fewer than the 8 bytes a search needs.
  for (const Bytes& request : {shortLocate, reply, Bytes{1, 0, 0, 8}}) {
    client.Send(id.address, request);
    EXPECT_FALSE(client.Receive(kQuietMs)) << Hex(request.data(), request.size());
  }
  EXPECT_EQ(device->QueryLog().size(), 3u);
}

// Each case changes one aspect of the default reply to command 2 and compares the complete
// datagram, so an unwanted change elsewhere shows too.
TEST_P(QueryPathTest, QueryReplyMutations) {
  Identity id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, Path());
  Bytes normal = Concat({{0x82, 0, 0, 20, 0, 0, 0, 0}, IdentityBytes(id)});
  auto with = [&](auto change) {
    Bytes b = normal;
    change(b);
    return b;
  };
  Bytes padded = normal;
  padded.resize(3000, 0);
  // Padding also updates the length field: 3000 is 0x0BB8, sent as 0x0B, 0xB8.
  padded[2] = 3000 >> 8;
  padded[3] = 3000 & 0xFF;

  Behaviour status, command, sequence, length, pad, raw;
  status.status = 1;
  command.commandByte = 2;
  // Leaves low byte first, as 1, 2, 3, 4, while the length field beside it is high byte first.
  sequence.sequence = 0x04030201;
  // Only the field says 7; the datagram still has its 20 bytes.
  length.lengthField = 7;
  pad.padTo = 3000;
  raw.action = darvsim::Action::kRaw;
  raw.raw = {0x82, 0, 0, 3};
  const struct {
    const char* name;
    Behaviour behaviour;
    Bytes expected;
  } cases[] = {
      {"status", status, with([](Bytes& b) { b[1] = 1; })},
      {"command byte", command, with([](Bytes& b) { b[0] = 2; })},
      {"sequence", sequence, with([](Bytes& b) { b[4] = 1, b[5] = 2, b[6] = 3, b[7] = 4; })},
      {"length field", length, with([](Bytes& b) { b[2] = 0, b[3] = 7; })},
      {"padded to 3000 in one datagram", pad, padded},
      {"raw", raw, raw.raw},
  };
  Udp client;
  for (const auto& c : cases) {
    // Setting a behaviour replaces the one before it for that command. The cases do not add up:
    // the command byte case expects status 0 again.
    device->SetQuery(2, c.behaviour);
    client.Send(id.address, Query(2, id, {0, 0}));
    auto reply = client.Receive();
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->bytes, c.expected) << c.name;
  }
  // The last behaviour has no limit on its uses, so without the reset the raw bytes would come
  // back here as well.
  device->ResetBehaviour();
  client.Send(id.address, Query(2, id, {0, 0}));
  auto reply = client.Receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, normal);
}

TEST_P(QueryPathTest, TimesCountsRequestsBeforeTheDefaultReturns) {
  Identity id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, Path());
  Behaviour silent, status;
  silent.action = darvsim::Action::kSilent;
  // Requests 1 and 2 stay unanswered, and the third gets the default reply.
  silent.times = 2;
  status.status = 5;
  status.times = 1;
  // Commands 2 and 16 keep separate behaviours and counts, so using up one leaves the other
  // untouched.
  device->SetQuery(2, silent);
  device->SetQuery(16, status);
  Udp client;
  for (int i = 0; i < 2; ++i) {
    client.Send(id.address, Query(2, id));
    EXPECT_FALSE(client.Receive(kQuietMs)) << "request " << i;
  }
  client.Send(id.address, Query(2, id));
  EXPECT_TRUE(client.Receive());

  // The one altered reply carries status 5; the two after it are back to 0.
  for (std::uint8_t expected : {5, 0, 0}) {
    client.Send(id.address, Query(16, id));
    auto reply = client.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes[1], expected);
  }
}

TEST_P(QueryPathTest, DatagramsBeforeTheReplyAndReplyFromElsewhere) {
  Identity id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, Path());
  // An address on which no device is started, so whatever comes from it was sent by this device.
  std::uint32_t elsewhere = darvtest::NextDeviceAddress();
  Behaviour b;
  // Sent ahead of the real reply, in this order and exactly as given. replyFrom applies to them as
  // well as to the reply.
  b.before = {{0x02, 0}, {0x82, 1}};
  b.replyFrom = elsewhere;
  device->SetQuery(2, b);
  Udp client;
  client.Send(id.address, Query(2, id));
  for (const Bytes& expected : {Bytes{0x02, 0}, Bytes{0x82, 1}}) {
    auto d = client.Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes, expected);
    EXPECT_EQ(d->from, elsewhere);
  }
  auto reply = client.Receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes.size(), 20u);
  EXPECT_EQ(reply->bytes[0], 0x82);
  EXPECT_EQ(reply->from, elsewhere);
  // The other address comes with another source port, so a client that checks either one can
  // notice the difference.
  EXPECT_NE(reply->port, kQueryPort);
}

TEST_P(QueryPathTest, RepliesWaitForDelayAndTurnaround) {
  Identity id = darvtest::NewIdentity();
  darvsim::Options slow = Path();
  // 120000 microseconds are the same 120 ms the other device gets from delayMs, so one lower limit
  // serves both.
  slow.turnaroundUs = 120000;
  auto device = darvtest::StartDevice(id, Path());
  auto slowDevice = darvtest::StartDevice(darvtest::NewIdentity(), slow);
  Behaviour delayed;
  delayed.delayMs = 120;
  device->SetQuery(2, delayed);
  Udp client;
  for (std::uint32_t address : {id.address, slowDevice->identity().address}) {
    std::uint32_t start = plat::TickMs();
    // Both devices are sent the first one's identity, and the slow one is still expected to
    // answer.
    client.Send(address, Query(2, id));
    EXPECT_TRUE(client.Receive());
    // 10 ms below the configured wait, to allow for a coarse tick counter.
    EXPECT_GE(plat::TickMs() - start, 110u) << darvsim::IpText(address);
  }
}

TEST_P(QueryPathTest, SendDatagramLeavesFromTheQueryPort) {
  Identity id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, Path());
  Udp client;
  // The client has sent nothing yet, so the device has no request to answer and must be told the
  // port.
  ASSERT_TRUE(device->SendDatagram(Ip("127.0.0.1"), client.port(), {'K', 'I', 'V', 'O'}));
  auto d = client.Receive();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bytes, (Bytes{'K', 'I', 'V', 'O'}));
  EXPECT_EQ(d->from, id.address);
  EXPECT_EQ(d->port, kQueryPort);
}

// With plainForm -1 the product code decides the form: 0x80004000 and 0x800040A5 take the plain
// password, 0x80014000 and 0x00011234 the digest. 1 and 0 force plain and digest whatever the
// code. The right password in the wrong form is refused like a wrong one, with status 2.
TEST_F(SimTest, LoginCredentialForms) {
  const struct {
    const char* name;
    std::uint32_t productCode;
    int plainForm;
    std::string password;  // the device's
    std::string tried;
    bool plain;  // the form the client sends
    std::uint8_t status;
  } cases[] = {
      {"digest", 0x00011234, -1, "secret", "secret", false, 1},
      {"empty password digest", 0x00011234, -1, "", "", false, 1},
      {"15 characters", 0x00011234, -1, "abcdefghijklmno", "abcdefghijklmno", false, 1},
      {"wrong password", 0x00011234, -1, "secret", "secreT", false, 2},
      {"plain to a digest device", 0x00011234, -1, "secret", "secret", true, 2},
      {"plain device", 0x800040A5, -1, "secret", "secret", true, 1},
      {"empty password plain", 0x80004000, -1, "", "", true, 1},
      {"digest to a plain device", 0x800040A5, -1, "secret", "secret", false, 2},
      {"higher bit differs: digest", 0x80014000, -1, "secret", "secret", false, 1},
      {"forced plain", 0x00011234, 1, "secret", "secret", true, 1},
      {"forced digest", 0x80004000, 0, "secret", "secret", false, 1},
  };
  for (const auto& c : cases) {
    darvsim::Options options;
    options.password = c.password;
    options.plainForm = c.plainForm;
    auto device = darvtest::StartDevice(darvtest::NewIdentity(c.productCode), options);
    Tcp client(device->identity().address);
    // Requested for the plain form too, though only Digest uses it.
    Bytes challenge = client.Challenge();
    client.Send(Frame(1, c.plain ? Plain(c.tried) : Digest(c.tried, challenge)));
    EXPECT_EQ(client.Read(4), (Bytes{1, c.status, 0, 0})) << c.name;
    EXPECT_EQ(device->LoggedIn(), c.status == 1) << c.name;
  }
}

TEST_F(SimTest, RejectStatusAndPasswordChange) {
  darvsim::Options options;
  options.password = "old";
  // Takes the place of the usual status 2 in a refused login.
  options.rejectStatus = 7;
  auto device = darvtest::StartDevice(darvtest::NewIdentity(), options);
  {
    Tcp client(device->identity().address);
    Bytes challenge = client.Challenge();
    client.Send(Frame(1, Digest("new", challenge)));
    EXPECT_EQ(client.Read(4), (Bytes{1, 7, 0, 0}));
  }
  // Takes effect on the running device: the next login needs the new password without a restart.
  device->SetPassword("new");
  Tcp client(device->identity().address);
  Login(client, "new");
  EXPECT_TRUE(device->LoggedIn());
}

TEST_F(SimTest, ChallengeIsFreshPerConnection) {
  auto device = darvtest::StartDevice(darvtest::NewIdentity());
  // Both connections are open at once, which shows that the challenge belongs to the connection
  // and not to the device.
  Tcp first(device->identity().address), second(device->identity().address);
  Bytes a = first.Challenge();
  EXPECT_EQ(first.Challenge(), a);  // the same within one connection
  EXPECT_NE(second.Challenge(), a);
}

TEST_F(SimTest, CommandsNeedTheLogin) {
  auto device = darvtest::StartDevice(darvtest::NewIdentity());
  Tcp client(device->identity().address);
  client.Send(Frame(16, {'x', 0}));
  // Status 3 answers a command sent before the login. The connection stays usable, as the login
  // further down needs it.
  EXPECT_EQ(client.Read(4), (Bytes{16, 3, 0, 0}));
  client.Send(Frame(2, {2, 0}));
  EXPECT_EQ(client.Read(4), (Bytes{2, 3, 0, 0}));
  // A refused restart must not be recorded as done.
  EXPECT_TRUE(device->RestartModes().empty());

  Login(client, "");
  for (std::uint8_t mode : {2, 0}) {
    client.Send(Frame(2, {mode, 0}));
    EXPECT_EQ(client.Read(4), (Bytes{2, 1, 0, 0}));
  }
  client.Send(Frame(16, {'x', 0}));
  EXPECT_EQ(client.Read(4), (Bytes{16, 1, 0, 0}));
  EXPECT_EQ(device->RestartModes(), (std::vector<int>{2, 0}));
  // Neither restart command ended the connection; the name command after them was answered on it.
  EXPECT_EQ(device->ConnectionsClosed(), 0);
}

TEST_F(SimTest, FramesAreTakenWholeHoweverTheyArrive) {
  auto device = darvtest::StartDevice(darvtest::NewIdentity());
  Tcp client(device->identity().address);
  Login(client, "");
  // Drops the challenge and login frames from the log, leaving just the three sent below.
  // Connection numbering is not reset by it.
  device->ClearLogs();
  Bytes name = Frame(16, {'a', 'b', 'c', 0});
  // The frame is 8 bytes, sent as 2, 4 and 2. The middle piece holds the end of the header and the
  // start of the payload. The pauses keep the pieces from arriving as one.
  client.Send(Bytes(name.begin(), name.begin() + 2));  // header cut in two
  plat::SleepMs(30);
  client.Send(Bytes(name.begin() + 2, name.begin() + 6));  // payload cut in two
  plat::SleepMs(30);
  client.Send(Bytes(name.begin() + 6, name.end()));
  EXPECT_EQ(client.Read(4), (Bytes{16, 1, 0, 0}));
  client.Send(Concat({Frame(2, {2, 0}), Frame(0)}));  // two in one write
  // 4 bytes answer the restart and 8 the challenge, in the order of the requests.
  Bytes replies = client.Read(12);
  ASSERT_EQ(replies.size(), 12u);
  EXPECT_EQ(Bytes(replies.begin(), replies.begin() + 8), (Bytes{2, 1, 0, 0, 0, 1, 0, 4}));

  auto log = device->ConfigLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].bytes, name);
  EXPECT_EQ(log[1].bytes, Frame(2, {2, 0}));
  EXPECT_EQ(log[2].bytes, Frame(0));
  for (const auto& r : log) EXPECT_EQ(r.connection, 1);
}

TEST_F(SimTest, SplitReplyComesInTwoPieces) {
  auto device = darvtest::StartDevice(darvtest::NewIdentity());
  Behaviour split;
  // Cuts the 8-byte challenge reply into 3 and 5 bytes, in the middle of the length field. The
  // second piece therefore begins with 4, the low byte of the length.
  split.splitAt = 3;
  split.splitGapMs = 150;
  device->SetConfig(0, split);
  Tcp client(device->identity().address);
  client.Send(Frame(0));
  std::uint32_t start = plat::TickMs();
  Bytes first = client.ReceiveOnce(kReplyMs);
  EXPECT_EQ(first, (Bytes{0, 1, 0}));
  Bytes rest = client.Read(5);
  // 20 ms below the configured gap, as timers are not exact and the clock starts only after the
  // request is sent.
  EXPECT_GE(plat::TickMs() - start, 130u);
  ASSERT_EQ(rest.size(), 5u);
  EXPECT_EQ(rest[0], 4);
}

TEST_F(SimTest, ConfigReplyMutations) {
  auto device = darvtest::StartDevice(darvtest::NewIdentity());
  Behaviour status, command, length, pad, raw, silent;
  status.status = 251;
  command.commandByte = 9;
  length.lengthField = 2;
  // Padding to 10 bytes makes the length field 6, since it leaves out the 4-byte header. A set
  // lengthField, in contrast, changes the field and not the size.
  pad.padTo = 10;
  raw.action = darvsim::Action::kRaw;
  raw.raw = {0, 1, 0, 0, 0xEE};
  silent.action = darvsim::Action::kSilent;
  // Good for one request only. This case has to stay last in the table, because the check after
  // the loop relies on its being used up.
  silent.times = 1;
  const struct {
    const char* name;
    Behaviour behaviour;
    Bytes begins;      // the reply's first bytes
    std::size_t size;  // and its length (the challenge is random)
  } cases[] = {
      {"status", status, {0, 251, 0, 4}, 8},
      {"command byte", command, {9, 1, 0, 4}, 8},
      {"length field", length, {0, 1, 0, 2}, 8},
      {"padded, length follows", pad, {0, 1, 0, 6}, 10},
      {"raw", raw, raw.raw, 5},
      {"silent once", silent, {}, 0},
  };
  Tcp client(device->identity().address);
  for (const auto& c : cases) {
    device->SetConfig(0, c.behaviour);
    client.Send(Frame(0));
    // Read(0) would return at once without listening, so silence is tested with a single timed
    // receive.
    Bytes reply = c.size == 0 ? client.ReceiveOnce(kQuietMs) : client.Read(c.size);
    ASSERT_EQ(reply.size(), c.size) << c.name;
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(c.begins.size())), c.begins) << c.name;
  }
  // The silence was used up: the default is back, and after a reset too.
  client.Send(Frame(0));
  Bytes normal = client.Read(8);
  ASSERT_EQ(normal.size(), 8u);
  EXPECT_EQ(Bytes(normal.begin(), normal.begin() + 4), (Bytes{0, 1, 0, 4}));
  device->SetConfig(0, status);
  // Cancels a behaviour that was set but not yet used: the status below is 1, not 251.
  device->ResetBehaviour();
  client.Send(Frame(0));
  Bytes reset = client.Read(8);
  ASSERT_EQ(reset.size(), 8u);
  EXPECT_EQ(reset[1], 1);
}

TEST_F(SimTest, CloseBehaviourEndsTheConnection) {
  auto device = darvtest::StartDevice(darvtest::NewIdentity());
  Behaviour close;
  close.action = darvsim::Action::kClose;
  device->SetConfig(0, close);
  Tcp client(device->identity().address);
  client.Send(Frame(0));
  bool closed = false;
  // An empty result alone could also be a time-out; the `closed` flag tells the two apart.
  EXPECT_EQ(client.ReceiveOnce(kReplyMs, &closed), Bytes{});
  EXPECT_TRUE(closed);
  EXPECT_EQ(device->ConnectionsClosed(), 0);  // the device closed it, not the client
  EXPECT_EQ(device->ConfigLog().size(), 1u);
}

TEST_F(SimTest, CountsConnectionsAndClientCloses) {
  auto device = darvtest::StartDevice(darvtest::NewIdentity());
  Tcp first(device->identity().address), second(device->identity().address);
  // Each exchange is finished before the next begins. That fixes the order of the log and makes
  // sure the device has taken both connections before they are counted.
  first.Send(Frame(0));
  EXPECT_EQ(first.Read(8).size(), 8u);
  second.Send(Frame(0));
  EXPECT_EQ(second.Read(8).size(), 8u);
  EXPECT_EQ(device->ConnectionsOpened(), 2);
  auto log = device->ConfigLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].connection, 1);
  EXPECT_EQ(log[1].connection, 2);

  first.Close();
  // The first argument is the total number of client closes to wait for. One has happened, so
  // waiting for two must time out until the second client closes.
  EXPECT_TRUE(device->WaitClosed(1, kReplyMs));
  EXPECT_FALSE(device->WaitClosed(2, kQuietMs));
  second.Close();
  EXPECT_TRUE(device->WaitClosed(2, kReplyMs));
}

TEST_F(SimTest, RecordsEveryConnectionsLoginInOrder) {
  // Two logins in quick succession each leave their own event, and a
  // refused one none, whatever the moment the record is read.
  darvsim::Options options;
  options.password = "pw";
  options.recordConnections = true;
  auto device = darvtest::StartDevice(darvtest::NewIdentity(), options);
  {
    Tcp client(device->identity().address);
    Login(client, "pw");
  }
  ASSERT_TRUE(device->WaitClosed(1, kReplyMs));
  {
    Tcp client(device->identity().address);
    Bytes challenge = client.Challenge();
    client.Send(Frame(1, Digest("wrong", challenge)));
    EXPECT_EQ(client.Read(4).size(), 4u);
  }
  ASSERT_TRUE(device->WaitClosed(2, kReplyMs));
  {
    Tcp client(device->identity().address);
    Login(client, "pw");
  }
  ASSERT_TRUE(device->WaitClosed(3, kReplyMs));
  std::vector<std::pair<int, int>> seen;
  for (const darvsim::ConnectionEvent& e : device->TakeConnectionEvents()) seen.emplace_back(e.kind, e.n);
  using E = darvsim::ConnectionEvent;
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{E::kOpened, 1},
                                                    {E::kLogin, 1},
                                                    {E::kClosed, 1},
                                                    {E::kOpened, 2},
                                                    {E::kClosed, 2},
                                                    {E::kOpened, 3},
                                                    {E::kLogin, 3},
                                                    {E::kClosed, 3}}));
  EXPECT_TRUE(device->TakeConnectionEvents().empty());
}

TEST_P(QueryPathTest, StopIsPromptAndFreesTheAddress) {
  Identity id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, Path());
  Behaviour slow;
  // Far longer than the 500 ms allowed below, so Stop can pass only by cutting the waits short.
  slow.delayMs = 10000;
  device->SetQuery(2, slow);
  device->SetConfig(0, slow);
  Udp client;
  client.Send(id.address, Query(2, id));
  Tcp connection(id.address);
  connection.Send(Frame(0));
  // Both requests must have reached the device before Stop is called, or there would be no pending
  // replies for it to interrupt.
  ASSERT_TRUE(device->WaitQueries(1, kReplyMs));
  ASSERT_TRUE(device->WaitConfigs(1, kReplyMs));

  std::uint32_t start = plat::TickMs();
  device->Stop();
  EXPECT_LT(plat::TickMs() - start, 500u);
  // The delayed reply is dropped, not sent on the way out.
  EXPECT_FALSE(client.Receive(kQuietMs));

  // Starts on the same identity while the stopped object still exists, so Stop itself must have
  // released the address, not the destructor.
  darvsim::Device again(id, Path());
  EXPECT_TRUE(again.Start()) << again.Error();
  client.Send(id.address, Search());
  EXPECT_TRUE(client.Receive());
}

TEST_F(SimTest, StartFailsOnATakenAddress) {
  Identity id = darvtest::NewIdentity();
  // Has to stay alive to the end of the test, as it holds the address that the twin asks for.
  auto device = darvtest::StartDevice(id);
  darvsim::Device twin(id);
  EXPECT_FALSE(twin.Start());
  // The error text must name the address, so that a failed start shows which one was taken.
  EXPECT_NE(twin.Error().find(darvsim::IpText(id.address)), std::string::npos) << twin.Error();
}

}  // namespace
