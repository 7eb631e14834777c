// Random faults on the replies of a simulated device, for fault-injection
// tests: each reply the device is about to send is, with its own
// probability per fault, dropped, delayed, cut short, sent twice, given
// random bytes or a random status byte, or (configuration) sent in part
// before the connection is closed. Off unless a test sets rates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

namespace darvsim {

// Rates in percent of replies, each drawn on its own.
struct Faults {
  int drop = 0;   // never sent
  int delay = 0;  // sent after a random wait of up to maxDelayMs
  std::uint32_t maxDelayMs = 0;
  int truncate = 0;        // cut to a random shorter length
  int duplicate = 0;       // sent twice
  int corrupt = 0;         // 1 to 4 random bytes changed
  int status = 0;          // a random status byte (query byte 1, frame byte 1)
  int close = 0;           // configuration: a random part sent, then the connection closed
  std::uint32_t seed = 0;  // 0: a random seed
};

// What happened to the replies, for a test's report.
struct FaultCounts {
  std::uint64_t replies = 0, dropped = 0, delayed = 0, truncated = 0, duplicated = 0, corrupted = 0, statuses = 0,
                closed = 0;
};

// What to do with one reply after Apply has changed its bytes.
struct FaultPlan {
  bool drop = false;
  std::uint32_t delayMs = 0;
  bool duplicate = false;
  // Configuration: send part of what was to go (`closeAfter` modulo its
  // length, in bytes), then close.
  bool close = false;
  std::size_t closeAfter = 0;
};

class FaultLayer {
 public:
  void Set(const Faults& faults);
  FaultCounts Counts() const;
  // Draws the faults for one reply (a query datagram when `query`, else a
  // configuration frame), changes its bytes as drawn and tells the rest.
  FaultPlan Apply(std::vector<std::uint8_t>& reply, bool query);

 private:
  bool Draw(int percent);
  mutable std::mutex mutex_;
  Faults faults_;
  FaultCounts counts_;
  std::mt19937 random_;
  bool active_ = false;
};

}  // namespace darvsim
