// Helpers of the identity and time suites: a logged-in simulated device,
// the frames it received, scripted raw replies and guarded output buffers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "sim/sim.h"
#include "sim/state.h"
#include "support/fixture.h"

namespace darvtest {

constexpr std::uint32_t kPlainLoginProduct = 0x80004012;  // devices that take the password itself at login

struct Logged {
  darvsim::Identity id;
  std::unique_ptr<darvsim::Device> device;
  std::unique_ptr<Handle> handle;
  operator int() const { return *handle; }
  darvsim::Device* operator->() const { return device.get(); }
};

// A device with `password`, attached with short time-outs and, with
// `login`, logged in; the logs start empty.
inline Logged LoggedDevice(const std::string& password = "secret", bool login = true,
                           std::uint32_t product = 0x00011234) {
  Logged l;
  l.id = NewIdentity(product);
  l.device = StartDevice(l.id, WithPassword(password.c_str()));
  l.handle = std::make_unique<Handle>(RecordFor(l.id), 150, 2);
  if (login) {
    EXPECT_EQ(dsc_Login(*l.handle, password.c_str()), DSC_OK);
  }
  l.device->ClearLogs();
  return l;
}

inline darvsim::Bytes LastConfig(const darvsim::Device& device) {
  auto log = device.ConfigLog();
  return log.empty() ? darvsim::Bytes{} : log.back().bytes;
}

inline darvsim::Bytes LastQuery(const darvsim::Device& device) {
  auto log = device.QueryLog();
  return log.empty() ? darvsim::Bytes{} : log.back().bytes;
}

// The payload of a configuration frame.
inline darvsim::Bytes PayloadOf(const darvsim::Bytes& frame) {
  return frame.size() < 4 ? darvsim::Bytes{} : darvsim::Bytes(frame.begin() + 4, frame.end());
}

// A query reply to `code` that passes the transport's checks, with
// `payload` after the 20-byte header.
inline darvsim::Bytes QueryReply(int code, const darvsim::Bytes& payload) {
  darvsim::Bytes reply(20 + payload.size(), 0);
  reply[0] = static_cast<std::uint8_t>(code | 0x80);
  reply[2] = static_cast<std::uint8_t>(reply.size() >> 8);
  reply[3] = static_cast<std::uint8_t>(reply.size());
  std::copy(payload.begin(), payload.end(), reply.begin() + 20);
  return reply;
}

// Makes the device answer query `code` with `raw` from now on.
inline void ReplyWith(darvsim::Device& device, int code, const darvsim::Bytes& raw) {
  darvsim::Behaviour b;
  b.action = darvsim::Action::kRaw;
  b.raw = raw;
  device.SetQuery(code, b);
}

inline std::array<std::uint8_t, 16> Md5Of(const darvsim::Bytes& data) {
  std::array<std::uint8_t, 16> digest{};
  darvsim::Md5(data.data(), data.size(), digest.data());
  return digest;
}

inline darvsim::Bytes Concat(const std::string& text, const std::uint8_t* bytes, std::size_t n) {
  darvsim::Bytes out(text.size() + n);
  std::copy(text.begin(), text.end(), out.begin());
  std::copy(bytes, bytes + n, out.begin() + static_cast<std::ptrdiff_t>(text.size()));
  return out;
}

// A configuration request frame: code, status 1, big-endian length, payload.
inline darvsim::Bytes Frame(int code, const darvsim::Bytes& payload) {
  darvsim::Bytes f(4 + payload.size());
  f[0] = static_cast<std::uint8_t>(code);
  f[1] = 1;
  f[2] = static_cast<std::uint8_t>(payload.size() >> 8);
  f[3] = static_cast<std::uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), f.begin() + 4);
  return f;
}

// An output buffer filled with 0xCC, to see which bytes a call wrote.
struct Guarded {
  explicit Guarded(std::size_t n) : bytes(n, 0xCC) {}
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(bytes.data());
  }
  bool UntouchedFrom(std::size_t from) const {
    for (std::size_t i = from; i < bytes.size(); ++i) {
      if (bytes[i] != 0xCC) return false;
    }
    return true;
  }
  darvsim::Bytes bytes;
};

}  // namespace darvtest
