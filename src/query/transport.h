// Query protocol transport: one UDP request to a device's port 4800 and one
// reply, with re-sends, time-outs and the caller's progress callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/fields.h"
#include "core/state.h"

namespace darv {

constexpr std::size_t kQueryHeaderSize = 20;
// As large as the largest reply capacity a handler names (the network
// status tables), so no reply a handler accepts is ever cut by the transport.
constexpr std::size_t kMaxReply = 4120;

struct QuerySocketSet {
  int count = 0;
  plat::Socket socket[kMaxLocalAddresses];
  std::uint32_t address[kMaxLocalAddresses];
  std::uint16_t port[kMaxLocalAddresses];
  // The device the set's queries go to (0: none in particular, a search).
  std::uint32_t device = 0;
  // Set by an exchange that sent a request it got no answer to: its answer
  // may still come, so QueryClose keeps the ports from the next queries to
  // the same device until `quarantineUntil` (see QuarantineMs).
  mutable bool unanswered = false;
  mutable std::uint32_t quarantineUntil = 0;
  // A request sent at `sentAt` went unanswered.
  void MarkUnanswered(std::uint32_t sentAt, std::uint32_t timeoutMs) const;
};

// A reply's byte that must echo the request (the port number of a per-port
// query); offset 0 checks nothing. A reply too short to hold the byte is
// left to the handler's size rule.
struct QueryEcho {
  std::size_t offset = 0;
  std::uint8_t value = 0;
};

// How long after an unanswered request its candidate port is passed over by
// later queries to the same device: twice the exchange's time-out (a reply
// later than that counts as lost), at most a minute.
std::uint32_t QuarantineMs(std::uint32_t timeoutMs);

// What a wait received: its length (cut to the capacity), its sender and
// the host address of the socket it arrived on.
struct QueryReceived {
  std::size_t length = 0;
  std::uint32_t sender = 0;
  std::uint32_t host = 0;
};

// `device`: the address the set's queries go to, whose quarantined ports
// it passes over (0 for none).
int QueryOpen(QuerySocketSet& set, bool perAddress, std::uint32_t device = 0);
int QueryClose(QuerySocketSet& set);
int QuerySend(const QuerySocketSet& set, std::uint32_t address, std::uint16_t port, const void* bytes,
              std::size_t length);
int QueryPoll(const QuerySocketSet& set, std::uint8_t* buffer, std::size_t capacity, QueryReceived* received);
// Waits for the reply to `command`. With `fromOnly` nonzero, datagrams from
// any other sender are dropped like strays.
int QueryWait(const QuerySocketSet& set, int command, std::uint32_t sequence, std::size_t capacity,
              std::uint8_t* buffer, QueryReceived* received, const LibOptions& options, std::uint32_t fromOnly = 0,
              QueryEcho echo = {});
// Drops every datagram already waiting on the set's sockets (at most a
// bounded number), so nothing sent before a request can answer it.
void QueryDrain(const QuerySocketSet& set);
// Sends `request` to the device and waits for its reply; only the device
// the request went to can answer it, unless it went to a broadcast address.
// Datagrams waiting before the first send are dropped.
int QueryExchange(int command, const QuerySocketSet& set, std::uint32_t address, const void* request,
                  std::size_t requestLength, std::uint8_t* reply, std::size_t replyCapacity, const LibOptions& options,
                  std::size_t* replyLength = nullptr, QueryEcho echo = {});

// The longest request payload of any query (the paged network status, the
// port alert and the routing table: 4 bytes).
constexpr std::size_t kMaxQueryPayload = 4;

// The one query of every handler: the header for `record`, then `payload`,
// and the reply into `reply` (its size is the capacity); *length is what
// arrived. A payload longer than kMaxQueryPayload is refused (status 0)
// and nothing is sent.
int QueryCall(int command, const QuerySocketSet& set, std::uint32_t target, const DSINFO& record,
              std::span<const std::uint8_t> payload, std::span<std::uint8_t> reply, const LibOptions& options,
              std::size_t* length = nullptr, QueryEcho echo = {});

// Whether `address` is a broadcast address: the limited broadcast, or the
// directed broadcast of the subnet of one of the host's addresses. A
// request sent there may be answered by any device.
bool IsBroadcastTarget(const LocalAddressTable& host, std::uint32_t address);

// Whether a datagram is the reply to `command`: code | 0x80, status 0, the
// sequence, and long enough to hold them.
bool QueryReplyAcceptable(const std::uint8_t* datagram, std::size_t length, int command, std::uint32_t sequence);

// The 20-byte header of a request: code, status 0, big-endian total
// length, sequence 0 and the device's identity.
void QueryHeader(std::uint8_t* buffer, int command, std::size_t totalLength, const DSINFO& record);

using QueryHandler = int (*)(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                             std::uintptr_t b, const LibOptions& options);

struct QueryCommand {
  std::uint16_t code;
  QueryHandler handler;
};

// Every query code's handler, ended by an all-zero entry; in
// commands/query.cpp, above the transport and the settings areas.
extern const QueryCommand kQueryCommandTable[];

namespace testing {
// Makes QueryWait sleep the whole 10 ms slice when nothing has arrived
// instead of waiting for readiness (for benchmarks of what that costs).
// Only in darv_static (core/seams_testing.cpp).
void SleepWhileWaiting(bool on);
}  // namespace testing

}  // namespace darv
