#include "query/transport.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "core/frame.h"
#include "core/seams.h"
#include "route/route.h"

namespace darv {
namespace {

constexpr std::uint16_t kFirstPort = 13316;
constexpr std::uint16_t kPortStep = 4096;
constexpr std::uint32_t kPollSliceMs = 10;
constexpr unsigned kCandidates = 13;
constexpr std::uint32_t kMostQuarantineMs = 60000;
// Datagrams dropped per socket before a request at most: a flood cannot
// hold the caller here.
constexpr int kMostDrained = 256;

// Per candidate port, the device whose unanswered request went out from it
// and the tick until which queries to that device pass it over (the high
// and low 32 bits; 0: none). Only that device's late reply could be taken
// there, since a query accepts replies from its own device alone.
std::atomic<std::uint64_t> g_quarantine[kCandidates];

bool Quarantined(unsigned k, std::uint32_t device, std::uint32_t now) {
  if (device == 0) return false;
  const std::uint64_t q = g_quarantine[k].load(std::memory_order_relaxed);
  const std::uint32_t until = static_cast<std::uint32_t>(q);
  return q != 0 && static_cast<std::uint32_t>(q >> 32) == device && static_cast<std::int32_t>(until - now) > 0;
}

void Quarantine(std::uint16_t port, std::uint32_t device, std::uint32_t until) {
  if (device == 0 || port < kFirstPort || (port - kFirstPort) % kPortStep != 0) return;  // a system-chosen port
  const unsigned k = (port - kFirstPort) / kPortStep;
  if (k >= kCandidates) return;
  g_quarantine[k].store(static_cast<std::uint64_t>(device) << 32 | until, std::memory_order_relaxed);
}

// Binds `s` to the first candidate from *k on that is neither taken nor
// quarantined for `device`, or else to a port the system chooses. The port bound, 0 when
// none could be.
std::uint16_t BindCandidate(plat::Socket s, std::uint32_t address, std::uint32_t device, unsigned* k) {
  const std::uint32_t now = plat::TickMs();
  for (; *k < kCandidates; ++*k) {
    if (Quarantined(*k, device, now)) continue;
    const std::uint16_t port = static_cast<std::uint16_t>(kFirstPort + kPortStep * *k);
    if (plat::Bind(s, address, port)) return port;
  }
  // Every candidate is taken (in this process or another): no query fails
  // for want of a local port.
  std::uint16_t port = 0;
  if (!plat::Bind(s, address, 0) || !plat::LocalName(s, nullptr, &port)) return 0;
  return port;
}

}  // namespace

std::uint32_t QuarantineMs(std::uint32_t timeoutMs) {
  std::uint64_t ms = static_cast<std::uint64_t>(timeoutMs) * 2;
  return ms > kMostQuarantineMs ? kMostQuarantineMs : static_cast<std::uint32_t>(ms);
}

void QuerySocketSet::MarkUnanswered(std::uint32_t sentAt, std::uint32_t timeoutMs) const {
  std::uint32_t until = sentAt + QuarantineMs(timeoutMs);
  if (until == 0) until = 1;
  if (!unanswered || static_cast<std::int32_t>(until - quarantineUntil) > 0) quarantineUntil = until;
  unanswered = true;
}

bool IsBroadcastTarget(const LocalAddressTable& host, std::uint32_t address) {
  if (address == 0xffffffffu) return true;
  for (int i = 0; i < host.count; ++i) {
    const std::uint32_t mask = host.netmask[i];
    const std::uint32_t hostBits = ~mask;
    // An unknown mask, and a /31 or /32, give no broadcast address.
    if (mask == 0 || std::popcount(hostBits) < 2) continue;
    if ((address & mask) == (host.address[i] & mask) && (address & hostBits) == hostBits) return true;
  }
  return false;
}

bool QueryReplyAcceptable(const std::uint8_t* datagram, std::size_t length, int command, std::uint32_t sequence) {
  if (length < 8) return false;  // too short to carry the header it is judged by
  std::uint32_t seq;
  std::memcpy(&seq, datagram + 4, 4);
  return datagram[0] == static_cast<std::uint8_t>(command | 0x80) && datagram[1] == 0 && seq == sequence;
}

int QueryOpen(QuerySocketSet& set, bool perAddress, std::uint32_t device) {
  set.count = 0;
  set.device = device;
  set.unanswered = false;
  int wanted = perAddress ? g_localAddresses.count : 1;
  unsigned k = 0;  // shared by the whole set: later sockets start where the last one bound
  for (int i = 0; i < wanted; ++i) {
    plat::Socket s = plat::UdpSocket();
    if (s == plat::kNoSocket) {
      QueryClose(set);
      return kStatusSocket;
    }
    if (!plat::SetBroadcast(s)) {
      plat::Close(s);
      QueryClose(set);
      return kStatusSocket;
    }
    std::uint32_t address = perAddress ? g_localAddresses.address[i] : 0;
    std::uint16_t port = BindCandidate(s, address, device, &k);
    if (port == 0) {
      plat::Close(s);  // not even a system-chosen port: this address gets no socket
      continue;
    }
    set.socket[set.count] = s;
    set.address[set.count] = address;
    set.port[set.count] = port;
    ++set.count;
  }
  return kStatusOk;
}

int QueryClose(QuerySocketSet& set) {
  // An unanswered request's reply may still come: keep its ports from the
  // next queries to the device, which it would otherwise seem to answer.
  for (int i = 0; i < set.count; ++i) {
    if (set.unanswered) Quarantine(set.port[i], set.device, set.quarantineUntil);
    plat::Close(set.socket[i]);
    set.socket[i] = plat::kNoSocket;
  }
  set.count = 0;
  set.unanswered = false;
  return kStatusOk;
}

int QuerySend(const QuerySocketSet& set, std::uint32_t address, std::uint16_t port, const void* bytes,
              std::size_t length) {
  int failed = 0;
  for (int i = 0; i < set.count; ++i) {
    if (plat::SendTo(set.socket[i], bytes, length, address, port) < 0) ++failed;
  }
  // One successful send is enough, since some host addresses may have no way to the target. An
  // empty set fails too, because 0 equals 0.
  return failed == set.count ? kStatusSocket : kStatusOk;
}

// Never waits. Success with length 0 means that nothing usable was there, so an empty datagram
// counts as none.
int QueryPoll(const QuerySocketSet& set, std::uint8_t* buffer, std::size_t capacity, QueryReceived* received) {
  *received = QueryReceived{};
  if (set.count == 0) return kStatusOk;
  int index = -1;
  int r = plat::WaitReadable(set.socket, set.count, 0, &index);
  if (r < 0) return kStatusSocket;
  if (r == 0) return kStatusOk;
  received->host = set.address[index];
  std::uint8_t datagram[kMaxReply];
  std::size_t length = 0;
  std::uint16_t port = 0;
  switch (plat::RecvFrom(set.socket[index], datagram, sizeof datagram, &length, &received->sender, &port)) {
    case plat::Recv::kTooBig:
      received->sender = 0;
      return kStatusOk;  // lost, as if it never came
    case plat::Recv::kError:
      return kStatusSocket;
    case plat::Recv::kOk:
      break;
  }
  received->length = length < capacity ? length : capacity;
  std::memcpy(buffer, datagram, received->length);
  return kStatusOk;
}

int QueryWait(const QuerySocketSet& set, int command, std::uint32_t sequence, std::size_t capacity,
              std::uint8_t* buffer, QueryReceived* received, const LibOptions& options, std::uint32_t fromOnly,
              QueryEcho echo) {
  const std::uint32_t start = plat::TickMs();
  const std::uint32_t limit = options.timeoutMs;
  std::uint8_t datagram[kMaxReply];
  for (;;) {
    std::uint32_t elapsed = plat::TickMs() - start;
    if (elapsed > limit) break;
    if (!Progress(options, static_cast<std::uint32_t>(command), 0, 0)) return kStatusAborted;
    QueryReceived got;
    if (QueryPoll(set, datagram, sizeof datagram, &got) != kStatusOk) return kStatusSocket;
    if (got.length == 0) {
      // Wait for readiness instead of sleeping, so a reply is taken the
      // moment it arrives; the callback keeps its cadence of about 10 ms.
      elapsed = plat::TickMs() - start;
      std::uint32_t left = elapsed > limit ? 0 : limit - elapsed + 1;
      std::uint32_t slice = left < kPollSliceMs ? left : kPollSliceMs;
      if (IdleWait(set.socket, set.count, slice) < 0) return kStatusSocket;
      continue;
    }
    if (fromOnly != 0 && got.sender != fromOnly) continue;
    if (!QueryReplyAcceptable(datagram, got.length, command, sequence)) continue;
    // The reply to another request of the same command (a late one).
    if (echo.offset != 0 && got.length > echo.offset && datagram[echo.offset] != echo.value) continue;
    got.length = got.length < capacity ? got.length : capacity;
    std::memcpy(buffer, datagram, got.length);
    if (received) *received = got;
    return kStatusOk;
  }
  return kStatusTimeout;
}

int QueryExchange(int command, const QuerySocketSet& set, std::uint32_t address, const void* request,
                  std::size_t requestLength, std::uint8_t* reply, std::size_t replyCapacity, const LibOptions& options,
                  std::size_t* replyLength, QueryEcho echo) {
  QueryDrain(set);
  std::uint32_t lastSend = plat::TickMs();
  int status = QuerySend(set, address, kQueryPort, request, requestLength);
  if (status != kStatusOk) return status;
  // A broadcast target can be answered by anyone; a device only by itself.
  const std::uint32_t from = IsBroadcastTarget(g_localAddresses, address) ? 0 : address;
  int attempts = 0;
  for (;;) {
    QueryReceived got;
    status = QueryWait(set, command, 0, replyCapacity, reply, &got, options, from, echo);
    if (status == kStatusOk) {
      if (attempts > 0) set.MarkUnanswered(lastSend, options.timeoutMs);  // an earlier send's reply may follow
      if (replyLength) *replyLength = got.length;
      return kStatusOk;
    }
    set.MarkUnanswered(lastSend, options.timeoutMs);
    if (status != kStatusTimeout) return status;
    if (++attempts >= options.retries) return kStatusTimeout;
    lastSend = plat::TickMs();
    status = QuerySend(set, address, kQueryPort, request, requestLength);
    if (status != kStatusOk) return status;
  }
}

void QueryDrain(const QuerySocketSet& set) {
  std::uint8_t scratch[8];
  for (int n = 0; n < kMostDrained * set.count; ++n) {
    QueryReceived got;
    if (QueryPoll(set, scratch, sizeof scratch, &got) != kStatusOk) return;
    if (got.length == 0 && got.sender == 0) return;  // nothing (more) waiting
  }
}

void QueryHeader(std::uint8_t* buffer, int command, std::size_t totalLength, const DSINFO& record) {
  buffer[0] = static_cast<std::uint8_t>(command);
  buffer[1] = 0;
  PutBigEndian16(buffer + 2, totalLength);
  std::memset(buffer + 4, 0, 4);
  std::memcpy(buffer + 8, &record.productCode, 4);
  std::memcpy(buffer + 12, &record.modelCode, 2);
  std::memcpy(buffer + 14, record.macAddress, 6);
}

int QueryCall(int command, const QuerySocketSet& set, std::uint32_t target, const DSINFO& record,
              std::span<const std::uint8_t> payload, std::span<std::uint8_t> reply, const LibOptions& options,
              std::size_t* length, QueryEcho echo) {
  if (payload.size() > kMaxQueryPayload) return kStatusRejected;
  std::uint8_t request[kQueryHeaderSize + kMaxQueryPayload];
  const std::size_t total = kQueryHeaderSize + payload.size();
  QueryHeader(request, command, total, record);
  if (!payload.empty()) std::memcpy(request + kQueryHeaderSize, payload.data(), payload.size());
  return QueryExchange(command, set, target, request, total, reply.data(), reply.size(), options, length, echo);
}

int QueryDispatch(int command, const DSINFO& record, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  QuerySocketSet set;
  if (QueryOpen(set, false, record.targetAddress) != kStatusOk) return kStatusSocket;
  int status = kStatusOk;
  {
    RouteScope route(record);
    for (const QueryCommand* c = kQueryCommandTable; c->code != 0 || c->handler != nullptr; ++c) {
      if (c->code == static_cast<std::uint16_t>(command)) {
        status = c->handler(set, record.targetAddress, record, a, b, options);
        break;
      }
    }
  }
  QueryClose(set);
  return status;
}

}  // namespace darv
