// Helpers of the digital I/O and dial-up suites: a simulated device with an
// attached (and, when asked, logged-in) handle, and scripted replies of a
// given length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/state.h"
#include "support/fixture.h"

namespace darvtest {

struct Session {
  darvsim::Identity id;
  std::unique_ptr<darvsim::Device> device;
  std::unique_ptr<Handle> handle;
  int h() const { return handle->get(); }
};

// A device with `ports` ports and the password; logged in when `login`.
inline Session Open(bool login, const std::string& password = "pw", std::uint16_t model = 0x0102, int ports = 4,
                    int timeoutMs = 150, int retries = 2) {
  Session s;
  s.id = NewIdentity(0x00011234, model);
  s.id.ports = ports;
  s.device = StartDevice(s.id, WithPassword(password.c_str()));
  s.handle = std::make_unique<Handle>(RecordFor(s.id), timeoutMs, retries);
  if (login) {
    EXPECT_EQ(dsc_Login(s.handle->get(), password.c_str()), DSC_OK);
    s.device->ClearLogs();
  }
  return s;
}

// An acceptable query reply to `code` of `length` bytes: code | 0x80,
// status 0, sequence 0, then `fill` in every byte after the header.
inline darvsim::Bytes QueryReply(int code, std::size_t length, std::uint8_t fill = 0) {
  darvsim::Bytes b(length, fill);
  for (std::size_t i = 0; i < 20 && i < length; ++i) b[i] = 0;
  if (length > 0) b[0] = static_cast<std::uint8_t>(code | 0x80);
  if (length > 3) {
    b[2] = static_cast<std::uint8_t>(length >> 8);
    b[3] = static_cast<std::uint8_t>(length);
  }
  return b;
}

// A configuration reply frame to `code` with status 1 and `payload`.
inline darvsim::Bytes ConfigReply(int code, const darvsim::Bytes& payload) {
  darvsim::Bytes b = {static_cast<std::uint8_t>(code), 1, static_cast<std::uint8_t>(payload.size() >> 8),
                      static_cast<std::uint8_t>(payload.size())};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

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

}  // namespace darvtest
