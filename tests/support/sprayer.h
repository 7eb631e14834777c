// A host on the segment that poses as another device: it answers every
// search with a reply naming that device and, unless told otherwise, sends
// such replies to every port a query may bind on 127.0.0.1, as fast as it
// can, from its own address; it counts the logins it is offered.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/platform.h"
#include "sim/sim.h"
#include "support/fixture.h"

namespace darvtest {

// A host that was not asked sends search replies naming the device (its
// Ethernet address, its product and model) to every candidate port, as fast
// as it can, from its own address; they claim the device's address or its
// own. It listens for logins as a device would.
class Sprayer {
 public:
  // Without `flood` it only answers what it receives (a broadcast search).
  Sprayer(const darvsim::Identity& victim, bool claimOwnAddress, bool flood = true) {
    own_ = NewIdentity();
    own_.mac[5] ^= 0x5A;
    device_ = StartDevice(own_);
    const std::uint32_t claimedAddress = claimOwnAddress ? own_.address : victim.address;
    darvsim::Bytes reply(24, 0);
    reply[0] = 0x81;
    reply[3] = 24;
    std::memcpy(reply.data() + 8, &victim.productCode, 4);
    std::memcpy(reply.data() + 12, &victim.modelCode, 2);
    std::memcpy(reply.data() + 14, victim.mac, 6);
    std::memcpy(reply.data() + 20, &claimedAddress, 4);
    // Whatever the query, the same reply (a directed search's refresh too).
    {
      darvsim::Behaviour b;
      b.action = darvsim::Action::kRaw;
      b.raw = reply;
      for (int code : {1, 2, 16}) device_->SetQuery(code, b);
    }
    if (!flood) return;
    thread_ = std::thread([this, reply] {
      const std::uint32_t host = Ip("127.0.0.1");
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      for (int n = 0; n < 200000 && !stop_.load() && std::chrono::steady_clock::now() < end; ++n) {
        for (int k = 0; k < 13; ++k) device_->SendDatagram(host, static_cast<std::uint16_t>(13316 + 4096 * k), reply);
        if (n % 8 == 7) darv::plat::SleepMs(1);
      }
    });
  }
  ~Sprayer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint32_t address() const { return own_.address; }
  int connections() const { return device_->ConnectionsOpened(); }

 private:
  darvsim::Identity own_;
  std::unique_ptr<darvsim::Device> device_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace darvtest
