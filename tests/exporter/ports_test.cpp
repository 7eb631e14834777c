// Linux: probes while another program holds some of the 13 local ports a
// query may bind. Every probe still finds its device (the queries at once
// shrink to the ports there are). Windows keeps the socket error apart from
// errno, where the exporter cannot tell this failure from another.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "exporter.h"
#include "model.h"
#include "platform/platform.h"
#include "support/fixture.h"

namespace darvctl::exporter {
namespace {

TEST(PortsTest, ProbesFitThePortsLeft) {
  // Two of the candidates (13316 + 4096 k) held on the wildcard address.
  std::vector<darv::plat::Socket> held;
  for (unsigned port : {13316u, 17412u}) {
    darv::plat::Socket s = darv::plat::UdpSocket();
    ASSERT_TRUE(darv::plat::Bind(s, 0, static_cast<std::uint16_t>(port)));
    held.push_back(s);
  }
  std::vector<std::unique_ptr<darvsim::Device>> devices;
  for (int i = 0; i < 4; ++i) devices.push_back(darvtest::StartDevice(darvtest::NewIdentity()));

  Settings s;
  s.probe = {300, 2};
  Exporter e(s, [&](const std::string& t, Clock::time_point) {
    Resolved r;
    r.ok = true;
    r.record.deviceAddress = r.record.targetAddress =
        devices[static_cast<std::size_t>(std::stoi(t))]->identity().address;
    r.record.flags = DSC_FLAG_DIRECT;
    return r;
  });
  std::atomic<int> up{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 24; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < 5; ++n) {
        if (e.ProbePage(std::to_string((t + n) % 4), 10).body.find("darv_up 1\n") != std::string::npos) ++up;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(up.load(), 24 * 5);
  for (darv::plat::Socket h : held) darv::plat::Close(h);
}

}  // namespace
}  // namespace darvctl::exporter
