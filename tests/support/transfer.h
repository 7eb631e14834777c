// Helpers of the transfer suites beside the fixture (support/session.h):
// files written at run time, a record of every progress call, and firmware
// images.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "darv.h"
#include "sim/sim.h"
#include "sim/state.h"
#include "support/session.h"

namespace darvtest {

// `n` bytes of a pattern that differs from one seed to the next.
inline darvsim::Bytes Pattern(std::size_t n, std::uint32_t seed = 1) {
  darvsim::Bytes b(n);
  // Unsigned arithmetic wraps modulo 2^32, and the odd multiplier gives different seeds different
  // starting states.
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after short periods.
    b[i] = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

// A file in the working directory for the length of a test.
class TempFile {
 public:
  explicit TempFile(const darvsim::Bytes& bytes) {
    static int next = 0;
    // The counter keeps files of one process apart; the object's address makes a clash with
    // another process in the same directory less likely.
    path_ = "darv-transfer-" + std::to_string(++next) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) +
            ".bin";
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path_;
    if (f == nullptr) return;
    // An empty vector may have a null data pointer, so nothing is written; opening with "wb" has
    // already created the empty file.
    if (!bytes.empty()) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  // A copy would remove the same file a second time, or while the other object still needs it.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Every progress call, in order; can abort at the n-th call.
struct ProgressCall {
  int code, phase, percent, user;
};

// The state is static because the library takes a plain function pointer. All tests of the process
// share it, so call Reset before the upgrade to be recorded.
class ProgressRecord {
 public:
  // abortAt counts from 1: with 3, calls one and two return 1 and the third returns 0. Zero means
  // no abort.
  static void Reset(int abortAt = 0, void (*hook)(const ProgressCall&) = nullptr) {
    std::lock_guard<std::mutex> lock(mutex());
    calls().clear();
    abortAt_() = abortAt;
    hook_() = hook;
  }
  static std::vector<ProgressCall> Calls() {
    std::lock_guard<std::mutex> lock(mutex());
    return calls();
  }
  // The percentages of one phase, in order.
  static std::vector<int> Percents(int phase) {
    // Takes no lock itself: Calls does, and the mutex is not recursive.
    std::vector<int> out;
    for (const ProgressCall& c : Calls()) {
      if (c.phase == phase) out.push_back(c.percent);
    }
    return out;
  }
  static int DARV_CALL Proc(int code, int phase, int percent, int user) {
    void (*hook)(const ProgressCall&) = nullptr;
    std::size_t n;
    {
      std::lock_guard<std::mutex> lock(mutex());
      calls().push_back({code, phase, percent, user});
      n = calls().size();
      hook = hook_();
    }
    // Runs after the lock is released, so a hook may call Calls or Percents without deadlock.
    if (hook) hook({code, phase, percent, user});
    return (abortAt_() != 0 && static_cast<int>(n) >= abortAt_()) ? 0 : 1;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<ProgressCall>& calls() {
    static std::vector<ProgressCall> c;
    return c;
  }
  static int& abortAt_() {
    static int a = 0;
    return a;
  }
  static void (*&hook_())(const ProgressCall&) {
    static void (*h)(const ProgressCall&) = nullptr;
    return h;
  }
};

// A firmware image: "*FRM", two section descriptors (kind, offset, size),
// then the sections' bytes.
struct ImageLayout {
  // The tests expect kind 1 to be sent with command 5, kind 2 with 6 and kind 3 with 8.
  std::uint32_t kindA = 1, kindB = 3;
  darvsim::Bytes a, b;
};

// Lowest byte first: 0x00010004 is stored as 04 00 01 00. The caller must leave four bytes at
// `at`.
inline void PutLe32(darvsim::Bytes& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The header takes 96 bytes, with descriptors at 64 and 80, and b follows a directly. With a of
// 100 and b of 40 bytes, the offsets are 96 and 196 and the image has 236 bytes.
inline darvsim::Bytes FirmwareImage(const ImageLayout& layout) {
  darvsim::Bytes image(96 + layout.a.size() + layout.b.size(), 0);
  std::memcpy(image.data(), "*FRM", 4);
  const std::uint32_t offsetA = 96, offsetB = 96 + static_cast<std::uint32_t>(layout.a.size());
  PutLe32(image, 64, layout.kindA);
  PutLe32(image, 68, offsetA);
  PutLe32(image, 72, static_cast<std::uint32_t>(layout.a.size()));
  PutLe32(image, 80, layout.kindB);
  PutLe32(image, 84, offsetB);
  PutLe32(image, 88, static_cast<std::uint32_t>(layout.b.size()));
  std::copy(layout.a.begin(), layout.a.end(), image.begin() + offsetA);
  std::copy(layout.b.begin(), layout.b.end(), image.begin() + offsetB);
  return image;
}

inline std::vector<darvsim::Received> FramesWith(const darvsim::Device& device, int command) {
  std::vector<darvsim::Received> out;
  for (const darvsim::Received& r : device.ConfigLog()) {
    if (!r.bytes.empty() && r.bytes[0] == command) out.push_back(r);
  }
  return out;
}

// The count is sent highest byte first, unlike the image fields: 1000 becomes 0, 0, 3, 232.
inline darvsim::Bytes StartFrame(int command, std::uint32_t count) {
  return darvsim::Bytes{static_cast<std::uint8_t>(command),
                        1,
                        0,
                        4,
                        static_cast<std::uint8_t>(count >> 24),
                        static_cast<std::uint8_t>(count >> 16),
                        static_cast<std::uint8_t>(count >> 8),
                        static_cast<std::uint8_t>(count)};
}

}  // namespace darvtest
