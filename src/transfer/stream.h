// The loops every transfer on the login connection shares: whole sends with
// writability waits, exact receives with readability waits, the data phases
// with their progress reports, the wait for the device's verdict, and the
// budget of empty waits. The data after a transfer's start is unframed, so a
// transfer that fails half-way leaves the device waiting for bytes (or with
// bytes in flight); the loops say so in Link::outOfStep and the export then
// closes the login connection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/state.h"

namespace darv {

constexpr std::size_t kTransferChunk = 256;  // bytes per send, and per receive into a caller's buffer
constexpr std::size_t kDropChunk = 1024;     // bytes per receive of data that are thrown away
// Least a download must move in each window of the time-out (or what is
// left of it); a window that moves less counts as an empty wait.
constexpr std::uint32_t kMinPaceBytes = 256;
constexpr std::uint32_t kProgressBit = 0x80000000u;
constexpr int kPhaseData = 20;
constexpr int kPhaseProcessing = 40;
constexpr std::uint32_t kVerdictGraceMs = 2000;
// Longest wait between two looks while the device processes the data.
constexpr std::uint32_t kProcessingLookMs = 500;

// The socket calls behind a transfer's sends; tests hand in their own to
// see partial sends and send errors.
struct StreamIo {
  int (*sendSome)(plat::Socket s, const void* data, std::size_t length);
  int (*waitWritable)(plat::Socket s, std::uint32_t ms);
};
extern const StreamIo kSocketIo;

// The login connection as a transfer sees it.
struct Link {
  plat::Socket socket = plat::kNoSocket;
  const StreamIo* io = &kSocketIo;
  // Set when a failure left the device in the middle of a transfer: the
  // connection must be closed so the device sees the transfer end rather
  // than take the next command's frame for data.
  bool outOfStep = false;
};

// Empty waits allowed in one phase or transfer: R + 1 in all; the count is
// never reset.
class WaitBudget {
 public:
  explicit WaitBudget(const LibOptions& options) : retries_(options.retries) {}
  // Counts one empty wait; false when it was the last one allowed.
  bool Spend() {
    if (failed_ >= retries_) return false;
    ++failed_;
    return true;
  }

 private:
  std::int32_t retries_;
  std::int32_t failed_ = 0;
};

// Non-blocking mode for the length of a transfer, so that a send takes what
// fits and the loops decide how long to wait; blocking mode again after.
class NonBlockingScope {
 public:
  explicit NonBlockingScope(plat::Socket s) : socket_(s), ok_(plat::SetNonBlocking(s, true)) {}
  ~NonBlockingScope() {
    if (ok_) plat::SetNonBlocking(socket_, false);
  }
  NonBlockingScope(const NonBlockingScope&) = delete;
  NonBlockingScope& operator=(const NonBlockingScope&) = delete;
  bool ok() const { return ok_; }

 private:
  plat::Socket socket_;
  bool ok_;
};

// ⌊done × 100 / total⌋, or that rounded down to a multiple of 10; at most
// 100, and 100 for a total of 0.
int TransferPercent(std::uint64_t done, std::uint64_t total, bool tens);

// Drops what a device sent after an earlier exchange gave up on it, so a
// late reply is not taken for the start of a transfer's reply.
void DiscardStale(const Link& link);

// Sends all `length` bytes. Before each piece (but the first when
// `waitFirst` is false) waits up to `waitMs` for writability; a piece the
// socket takes only in part is finished after the next wait, never
// skipped. An empty wait spends the budget (-11 when spent), a failed wait
// or a send error is -12. Sets outOfStep when it fails after sending part.
int SendWhole(Link& link, const void* data, std::size_t length, std::uint32_t waitMs, WaitBudget& budget,
              bool waitFirst = true);

// Receives exactly `length` bytes. Before each piece waits up to `waitMs`
// for readability; after an empty wait calls P(progressCode, 0, 0, U) when
// `progressCode` is nonzero (0 from it: -13) and spends the budget (-11
// when spent). A failed wait is -12, a failed receive `receiveError`, a
// closed connection 0. Sets outOfStep when it fails after part arrived,
// when the receive fails or the connection closed.
int ReceiveExact(Link& link, std::uint8_t* out, std::size_t length, std::uint32_t waitMs, WaitBudget& budget,
                 std::uint32_t progressCode, int receiveError, const LibOptions& options);

// Receives one reply frame to `command`: exactly its 4 header bytes, then
// exactly the payload length they announce, which must be at most
// `maxPayload` (more, or another command byte: 0 and outOfStep, since the
// stream's position is then unknown). Waits as ReceiveExact. The data that
// follow some replies are left on the connection.
int ReceiveFrame(Link& link, int command, std::uint8_t header[4], std::uint8_t* payload, std::size_t maxPayload,
                 std::size_t* payloadLength, std::uint32_t waitMs, WaitBudget& budget, std::uint32_t progressCode,
                 int receiveError, const LibOptions& options);

// Where the send phase takes its bytes: the next `length` bytes (at most
// kTransferChunk), or nullptr when they cannot be had.
struct ChunkSource {
  const std::uint8_t* (*next)(void* context, std::size_t length);
  void* context;
};

// The send phase of an upload: `count` bytes in chunks of 256, each after
// P(command | 0x80000000, 20, percent, U) and a wait of T for writability;
// then P(…, 20, 100, U). Percent in tens when `tens`. Empty waits spend
// `budget`; a source that runs dry is 0. Sets outOfStep on every failure.
int SendPhase(int command, Link& link, const ChunkSource& source, std::uint32_t count, bool tens,
              const LibOptions& options, WaitBudget& budget);

// The processing phase and the verdict: the device gets upgradeTimeoutMs +
// `graceMs` to answer. Before each look at the socket (at most
// kProcessingLookMs apart, returning as soon as it is readable) calls
// P(command | 0x80000000, 40, percent of upgradeTimeoutMs, U); then
// P(…, 40, 100, U) and the 4-byte verdict frame: its command byte and zero
// length checked, its status byte classified. Sets outOfStep on every
// failure but a well-formed verdict.
int AwaitVerdict(int command, Link& link, std::uint32_t graceMs, bool tens, const LibOptions& options);

// The data of a download: `total` bytes announced, of which the first
// `keep` go to `buffer` (at most `piece` per receive) and the rest pass
// through a 1024-byte scratch area. Before each wait of `waitMs`:
// P(progressCode, 20, ⌊done × 100 / total⌋, U) when `progressCode` is
// nonzero. Each window of `waitMs` that brings fewer than kMinPaceBytes
// (or the rest) spends the budget, an empty one included; a failed wait is
// -12, a failed receive `receiveError`, a closed connection 0. Sets
// outOfStep on every failure.
struct ReceivePlan {
  std::uint8_t* buffer = nullptr;
  std::uint32_t keep = 0;
  std::uint32_t total = 0;
  std::size_t piece = kTransferChunk;
  std::uint32_t waitMs = 0;
  std::uint32_t progressCode = 0;
  int receiveError = 0;
};
int ReceiveData(Link& link, const ReceivePlan& plan, const LibOptions& options, WaitBudget& budget);

}  // namespace darv
