// The suites' one fixture: a simulated device on a fresh loopback address,
// a handle attached to it with short time-outs and, unless asked otherwise,
// logged in; with the builders of the replies the suites script and the
// views of what the device received.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "darv.h"
#include "sim/sim.h"
#include "sim/state.h"
#include "support/fixture.h"

namespace darvtest {

constexpr std::uint32_t kPlainLoginProduct = 0x80004012;  // devices that take the password itself at login

struct SessionOptions {
  std::string password = "pw";
  bool login = true;
  std::uint32_t product = 0x00011234;
  std::uint16_t model = 0x0102;
  int ports = 4;
  int timeoutMs = 150;
  int retries = 2;
  bool keepLogin = false;  // leave the login's two frames in the device's log
};

struct Session {
  darvsim::Identity id;
  std::unique_ptr<darvsim::Device> device;
  std::unique_ptr<Handle> handle;

  operator int() const { return *handle; }
  int h() const { return *handle; }
  darvsim::Device* operator->() const { return device.get(); }

  // Configuration frames received, in order, but a login's (codes 0, 1).
  std::vector<darvsim::Bytes> Commands() const {
    std::vector<darvsim::Bytes> frames;
    for (const auto& r : device->ConfigLog()) {
      if (!r.bytes.empty() && r.bytes[0] > 1) frames.push_back(r.bytes);
    }
    return frames;
  }
  // The payload of the only command received (empty when there was not
  // exactly one).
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
  // Drops what the device has received so far.
  void Forget() { device->ClearLogs(); }
};

// A started device with the options' password, product and model codes and
// ports; attached, and logged in with `login`. The device's logs start
// empty (unless `keepLogin`): what the login sent is not in them.
inline Session OpenSession(const SessionOptions& options = {}) {
  Session s;
  s.id = NewIdentity(options.product, options.model);
  s.id.ports = options.ports;
  s.device = StartDevice(s.id, WithPassword(options.password.c_str()));
  s.handle = std::make_unique<Handle>(RecordFor(s.id), options.timeoutMs, options.retries);
  if (options.login) {
    EXPECT_EQ(dsc_Login(*s.handle, options.password.c_str()), DSC_OK);
  }
  if (!options.keepLogin) s.device->ClearLogs();
  return s;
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

// The payload of a configuration frame.
inline darvsim::Bytes PayloadOf(const darvsim::Bytes& frame) {
  return frame.size() < 4 ? darvsim::Bytes{} : darvsim::Bytes(frame.begin() + 4, frame.end());
}

// A query reply to `code` that passes the transport's checks, with
// `payload` after the 20-byte header (product, model and Ethernet address
// zero).
inline darvsim::Bytes QueryReply(int code, const darvsim::Bytes& payload) {
  darvsim::Bytes reply(20 + payload.size(), 0);
  reply[0] = static_cast<std::uint8_t>(code | 0x80);
  reply[2] = static_cast<std::uint8_t>(reply.size() >> 8);
  reply[3] = static_cast<std::uint8_t>(reply.size());
  std::copy(payload.begin(), payload.end(), reply.begin() + 20);
  return reply;
}

// The same with the device's own product, model and Ethernet address.
inline darvsim::Bytes QueryReply(const darvsim::Identity& id, int code, const darvsim::Bytes& payload) {
  darvsim::Bytes reply = QueryReply(code, payload);
  std::memcpy(reply.data() + 8, &id.productCode, 4);
  std::memcpy(reply.data() + 12, &id.modelCode, 2);
  std::memcpy(reply.data() + 14, id.mac, 6);
  return reply;
}

// An acceptable query reply to `code` of `length` bytes in all: code | 0x80,
// status 0, sequence 0, then `fill` in every byte after the header.
inline darvsim::Bytes QueryReplyOfLength(int code, std::size_t length, std::uint8_t fill = 0) {
  darvsim::Bytes b(length, fill);
  for (std::size_t i = 0; i < 20 && i < length; ++i) b[i] = 0;
  if (length > 0) b[0] = static_cast<std::uint8_t>(code | 0x80);
  if (length > 3) {
    b[2] = static_cast<std::uint8_t>(length >> 8);
    b[3] = static_cast<std::uint8_t>(length);
  }
  return b;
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

// A configuration frame to `code` with status 1, the big-endian length and
// `payload`: a reply as the device sends it, or a request as the library
// does.
inline darvsim::Bytes ConfigReply(int code, const darvsim::Bytes& payload) {
  darvsim::Bytes f(4 + payload.size());
  f[0] = static_cast<std::uint8_t>(code);
  f[1] = 1;
  f[2] = static_cast<std::uint8_t>(payload.size() >> 8);
  f[3] = static_cast<std::uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), f.begin() + 4);
  return f;
}
inline darvsim::Bytes Frame(int code, const darvsim::Bytes& payload) { return ConfigReply(code, payload); }

inline darvsim::Behaviour Raw(const darvsim::Bytes& bytes) {
  darvsim::Behaviour b;
  b.action = darvsim::Action::kRaw;
  b.raw = bytes;
  return b;
}

inline darvsim::Behaviour Silent() {
  darvsim::Behaviour b;
  b.action = darvsim::Action::kSilent;
  return b;
}

// Makes the device answer query `code` with `raw` from now on.
inline void ReplyWith(darvsim::Device& device, int code, const darvsim::Bytes& raw) { device.SetQuery(code, Raw(raw)); }

// Makes the device answer the next query `code` with `payload`.
inline void ScriptQuery(darvsim::Device& device, int code, const darvsim::Bytes& payload) {
  darvsim::Behaviour b = Raw(QueryReply(device.identity(), code, payload));
  b.times = 1;
  device.SetQuery(code, b);
}

// Makes the device answer the next command `code` with status 1 and `payload`.
inline void ScriptConfig(darvsim::Device& device, int code, const darvsim::Bytes& payload) {
  darvsim::Behaviour b = Raw(darvsim::ConfigFrame(static_cast<std::uint8_t>(code), 1, payload));
  b.times = 1;
  device.SetConfig(code, b);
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

// `text` in a zero-filled field of `field` bytes, cut to the field.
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

// `n` entries of `size` bytes, entry i filled with i + 1 in every byte.
inline darvsim::Bytes Entries(int n, std::size_t size) {
  darvsim::Bytes b;
  for (int i = 0; i < n; ++i) b.insert(b.end(), size, static_cast<std::uint8_t>(i + 1));
  return b;
}

// A caller buffer filled with a sentinel, to see which bytes a call wrote.
constexpr std::uint8_t kSentinel = 0xCC;
struct Guarded {
  explicit Guarded(std::size_t size) : bytes(size, kSentinel) {}
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(bytes.data());
  }
  // Whether every byte from `from` on still holds the sentinel.
  bool UntouchedFrom(std::size_t from) const {
    for (std::size_t i = from; i < bytes.size(); ++i) {
      if (bytes[i] != kSentinel) return false;
    }
    return true;
  }
  darvsim::Bytes bytes;
};

}  // namespace darvtest
