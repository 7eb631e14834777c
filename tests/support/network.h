// Helpers of the network, alerts and IP location suites: a device with a
// logged-in handle, scripted replies and the commands the device received.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/state.h"
#include "support/fixture.h"

namespace darvtest {

struct LoggedDevice {
  darvsim::Identity id;
  std::unique_ptr<darvsim::Device> device;
  std::unique_ptr<Handle> handle;

  operator int() const { return *handle; }

  // Configuration frames received, in order, but the login's (codes 0, 1).
  std::vector<darvsim::Bytes> Commands() const {
    std::vector<darvsim::Bytes> frames;
    for (const auto& r : device->ConfigLog()) {
      if (!r.bytes.empty() && r.bytes[0] > 1) frames.push_back(r.bytes);
    }
    return frames;
  }
  // The payload of the only command since the login (empty when there was
  // not exactly one).
  darvsim::Bytes OnlyPayload() const {
    auto frames = Commands();
    if (frames.size() != 1 || frames[0].size() < 4) return {};
    return darvsim::Bytes(frames[0].begin() + 4, frames[0].end());
  }
  // The payload of the latest query.
  darvsim::Bytes LastQueryPayload() const {
    auto log = device->QueryLog();
    if (log.empty() || log.back().bytes.size() < 20) return {};
    return darvsim::Bytes(log.back().bytes.begin() + 20, log.back().bytes.end());
  }
  // Drops what the device has received so far, the login included.
  void Forget() { device->ClearLogs(); }
};

inline LoggedDevice StartLoggedIn(const char* password = "secret", std::uint32_t product = 0x00011234,
                                  bool login = true) {
  LoggedDevice d;
  d.id = NewIdentity(product);
  d.device = StartDevice(d.id, WithPassword(password));
  d.handle = std::make_unique<Handle>(RecordFor(d.id), 150, 2);
  if (login) {
    EXPECT_EQ(dsc_Login(*d.handle, password), DSC_OK);
  }
  return d;
}

// A whole query reply datagram for `code` carrying `payload`.
inline darvsim::Bytes QueryReply(const darvsim::Identity& id, int code, const darvsim::Bytes& payload) {
  darvsim::Bytes reply(20 + payload.size(), 0);
  reply[0] = static_cast<std::uint8_t>(code | 0x80);
  reply[2] = static_cast<std::uint8_t>(reply.size() >> 8);
  reply[3] = static_cast<std::uint8_t>(reply.size());
  std::memcpy(reply.data() + 8, &id.productCode, 4);
  std::memcpy(reply.data() + 12, &id.modelCode, 2);
  std::memcpy(reply.data() + 14, id.mac, 6);
  std::copy(payload.begin(), payload.end(), reply.begin() + 20);
  return reply;
}

// Makes the device answer the next query `code` with `payload`.
inline void ScriptQuery(darvsim::Device& device, int code, const darvsim::Bytes& payload) {
  darvsim::Behaviour b;
  b.action = darvsim::Action::kRaw;
  b.raw = QueryReply(device.identity(), code, payload);
  b.times = 1;
  device.SetQuery(code, b);
}

// Makes the device answer the next command `code` with status 1 and `payload`.
inline void ScriptConfig(darvsim::Device& device, int code, const darvsim::Bytes& payload) {
  darvsim::Behaviour b;
  b.action = darvsim::Action::kRaw;
  b.raw = darvsim::ConfigFrame(static_cast<std::uint8_t>(code), 1, payload);
  b.times = 1;
  device.SetConfig(code, b);
}

inline darvsim::Bytes Text(const char* text, std::size_t field) {
  darvsim::Bytes b(field, 0);
  std::memcpy(b.data(), text, std::strlen(text) < field ? std::strlen(text) : field);
  return b;
}

inline darvsim::Bytes Cat(std::initializer_list<darvsim::Bytes> parts) {
  darvsim::Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

template <typename T>
darvsim::Bytes BytesOf(const T& value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  return darvsim::Bytes(p, p + sizeof value);
}

}  // namespace darvtest
