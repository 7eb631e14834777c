// The query transport's own operations.
#include <gtest/gtest.h>

#include <cstring>

#include "core/frame.h"
#include "query/transport.h"
#include "support/fixture.h"

namespace {

using darvsim::Behaviour;

// The device pads its reply to 100 bytes while the exchange is offered 10 of a 16-byte buffer. The
// surplus is dropped without an error, the reported length is the 10 bytes kept, and the last 6
// bytes act as a guard.
TEST(QueryTransport, ReplyIsCutToTheCapacity) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Behaviour b;
  b.padTo = 100;
  device->SetQuery(2, b);
  darv::QuerySocketSet set;
  ASSERT_EQ(darv::QueryOpen(set, false), 1);
  DSINFO record = darvtest::RecordFor(id);
  std::uint8_t request[22] = {};
  darv::QueryHeader(request, 2, sizeof request, record);
  std::uint8_t reply[16];
  std::memset(reply, 0xee, sizeof reply);
  darv::LibOptions options;
  options.timeoutMs = 300;
  options.retries = 1;
  std::size_t length = 0;
  EXPECT_EQ(darv::QueryExchange(2, set, id.address, request, sizeof request, reply, 10, options, &length), 1);
  EXPECT_EQ(length, 10u);
  // The reply carries the request's command with the top bit set: 0x80 + 2.
  EXPECT_EQ(reply[0], 0x82);
  for (std::size_t i = 10; i < sizeof reply; ++i) EXPECT_EQ(reply[i], 0xee) << i;  // nothing past the capacity
  darv::QueryClose(set);
  EXPECT_EQ(set.count, 0);
}

// A set that claims one socket but holds kNoSocket must give -12 from polling, waiting and
// sending. A set with no sockets gives the same from sending and from a whole exchange, so a
// caller sees one status for both.
TEST(QueryTransport, MissingSocketIsASocketFailure) {
  darv::QuerySocketSet set;
  set.count = 1;
  set.socket[0] = darv::plat::kNoSocket;
  set.address[0] = 0;
  std::uint8_t buffer[32];
  darv::QueryReceived got;
  darv::LibOptions options;
  options.timeoutMs = 50;
  EXPECT_EQ(darv::QueryPoll(set, buffer, sizeof buffer, &got), -12);
  EXPECT_EQ(darv::QueryWait(set, 2, 0, sizeof buffer, buffer, &got, options), -12);
  EXPECT_EQ(darv::QuerySend(set, darvtest::Ip("127.0.0.9"), 4800, buffer, 8), -12);
  // A fresh set has a count of 0 without any call to QueryOpen.
  darv::QuerySocketSet empty;
  EXPECT_EQ(darv::QuerySend(empty, darvtest::Ip("127.0.0.9"), 4800, buffer, 8), -12);
  EXPECT_EQ(darv::QueryExchange(2, empty, darvtest::Ip("127.0.0.9"), buffer, 8, buffer, 8, options), -12);
}

// Opening per address gives one socket for each row of g_localAddresses, in the same order, so an
// index is valid in both tables.
TEST(QueryTransport, PerAddressSetHasASocketForEveryHostAddress) {
  darv::QuerySocketSet set;
  ASSERT_EQ(darv::QueryOpen(set, true), 1);
  ASSERT_EQ(set.count, darv::g_localAddresses.count);
  std::uint16_t previous = 0;
  for (int i = 0; i < set.count; ++i) {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    ASSERT_TRUE(darv::plat::LocalName(set.socket[i], &address, &port));
    EXPECT_EQ(set.address[i], darv::g_localAddresses.address[i]);
    // Ports are taken in steps of 4096 from 13316, for example 13316, 17412 and 21508.
    EXPECT_EQ((port - 13316) % 4096, 0) << port;
    // Equal ports are allowed, since sockets bound to different addresses can share one.
    EXPECT_GE(port, previous);  // later sockets start from the last port used
    previous = port;
  }
  darv::QueryClose(set);
}

TEST(QueryTransport, BroadcastTargetsAreTheHostSubnetsBroadcasts) {
  using darvtest::Ip;
  // The table is filled by hand, so the outcome does not depend on the addresses of the machine
  // running the test.
  darv::LocalAddressTable host;
  const struct {
    const char* address;
    const char* netmask;
  } rows[] = {
      {"192.0.2.1", "255.255.255.0"},        // a /24
      {"203.0.113.1", "255.255.255.128"},    // a /25
      {"198.51.100.8", "255.255.255.254"},   // a /31: no broadcast address
      {"198.51.100.20", "255.255.255.255"},  // a /32: none either
      {"127.0.0.1", "0.0.0.0"},              // mask not known
  };
  for (const auto& row : rows) {
    host.address[host.count] = Ip(row.address);
    host.netmask[host.count++] = Ip(row.netmask);
  }
  struct Case {
    const char* target;
    bool broadcast;
  } cases[] = {
      {"255.255.255.255", true}, {"192.0.2.255", true},      {"192.0.2.1", false},    {"192.0.2.254", false},
      {"203.0.113.127", true},   {"203.0.113.255", false},   {"198.51.100.9", false}, {"198.51.100.20", false},
      {"198.51.100.255", false}, {"127.255.255.255", false}, {"0.0.0.0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(darv::IsBroadcastTarget(host, Ip(c.target)), c.broadcast) << c.target;
}

TEST(QueryTransport, UnknownCommandSendsNothingAndSucceeds) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  DSINFO record = darvtest::RecordFor(id);
  darv::LibOptions options;
  EXPECT_EQ(darv::QueryDispatch(3, record, 0, 0, options), 1);
  int value = 0;
  EXPECT_EQ(darv::QueryDispatch(0x10002, record, 0, darv::Arg(&value), options), 1);  // compared as 16 bits: 2
  EXPECT_TRUE(device->WaitQueries(1, 500));
  EXPECT_EQ(device->QueryLog().size(), 1u);
}

// The one query call: the header and the payload as sent; a payload past
// the limit is refused before anything is sent.
TEST(QueryTransport, QueryCallSendsTheHeaderAndPayloadAndRefusesALongerOne) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  darv::QuerySocketSet set;
  ASSERT_EQ(darv::QueryOpen(set, false), 1);
  DSINFO record = darvtest::RecordFor(id);
  darv::LibOptions options;
  options.timeoutMs = 300;
  options.retries = 1;
  std::uint8_t payload[darv::kMaxQueryPayload + 1] = {1, 2, 3, 4, 5};
  std::uint8_t reply[64];
  EXPECT_EQ(darv::QueryCall(2, set, id.address, record, payload, reply, options), 0);
  std::size_t length = 0;
  EXPECT_EQ(darv::QueryCall(2, set, id.address, record, {payload, darv::kMaxQueryPayload}, reply, options, &length), 1);
  ASSERT_TRUE(device->WaitQueries(1, 500));
  darv::plat::SleepMs(20);
  const auto log = device->QueryLog();
  ASSERT_EQ(log.size(), 1u);  // the refused call sent nothing
  std::uint8_t expected[darv::kQueryHeaderSize + darv::kMaxQueryPayload];
  darv::QueryHeader(expected, 2, sizeof expected, record);
  std::memcpy(expected + darv::kQueryHeaderSize, payload, darv::kMaxQueryPayload);
  EXPECT_EQ(log[0].bytes, darvsim::Bytes(expected, expected + sizeof expected));
  darv::QueryClose(set);
}

}  // namespace
