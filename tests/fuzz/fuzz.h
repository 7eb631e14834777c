// Helpers of the fuzz targets. Each target is one family of decoders of
// device bytes; its first input bytes choose the decoder and its arguments,
// the rest is what the device sent. The device's bytes are copied into a
// heap block of exactly their size and every output into a block of exactly
// the caller's room, so the sanitizers see a read or write one byte past
// either. A broken promise of a decoder aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace darvfuzz {

inline void Require(bool condition, int line = __builtin_LINE(), const char* file = __builtin_FILE()) {
  if (condition) return;
  std::fprintf(stderr, "%s:%d: a decoder broke its promise\n", file, line);
  std::fflush(stderr);
  std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  ~Input() { std::free(rest_); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // One choice byte; 0 once the input is used up.
  std::uint8_t Byte() {
    if (used_ >= size_) return 0;
    return data_[used_++];
  }
  int Pick(int n) { return Byte() % n; }
  // `n` choice bytes into `out`; zeros once the input is used up.
  void Bytes(void* out, std::size_t n) {
    const std::size_t have = size_ - used_ < n ? size_ - used_ : n;
    if (have > 0) std::memcpy(out, data_ + used_, have);
    std::memset(static_cast<std::uint8_t*>(out) + have, 0, n - have);
    used_ += have;
  }
  // A small signed argument in [low, high].
  int Between(int low, int high) { return low + Byte() % (high - low + 1); }

  // What is left, in a block of exactly its size.
  const std::uint8_t* Rest(std::size_t* length) {
    *length = size_ - used_;
    std::free(rest_);
    rest_ = static_cast<std::uint8_t*>(std::malloc(*length > 0 ? *length : 1));
    if (*length > 0) std::memcpy(rest_, data_ + used_, *length);
    return rest_;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
  std::uint8_t* rest_ = nullptr;
};

constexpr std::uint8_t kCanary = 0xA5;

// `count` records of T in a block of exactly that size, filled with a
// pattern so that writes a decoder should not make can be seen.
template <typename T>
class Out {
 public:
  explicit Out(std::size_t count = 1) : count_(count) {
    p_ = static_cast<T*>(std::malloc(sizeof(T) * (count > 0 ? count : 1)));
    std::memset(static_cast<void*>(p_), kCanary, sizeof(T) * count);
  }
  ~Out() { std::free(p_); }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  T* get() { return p_; }
  T& operator[](std::size_t i) { return p_[i]; }
  // Whether records `from` onwards are as they were given.
  bool UntouchedFrom(std::size_t from) const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p_);
    for (std::size_t i = sizeof(T) * from; i < sizeof(T) * count_; ++i) {
      if (bytes[i] != kCanary) return false;
    }
    return true;
  }
  bool Untouched() const { return UntouchedFrom(0); }

 private:
  T* p_;
  std::size_t count_;
};

// A device text the library copied: terminated within its field, zeros
// after the terminator.
inline bool CleanText(const char* text, std::size_t field) {
  std::size_t n = 0;
  while (n < field && text[n] != 0) ++n;
  if (n == field) return false;
  for (std::size_t i = n; i < field; ++i) {
    if (text[i] != 0) return false;
  }
  return true;
}

// A text terminated within its field (bytes after it unspecified).
inline bool Terminated(const char* text, std::size_t field) { return std::memchr(text, 0, field) != nullptr; }

}  // namespace darvfuzz

namespace darvfuzz {

// A per-port decoder over (reply, length, port, out) that returns the
// entries written or -1: a refused reply writes nothing; otherwise all
// ports give at most 16 entries, one port exactly one, and nothing is
// written past them. `check(entry)` holds for every entry written.
template <typename T, typename Decode, typename Check>
void PerPort(Decode decode, int port, const std::uint8_t* reply, std::size_t length, Check check) {
  Out<T> out(16);
  const int n = decode(reply, length, port, out.get());
  if (n < 0) {
    Require(n == -1 && out.Untouched());
    return;
  }
  Require(port == 0 ? n <= 16 : n == 1);
  Require(out.UntouchedFrom(static_cast<std::size_t>(n)));
  for (int i = 0; i < n; ++i) Require(check(out[static_cast<std::size_t>(i)]));
}

template <typename T>
bool Any(const T&) {
  return true;
}

// A decoder of one record that returns a status: a refused reply writes
// nothing, a taken one passes `check`.
template <typename T, typename Decode, typename Check>
void Record(Decode decode, Check check) {
  Out<T> out;
  const int status = decode(out.get());
  if (status != 1) {
    Require(status == 0 && out.Untouched());
    return;
  }
  Require(check(out[0]));
}

}  // namespace darvfuzz
