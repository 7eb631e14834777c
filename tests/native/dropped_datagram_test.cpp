// A datagram that poll() reports readable and the kernel then drops when it
// is taken is nothing received, not a socket failure. Linux does that to a
// datagram with a wrong UDP checksum on a non-blocking socket (a blocking
// one has such datagrams dropped by poll() already): the receive says
// EAGAIN.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "query/transport.h"

namespace {

namespace plat = darv::plat;

std::uint16_t Sum(const std::uint8_t* p, std::size_t n, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i + 1 < n; i += 2) sum += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
  if (n % 2 != 0) sum += static_cast<std::uint32_t>(p[n - 1] << 8);
  while (sum > 0xffff) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(sum);
}

// Longer than the 76 bytes whose checksum the kernel checks on arrival:
// longer ones are checked only when they are taken.
constexpr std::size_t kPayload = 200;

// An IPv4 packet from 127.0.0.1:4800 to 127.0.0.1:`port` carrying a
// datagram whose UDP checksum is wrong (and not 0, which means "none").
std::vector<std::uint8_t> BadChecksumPacket(std::uint16_t port) {
  constexpr std::size_t kUdpLength = 8 + kPayload;
  std::vector<std::uint8_t> p(20 + kUdpLength, 0);
  p[0] = 0x45;
  p[2] = static_cast<std::uint8_t>(p.size() >> 8);
  p[3] = static_cast<std::uint8_t>(p.size());
  p[8] = 64;
  p[9] = IPPROTO_UDP;
  const std::uint8_t loopback[4] = {127, 0, 0, 1};
  std::memcpy(&p[12], loopback, 4);
  std::memcpy(&p[16], loopback, 4);
  const std::uint16_t ipSum = static_cast<std::uint16_t>(~Sum(p.data(), 20));
  p[10] = static_cast<std::uint8_t>(ipSum >> 8);
  p[11] = static_cast<std::uint8_t>(ipSum);
  std::uint8_t* udp = &p[20];
  udp[0] = 4800 >> 8;
  udp[1] = 4800 & 0xff;
  udp[2] = static_cast<std::uint8_t>(port >> 8);
  udp[3] = static_cast<std::uint8_t>(port);
  udp[4] = static_cast<std::uint8_t>(kUdpLength >> 8);
  udp[5] = static_cast<std::uint8_t>(kUdpLength);
  udp[8] = 0x82;  // looks like the awaited reply
  // The right checksum over the pseudo-header and the datagram, then spoilt.
  const std::uint8_t pseudo[12] = {127,
                                   0,
                                   0,
                                   1,
                                   127,
                                   0,
                                   0,
                                   1,
                                   0,
                                   IPPROTO_UDP,
                                   static_cast<std::uint8_t>(kUdpLength >> 8),
                                   static_cast<std::uint8_t>(kUdpLength)};
  std::uint16_t right = static_cast<std::uint16_t>(~Sum(udp, kUdpLength, Sum(pseudo, sizeof pseudo)));
  std::uint16_t wrong = static_cast<std::uint16_t>(right ^ 0x0101);
  if (wrong == 0) wrong = 0x0101;
  udp[6] = static_cast<std::uint8_t>(wrong >> 8);
  udp[7] = static_cast<std::uint8_t>(wrong);
  return p;
}

// A socket on 127.0.0.1 (non-blocking) that has been sent one datagram
// with a wrong checksum, and is readable.
class DroppedDatagram : public ::testing::Test {
 protected:
  void SetUp() override {
    raw_ = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    if (raw_ < 0) GTEST_SKIP() << "no raw socket here (needs CAP_NET_RAW in the namespace)";
    socket_ = plat::UdpSocket();
    ASSERT_TRUE(plat::Bind(socket_, htonl(INADDR_LOOPBACK), 0));
    ASSERT_TRUE(plat::SetNonBlocking(socket_, true));
    ASSERT_TRUE(plat::LocalName(socket_, nullptr, &port_));
    std::vector<std::uint8_t> packet = BadChecksumPacket(port_);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(sendto(raw_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(packet.size()));
    int index = -1;
    ASSERT_EQ(plat::WaitReadable(&socket_, 1, 1000, &index), 1);
  }
  void TearDown() override {
    plat::Close(socket_);
    if (raw_ >= 0) close(raw_);
  }
  // A good datagram to the socket afterwards.
  void SendGood() {
    plat::Socket s = plat::UdpSocket();
    const std::uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(plat::SendTo(s, bytes, sizeof bytes, htonl(INADDR_LOOPBACK), port_), 3);
    plat::Close(s);
    int index = -1;
    EXPECT_EQ(plat::WaitReadable(&socket_, 1, 1000, &index), 1);
  }

  int raw_ = -1;
  plat::Socket socket_ = plat::kNoSocket;
  std::uint16_t port_ = 0;
};

TEST_F(DroppedDatagram, TheReceiveTakesNothing) {
  std::uint8_t buffer[512];
  std::size_t length = 99;
  std::uint32_t from = 99;
  std::uint16_t fromPort = 99;
  EXPECT_EQ(plat::RecvFrom(socket_, buffer, sizeof buffer, &length, &from, &fromPort), plat::Recv::kOk);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(fromPort, 0u);
  SendGood();
  EXPECT_EQ(plat::RecvFrom(socket_, buffer, sizeof buffer, &length, &from, &fromPort), plat::Recv::kOk);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(from, htonl(INADDR_LOOPBACK));
}

TEST_F(DroppedDatagram, TheQueryPollReceivesNothingAndNoFailure) {
  darv::QuerySocketSet set;
  set.count = 1;
  set.socket[0] = socket_;
  set.address[0] = htonl(INADDR_LOOPBACK);
  std::uint8_t buffer[64];
  darv::QueryReceived got;
  EXPECT_EQ(darv::QueryPoll(set, buffer, sizeof buffer, &got), 1);
  EXPECT_EQ(got.length, 0u);
  SendGood();
  EXPECT_EQ(darv::QueryPoll(set, buffer, sizeof buffer, &got), 1);
  EXPECT_EQ(got.length, 3u);
}

}  // namespace
