// Helpers of the per-port settings suites: a logged-in simulated device,
// hand-made port-table replies and the bytes the device received.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/state.h"
#include "support/fixture.h"

namespace darvtest {

struct PortDevice {
  darvsim::Identity id;
  std::unique_ptr<darvsim::Device> device;
  std::unique_ptr<Handle> handle;
  operator int() const { return *handle; }
};

// A device with `ports` serial ports, attached; logged in when `login`.
inline PortDevice StartPortDevice(int ports = 4, bool login = true) {
  PortDevice d;
  d.id = NewIdentity();
  d.id.ports = ports;
  d.device = StartDevice(d.id, WithPassword("pw"));
  d.handle = std::make_unique<Handle>(RecordFor(d.id), 150, 2);
  if (login) {
    EXPECT_EQ(dsc_Login(*d.handle, "pw"), DSC_OK);
    d.device->ClearLogs();
  }
  return d;
}

// A port-table reply to query `code`: byte 20 the port, byte 21 `count`,
// then `entries` from byte 24.
inline darvsim::Bytes PortTable(int code, int port, int count, const darvsim::Bytes& entries) {
  darvsim::Bytes b(24 + entries.size(), 0);
  b[0] = static_cast<std::uint8_t>(code | 0x80);
  b[2] = static_cast<std::uint8_t>(b.size() >> 8);
  b[3] = static_cast<std::uint8_t>(b.size());
  b[20] = static_cast<std::uint8_t>(port);
  b[21] = static_cast<std::uint8_t>(count);
  if (!entries.empty()) std::memcpy(b.data() + 24, entries.data(), entries.size());
  return b;
}

// `n` entries of `size` bytes, entry i filled with i + 1 in every byte.
inline darvsim::Bytes Entries(int n, std::size_t size) {
  darvsim::Bytes b;
  for (int i = 0; i < n; ++i) b.insert(b.end(), size, static_cast<std::uint8_t>(i + 1));
  return b;
}

// Makes the device answer query `code` with `reply` from now on.
inline void ReplyWith(darvsim::Device& device, int code, const darvsim::Bytes& reply) {
  darvsim::Behaviour b;
  b.action = darvsim::Action::kRaw;
  b.raw = reply;
  device.SetQuery(code, b);
}

// The last datagram or frame the device received (empty if none).
inline darvsim::Bytes LastQuery(const darvsim::Device& device) {
  auto log = device.QueryLog();
  return log.empty() ? darvsim::Bytes{} : log.back().bytes;
}
inline darvsim::Bytes LastConfig(const darvsim::Device& device) {
  auto log = device.ConfigLog();
  return log.empty() ? darvsim::Bytes{} : log.back().bytes;
}

// A caller buffer filled with a sentinel, to see which bytes a call wrote.
constexpr std::uint8_t kSentinel = 0xCC;
struct Guarded {
  std::vector<std::uint8_t> bytes;
  explicit Guarded(std::size_t size) : bytes(size, kSentinel) {}
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(bytes.data());
  }
  // Bytes from `from` on that still hold the sentinel.
  bool UntouchedFrom(std::size_t from) const {
    for (std::size_t i = from; i < bytes.size(); ++i) {
      if (bytes[i] != kSentinel) return false;
    }
    return true;
  }
};

}  // namespace darvtest
