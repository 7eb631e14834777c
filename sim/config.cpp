// The configuration protocol of the simulated device: TCP 4900, one thread
// per connection, login, and the areas' configuration builders.
#include <algorithm>
#include <cstring>

#include "sim/impl.h"

namespace darvsim {

Bytes ConfigFrame(std::uint8_t code, std::uint8_t status, const Bytes& payload) {
  Bytes frame(kFrameHeaderBytes + payload.size(), 0);
  frame[0] = code;
  frame[1] = status;
  PutBe16(frame, 2, payload.size());
  if (!payload.empty()) std::memcpy(frame.data() + kFrameHeaderBytes, payload.data(), payload.size());
  return frame;
}

void Device::Impl::AcceptConnections() {
  plat::Socket sockets[2] = {listener, wake};
  const int count = wake != plat::kNoSocket ? 2 : 1;
  const std::uint32_t waitMs = wake != plat::kNoSocket ? kIdleMs : kPollMs;
  while (!stop) {
    Reap(false);
    int index = 0;
    if (plat::WaitReadable(sockets, count, waitMs, &index) != 1 || index != 0) continue;
    plat::Socket s = plat::Accept(listener, nullptr, nullptr);
    if (s == plat::kNoSocket) continue;
    // Scripted split replies must leave as two writes at once, not wait
    // for the client's delayed ACK.
    plat::SetNoDelay(s);
    Connection& c = connections.emplace_back();
    c.socket = s;
    {
      std::lock_guard<std::mutex> lock(mutex);
      c.number = ++opened;
      latest = c.number;
      latestLoggedIn = false;
      Record(ConnectionEvent::kOpened, c.number);
      for (std::uint8_t& byte : c.challenge) byte = static_cast<std::uint8_t>(random() & 0xFF);
    }
    c.thread = std::thread([this, &c] { ServeConnection(c); });
  }
  // A connection thread blocked in a send wakes when its socket is shut.
  for (Connection& c : connections) {
    if (!c.done) plat::Shutdown(c.socket);
  }
  Reap(true);
}

void Device::Impl::Reap(bool all) {
  for (auto it = connections.begin(); it != connections.end();) {
    if (!all && !it->done) {
      ++it;
      continue;
    }
    // Without `all` only connections marked done get here, so the join does not hold up accepting.
    // Join, close and erase must keep this order because the thread uses both the socket and the
    // element.
    it->thread.join();
    plat::Close(it->socket);
    it = connections.erase(it);
  }
}

void Device::Impl::ServeConnection(Connection& c) {
  Bytes buffer(65536);
  bool open = true;
  while (open && !stop) {
    if (c.stalled) {
      Pause(kPollMs);
      continue;
    }
    int index = 0;
    int ready = plat::WaitReadable(&c.socket, 1, kPollMs, &index);
    if (ready == 0) continue;
    int n = ready < 0 ? -1 : plat::Receive(c.socket, buffer.data(), buffer.size());
    if (n <= 0) {
      std::lock_guard<std::mutex> lock(mutex);
      ++closed;
      Record(ConnectionEvent::kClosed, closed);
      break;
    }
    c.pending.insert(c.pending.end(), buffer.begin(), buffer.begin() + n);
    open = Consume(c);
  }
  c.done = true;
}

bool Device::Impl::Consume(Connection& c) {
  for (;;) {
    if (c.stalled) return true;
    if (c.intake) {
      if (c.pending.empty()) return true;
      std::uint64_t want = c.stream.take - c.taken;
      if (c.stream.stopAt >= 0) want = std::min(want, static_cast<std::uint64_t>(c.stream.stopAt) - c.taken);
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(want, c.pending.size()));
      if (n > 0 && c.stream.taken) {
        std::lock_guard<std::mutex> lock(mutex);
        c.stream.taken(c.pending.data(), n);
      }
      c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(n));
      c.taken += n;
      if (!StopReached(c)) return false;
      if (c.stalled) return true;
      if (c.taken == c.stream.take && !FinishIntake(c)) return false;
      continue;
    }
    if (c.pending.size() < kFrameHeaderBytes) return true;
    std::size_t size = kFrameHeaderBytes + GetBe16(c.pending.data() + 2);
    if (c.pending.size() < size) return true;
    Bytes frame(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(size));
    c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(size));
    if (!AnswerFrame(c, frame)) return false;
  }
}

bool Device::Impl::AnswerFrame(Connection& c, const Bytes& frame) {
  int command = frame[0];
  Behaviour b;
  {
    std::lock_guard<std::mutex> lock(mutex);
    Received r;
    r.bytes = frame;
    r.connection = c.number;
    configLog.push_back(r);
    b = Take(configScript, command);
    // A restart is carried out whatever the reply is.
    if (command == 2 && c.loggedIn && frame.size() > kFrameHeaderBytes)
      restartModes.push_back(frame[kFrameHeaderBytes]);
  }
  Bytes reply;
  RawStream stream;
  bool noReply = false;
  switch (b.action) {
    case Action::kSilent:
      return true;
    case Action::kClose:
      plat::Shutdown(c.socket);
      return false;
    case Action::kReset:
      plat::Abort(c.socket);
      c.socket = plat::kNoSocket;
      return false;
    case Action::kRaw:
      reply = b.raw;
      break;
    case Action::kReply:
      BuildConfigReply(c, frame, reply, &stream, &noReply, b.status);
      if (noReply) {
        reply.clear();
      } else {
        Mutate(b, kFrameHeaderBytes, false, reply);
      }
      break;
  }
  // A device expects no data after a refusal.
  bool streams = b.action == Action::kReply && stream.active() && (noReply || reply[1] <= 1);
  const FaultPlan fault = faults.Apply(reply, false);
  if (fault.drop) return true;
  Turnaround(b.delayMs + fault.delayMs);
  if (stop) return false;
  if (fault.close) {
    // Part of the reply and of the data that follow it, then the close:
    // a transfer cut off in the middle.
    Bytes all = reply;
    if (streams) all.insert(all.end(), stream.out.begin(), stream.out.end());
    if (!all.empty()) SendAll(c.socket, all.data(), fault.closeAfter % all.size());
    plat::Shutdown(c.socket);
    return false;
  }
  if (streams && stream.piece == 0) {
    // Data sent at once leave with the reply, in one write.
    reply.insert(reply.end(), stream.out.begin(), stream.out.end());
    stream.out.clear();
  }
  if (b.splitAt > 0 && b.splitAt < reply.size()) {
    if (!SendAll(c.socket, reply.data(), b.splitAt)) return true;
    Pause(b.splitGapMs);
    SendAll(c.socket, reply.data() + b.splitAt, reply.size() - b.splitAt);
  } else if (!reply.empty()) {
    SendAll(c.socket, reply.data(), reply.size());
  }
  if (fault.duplicate && !reply.empty()) SendAll(c.socket, reply.data(), reply.size());
  return streams ? StartStream(c, std::move(stream)) : true;
}

bool Device::Impl::StartStream(Connection& c, RawStream stream) {
  for (std::size_t at = 0; at < stream.out.size() && !stop;) {
    // The gap falls only between pieces: 25 bytes in pieces of 10 go out as 10, 10 and 5 with two
    // pauses.
    if (at > 0) Pause(stream.gapMs);
    std::size_t n = std::min(stream.piece, stream.out.size() - at);
    if (!SendAll(c.socket, stream.out.data() + at, n)) break;
    at += n;
  }
  if (stream.closeAfterOut) {
    plat::Shutdown(c.socket);
    return false;
  }
  stream.out.clear();
  c.stream = std::move(stream);
  c.taken = 0;
  if (c.stream.take == 0) return c.stream.finish ? FinishIntake(c) : true;
  c.intake = true;
  // Covers a stopAt of 0, which must act before any byte is read.
  return StopReached(c);
}

bool Device::Impl::FinishIntake(Connection& c) {
  Bytes frame;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (c.stream.finish) frame = c.stream.finish();
  }
  // Read before the stream is reset on the next line. The reset makes the following bytes count as
  // frames again.
  std::uint32_t delay = c.stream.finishDelayMs;
  c.stream = RawStream{};
  c.intake = false;
  c.taken = 0;
  Pause(delay);
  if (stop) return false;
  if (!frame.empty()) SendAll(c.socket, frame.data(), frame.size());
  return true;
}

// False means closed. A stall returns true and sets c.stalled, so callers that go on must test
// that as well.
bool Device::Impl::StopReached(Connection& c) {
  if (c.stream.stopAt < 0 || c.taken < static_cast<std::uint64_t>(c.stream.stopAt)) return true;
  if (c.stream.stopCloses) {
    plat::Shutdown(c.socket);
    return false;
  }
  c.stalled = true;
  return true;
}

bool Device::Impl::SendAll(plat::Socket s, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    int n = plat::Send(s, data, length);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

void Device::Impl::BuildConfigReply(Connection& c, const Bytes& frame, Bytes& reply, RawStream* stream, bool* noReply,
                                    int statusByte) {
  int command = frame[0];
  std::lock_guard<std::mutex> lock(mutex);
  if (command == 0) return Challenge(c, reply);
  if (command == 1) {
    Credential(c, frame, reply);
    if (statusByte >= 0 && statusByte != kConfigOk) {
      // A refused login logs nobody in.
      c.loggedIn = false;
      c.loginPassword.clear();
      if (c.number == latest) latestLoggedIn = false;
    }
    if (c.loggedIn && !c.loginRecorded) {
      c.loginRecorded = true;
      Record(ConnectionEvent::kLogin, c.number);
    }
    return;
  }
  if (!c.loggedIn) {
    reply = ConfigFrame(static_cast<std::uint8_t>(command), kConfigRefused);
    return;
  }
  // Commands no area simulates get an empty success.
  auto it = registry.config.find(command);
  if (it == registry.config.end()) {
    reply = ConfigFrame(static_cast<std::uint8_t>(command), kConfigOk);
    return;
  }
  // A refusal (any status but 1, and 0 for a command that streams, which
  // accepts with 0 too) must leave the device as it was: the builder runs on
  // copies that are dropped.
  const bool mayRefuse = statusByte >= 0 && statusByte != kConfigOk;
  State before;
  std::string passwordBefore;
  if (mayRefuse) {
    before = state;
    passwordBefore = password;
  }
  ConfigRequest r{identity, frame, state, c.loginPassword, password, c.number};
  it->second(r, reply);
  if (mayRefuse && !r.noReply && !(statusByte == 0 && r.stream.active())) {
    state = std::move(before);
    password = std::move(passwordBefore);
    r.stream = RawStream{};
  }
  if (stream) *stream = std::move(r.stream);
  if (noReply) *noReply = r.noReply;
}

void Device::Impl::Challenge(Connection& c, Bytes& reply) {
  reply = ConfigFrame(0, kConfigOk, Bytes(c.challenge, c.challenge + 4));
}

// Called with the lock held.
void Device::Impl::Credential(Connection& c, const Bytes& frame, Bytes& reply) {
  bool plain =
      options.plainForm == 1 || (options.plainForm != 0 && (identity.productCode & 0xFFFFFF00u) == 0x80004000u);
  std::uint8_t expected[16] = {};
  if (plain) {
    std::memcpy(expected, password.data(), std::min<std::size_t>(password.size(), 16));
  } else {
    Bytes text(password.begin(), password.end());
    text.insert(text.end(), c.challenge, c.challenge + 4);
    Md5(text.data(), text.size(), expected);
  }
  c.loggedIn =
      frame.size() >= kFrameHeaderBytes + 16 && std::memcmp(frame.data() + kFrameHeaderBytes, expected, 16) == 0;
  c.loginPassword = c.loggedIn ? password : std::string();
  if (c.number == latest) latestLoggedIn = c.loggedIn;
  reply = ConfigFrame(1, c.loggedIn ? kConfigOk : static_cast<std::uint8_t>(options.rejectStatus));
}

}  // namespace darvsim
