#include "transfer/stream.h"

#include "config/transport.h"
#include "core/codes.h"
#include "core/fields.h"

namespace darv {

const StreamIo kSocketIo = {&plat::SendSome, &plat::WaitWritable};

int TransferPercent(std::uint64_t done, std::uint64_t total, bool tens) {
  if (total == 0) return 100;
  // Multiplies before dividing, in 64 bits, so a 32-bit count times 100 cannot overflow. 3 of 7
  // gives 42, or 40 with `tens`.
  std::uint64_t percent = done * 100 / total;
  if (tens) percent = percent / 10 * 10;
  // The cap matters in the processing phase, where the grace time lets `done` pass `total`: 11500
  // of 10000 gives 115, reported as 100.
  return percent > 100 ? 100 : static_cast<int>(percent);
}

void DiscardStale(const Link& link) {
  std::uint8_t scratch[512];
  // Zero-length waits and at most 64 reads of 512 bytes (32768 in all) keep a device that goes on
  // sending from holding the caller here.
  for (int i = 0; i < 64; ++i) {
    int index = 0;
    if (plat::WaitReadable(&link.socket, 1, 0, &index) != 1) return;
    if (plat::Receive(link.socket, scratch, sizeof scratch) <= 0) return;
  }
}

int SendWhole(Link& link, const void* data, std::size_t length, std::uint32_t waitMs, WaitBudget& budget,
              bool waitFirst) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
  std::size_t sent = 0;
  bool wait = waitFirst;
  while (sent < length) {
    if (wait) {
      int w = link.io->waitWritable(link.socket, waitMs);
      if (w < 0 || (w == 0 && !budget.Spend())) {
        // With nothing sent yet the device has seen no part of this data, so the connection may
        // stay in use.
        if (sent > 0) link.outOfStep = true;
        return w < 0 ? kStatusSocket : kStatusTimeout;
      }
      if (w == 0) continue;
    }
    int n = link.io->sendSome(link.socket, p + sent, length - sent);
    if (n < 0) {
      link.outOfStep = true;
      return kStatusSocket;
    }
    // A partial send only moves the start: if 100 of 256 bytes were taken, the next round offers
    // 156 from p + 100. A result of 0 leads to another wait and spends nothing.
    sent += static_cast<std::size_t>(n);
    wait = true;
  }
  return kStatusOk;
}

int ReceiveExact(Link& link, std::uint8_t* out, std::size_t length, std::uint32_t waitMs, WaitBudget& budget,
                 std::uint32_t progressCode, int receiveError, const LibOptions& options) {
  std::size_t have = 0;
  while (have < length) {
    int index = 0;
    int r = plat::WaitReadable(&link.socket, 1, waitMs, &index);
    if (r < 0) {
      if (have > 0) link.outOfStep = true;
      return kStatusSocket;
    }
    if (r == 0) {
      int status = kStatusOk;
      // The callback is asked before the budget is spent, so an abort wins over a timeout on the
      // same empty wait.
      if (progressCode != 0 && !Progress(options, progressCode, 0, 0)) {
        status = kStatusAborted;
      } else if (!budget.Spend()) {
        status = kStatusTimeout;
      }
      if (status != kStatusOk) {
        if (have > 0) link.outOfStep = true;
        return status;
      }
      continue;
    }
    int n = plat::Receive(link.socket, out + have, length - have);
    if (n <= 0) {
      link.outOfStep = true;
      return n < 0 ? receiveError : kStatusRejected;
    }
    have += static_cast<std::size_t>(n);
  }
  return kStatusOk;
}

int ReceiveFrame(Link& link, int command, std::uint8_t header[4], std::uint8_t* payload, std::size_t maxPayload,
                 std::size_t* payloadLength, std::uint32_t waitMs, WaitBudget& budget, std::uint32_t progressCode,
                 int receiveError, const LibOptions& options) {
  *payloadLength = 0;
  int status = ReceiveExact(link, header, kConfigHeaderSize, waitMs, budget, progressCode, receiveError, options);
  if (status != kStatusOk) return status;
  std::size_t length = GetBigEndian16(header + 2);
  // Checked before any payload byte is read, so an announced length can't run past `payload`. The
  // status byte header[1] is left to the caller.
  if (header[0] != static_cast<std::uint8_t>(command) || length > maxPayload) {
    link.outOfStep = true;
    return kStatusRejected;
  }
  if (length > 0) {
    status = ReceiveExact(link, payload, length, waitMs, budget, progressCode, receiveError, options);
    if (status != kStatusOk) {
      link.outOfStep = true;  // the header has been taken: the rest is owed
      return status;
    }
  }
  *payloadLength = length;
  return kStatusOk;
}

int SendPhase(int command, Link& link, const ChunkSource& source, std::uint32_t count, bool tens,
              const LibOptions& options, WaitBudget& budget) {
  const std::uint32_t code = static_cast<std::uint32_t>(command) | kProgressBit;
  std::uint32_t sent = 0;
  int status = kStatusOk;
  while (status == kStatusOk && sent < count) {
    if (!Progress(options, code, kPhaseData, TransferPercent(sent, count, tens))) {
      status = kStatusAborted;
      break;
    }
    int w = link.io->waitWritable(link.socket, options.timeoutMs);
    if (w < 0) {
      status = kStatusSocket;
    } else if (w == 0) {
      if (!budget.Spend()) status = kStatusTimeout;
    } else {
      std::size_t n = count - sent < kTransferChunk ? count - sent : kTransferChunk;
      const std::uint8_t* chunk = source.next(source.context, n);
      status = chunk == nullptr ? kStatusRejected : SendWhole(link, chunk, n, options.timeoutMs, budget, false);
      if (status == kStatusOk) sent += static_cast<std::uint32_t>(n);
    }
  }
  // The last chunk is seldom a full segment: without a push it waits for
  // the device's delayed acknowledgement of the one before (~40 ms).
  if (status == kStatusOk && count > 0) plat::PushPending(link.socket);
  if (status == kStatusOk && !Progress(options, code, kPhaseData, 100)) status = kStatusAborted;
  if (status != kStatusOk) link.outOfStep = true;
  return status;
}

namespace {

int WaitForVerdict(int command, Link& link, std::uint32_t graceMs, bool tens, const LibOptions& options) {
  const std::uint32_t code = static_cast<std::uint32_t>(command) | kProgressBit;
  // Added in 64 bits so that a large timeout plus the grace doesn't wrap.
  const std::uint64_t limit = static_cast<std::uint64_t>(options.upgradeTimeoutMs) + graceMs;
  const std::uint32_t t0 = plat::TickMs();
  for (;;) {
    // The unsigned 32-bit difference survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10
    // is 32 ms.
    std::uint64_t elapsed = static_cast<std::uint32_t>(plat::TickMs() - t0);
    if (!Progress(options, code, kPhaseProcessing, TransferPercent(elapsed, options.upgradeTimeoutMs, tens))) {
      return kStatusAborted;
    }
    // Wait for the verdict itself rather than sleep between looks: the
    // transfer ends as soon as it arrives, the callbacks keep their cadence.
    std::uint64_t left = elapsed >= limit ? 0 : limit - elapsed;
    // The last slice shrinks to end at the limit: with 12000 ms allowed and 11800 gone, it waits
    // 200.
    std::uint32_t slice = left < kProcessingLookMs ? static_cast<std::uint32_t>(left) : kProcessingLookMs;
    int index = 0;
    int r = plat::WaitReadable(&link.socket, 1, slice, &index);
    if (r < 0) return kStatusSocket;
    if (r == 1) return kStatusOk;
    // Tested after the wait, so even a limit of 0 gets one look at the socket.
    if (static_cast<std::uint32_t>(plat::TickMs() - t0) >= limit) return kStatusTimeout;
  }
}

}  // namespace

int AwaitVerdict(int command, Link& link, std::uint32_t graceMs, bool tens, const LibOptions& options) {
  const std::uint32_t code = static_cast<std::uint32_t>(command) | kProgressBit;
  int status = WaitForVerdict(command, link, graceMs, tens, options);
  // An abort here leaves the verdict unread on the connection, which is why it counts as out of
  // step below.
  if (status == kStatusOk && !Progress(options, code, kPhaseProcessing, 100)) status = kStatusAborted;
  std::uint8_t header[kConfigHeaderSize];
  std::size_t length = 0;
  if (status == kStatusOk) {
    WaitBudget budget(options);
    status =
        ReceiveFrame(link, command, header, nullptr, 0, &length, options.timeoutMs, budget, 0, kStatusSocket, options);
  }
  if (status != kStatusOk) {
    link.outOfStep = true;
    return status;
  }
  return ConfigStatusOf(command, header[1]);
}

int ReceiveData(Link& link, const ReceivePlan& plan, const LibOptions& options, WaitBudget& budget) {
  std::uint8_t scratch[kDropChunk];
  std::uint32_t done = 0;
  // The pace rule: every window of waitMs must bring at least kMinPaceBytes
  // (or what is left); a window that brings less counts as an empty wait,
  // so a device that trickles cannot hold the caller for days.
  std::uint32_t windowStart = plat::TickMs();
  std::uint32_t windowDone = 0;
  while (done < plan.total) {
    if (plan.progressCode != 0 &&
        !Progress(options, plan.progressCode, kPhaseData, TransferPercent(done, plan.total, false))) {
      link.outOfStep = true;
      return kStatusAborted;
    }
    const std::uint32_t elapsed = plat::TickMs() - windowStart;
    if (elapsed >= plan.waitMs) {
      if (!budget.Spend()) {
        link.outOfStep = true;
        return kStatusTimeout;
      }
      windowStart = plat::TickMs();
      windowDone = done;
      continue;
    }
    int index = 0;
    int r = plat::WaitReadable(&link.socket, 1, plan.waitMs - elapsed, &index);
    if (r < 0) {
      link.outOfStep = true;
      return kStatusSocket;
    }
    if (r == 0) continue;  // the window's end is judged above
    int n;
    if (done < plan.keep) {
      std::size_t want = plan.keep - done;
      if (want > plan.piece) want = plan.piece;
      n = plat::Receive(link.socket, plan.buffer + done, want);
    } else {
      std::size_t want = plan.total - done;
      if (want > sizeof scratch) want = sizeof scratch;
      n = plat::Receive(link.socket, scratch, want);
    }
    if (n <= 0) {
      link.outOfStep = true;
      return n < 0 ? plan.receiveError : kStatusRejected;
    }
    done += static_cast<std::uint32_t>(n);
    const std::uint32_t owed = plan.total - windowDone < kMinPaceBytes ? plan.total - windowDone : kMinPaceBytes;
    if (done - windowDone >= owed) {
      windowStart = plat::TickMs();
      windowDone = done;
    }
  }
  return kStatusOk;
}

}  // namespace darv
