// The configuration protocol of the simulated device: TCP 4900, one thread
// per connection, login, and the areas' configuration builders.
#include <algorithm>
#include <cstring>

#include "sim/impl.h"

namespace darvsim {

Bytes ConfigFrame(std::uint8_t code, std::uint8_t status, const Bytes& payload) {
  Bytes frame(kFrameHeader + payload.size(), 0);
  frame[0] = code;
  frame[1] = status;
  PutBe16(frame, 2, payload.size());
  if (!payload.empty()) std::memcpy(frame.data() + kFrameHeader, payload.data(), payload.size());
  return frame;
}

void Device::Impl::AcceptConnections() {
  while (!stop) {
    Reap(false);
    int index = 0;
    if (plat::WaitReadable(&listener, 1, kPollMs, &index) != 1) continue;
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
    it->thread.join();
    plat::Close(it->socket);
    it = connections.erase(it);
  }
}

void Device::Impl::ServeConnection(Connection& c) {
  Bytes buffer(8192);
  bool open = true;
  while (open && !stop) {
    int index = 0;
    int ready = plat::WaitReadable(&c.socket, 1, kPollMs, &index);
    if (ready == 0) continue;
    int n = ready < 0 ? -1 : plat::Receive(c.socket, buffer.data(), buffer.size());
    if (n <= 0) {
      std::lock_guard<std::mutex> lock(mutex);
      ++closed;
      break;
    }
    c.pending.insert(c.pending.end(), buffer.begin(), buffer.begin() + n);
    while (open && c.pending.size() >= kFrameHeader) {
      std::size_t size = kFrameHeader + Be16(c.pending.data() + 2);
      if (c.pending.size() < size) break;
      Bytes frame(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(size));
      c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(size));
      open = AnswerFrame(c, frame);
    }
  }
  c.done = true;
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
    if (command == 2 && c.loggedIn && frame.size() > kFrameHeader) restartModes.push_back(frame[kFrameHeader]);
  }
  Bytes reply;
  switch (b.action) {
    case Action::kSilent:
      return true;
    case Action::kClose:
      plat::Shutdown(c.socket);
      return false;
    case Action::kRaw:
      reply = b.raw;
      break;
    case Action::kReply:
      BuildConfigReply(c, frame, reply);
      Mutate(b, kFrameHeader, false, reply);
      break;
  }
  const FaultPlan fault = faults.Apply(reply, false);
  if (fault.drop) return true;
  Turnaround(b.delayMs + fault.delayMs);
  if (stop) return false;
  if (fault.close) {
    SendAll(c.socket, reply.data(), fault.closeAfter);
    plat::Shutdown(c.socket);
    return false;
  }
  if (b.splitAt > 0 && b.splitAt < reply.size()) {
    if (!SendAll(c.socket, reply.data(), b.splitAt)) return true;
    Pause(b.splitGapMs);
    SendAll(c.socket, reply.data() + b.splitAt, reply.size() - b.splitAt);
  } else {
    SendAll(c.socket, reply.data(), reply.size());
  }
  if (fault.duplicate) SendAll(c.socket, reply.data(), reply.size());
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

void Device::Impl::BuildConfigReply(Connection& c, const Bytes& frame, Bytes& reply) {
  int command = frame[0];
  std::lock_guard<std::mutex> lock(mutex);
  if (command == 0) return Challenge(c, reply);
  if (command == 1) return Credential(c, frame, reply);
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
  ConfigRequest r{identity, frame, state, c.loginPassword, password, c.number};
  it->second(r, reply);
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
  c.loggedIn = frame.size() >= kFrameHeader + 16 && std::memcmp(frame.data() + kFrameHeader, expected, 16) == 0;
  c.loginPassword = c.loggedIn ? password : std::string();
  if (c.number == latest) latestLoggedIn = c.loggedIn;
  reply = ConfigFrame(1, c.loggedIn ? kConfigOk : static_cast<std::uint8_t>(options.rejectStatus));
}

}  // namespace darvsim
