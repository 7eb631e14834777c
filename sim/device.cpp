// Start, stop and the scripting interface of the simulated device.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "sim/impl.h"

namespace darvsim {

// Starts and stops the simulated device and gives tests their hold on it: scripted behaviour,
// logs, counters and waits. Start opens the sockets and only then launches the query and accept
// threads; Stop raises the stop flag, joins them and closes the sockets afterwards. Device
// forwards to Impl, and its script and log methods take the mutex those threads use too. Mutate
// bends a finished reply to a script, where a negative status, command byte or length field leaves
// the built value alone.
void Mutate(const Behaviour& b, std::size_t headerLength, bool query, Bytes& reply) {
  // Padding only lengthens; a padTo below the current size cuts nothing.
  if (b.padTo > reply.size()) reply.resize(b.padTo, 0);
  if (reply.size() < 4) reply.resize(4, 0);
  if (b.padTo > 0) PutBe16(reply, 2, reply.size() - headerLength);
  // Comes after the padding, so a scripted length wins over the computed one and may disagree with
  // the real size.
  if (b.lengthField >= 0) PutBe16(reply, 2, static_cast<std::size_t>(b.lengthField));
  if (b.status >= 0) reply[1] = static_cast<std::uint8_t>(b.status);
  if (b.commandByte >= 0) reply[0] = static_cast<std::uint8_t>(b.commandByte);
  if (query) {
    if (reply.size() < 8) reply.resize(8, 0);
    std::memcpy(reply.data() + 4, &b.sequence, 4);
  }
}

// Sleeps in slices of at most kPollMs so that a stop ends it early; callers that go on to send
// check `stop` afterwards. The unsigned difference survives a wrap of the tick counter: from
// 0xFFFFFFF0 to 0x10 is 32 ms.
void Device::Impl::Pause(std::uint32_t ms) {
  std::uint32_t start = plat::TickMs();
  while (!stop) {
    std::uint32_t spent = plat::TickMs() - start;
    if (spent >= ms) return;
    plat::SleepMs(std::min(ms - spent, kPollMs));
  }
}

void Device::Impl::Turnaround(std::uint32_t delayMs) {
  if (options.turnaroundUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(options.turnaroundUs));
  Pause(delayMs);
}

// Needs the mutex held, as it changes the script. With times 2 the entry serves two commands and
// is then erased; a negative count never runs out. The copy is made first because the erase
// destroys the entry.
Behaviour Device::Impl::Take(std::map<int, Behaviour>& script, int command) {
  auto it = script.find(command);
  if (it == script.end()) return Behaviour{};
  Behaviour b = it->second;
  if (it->second.times > 0 && --it->second.times == 0) script.erase(it);
  return b;
}

// Undoes a partial Start and returns false so that Start can return it directly. No thread is
// running yet, so the sockets can be closed at once.
bool Device::Impl::Fail(const std::string& what) {
  error = what + " (device " + IpText(identity.address) + ")";
  CloseSockets();
  plat::Cleanup();
  started = false;
  return false;
}

void Device::Impl::CloseSockets() {
  for (plat::Socket* s : {&unicast, &broadcast, &directed, &listener, &rawSocket, &wake}) {
    plat::Close(*s);
    *s = plat::kNoSocket;
  }
  for (auto& [address, s] : replySockets) plat::Close(s);
  replySockets.clear();
}

bool Device::Impl::Start() {
  if (started) return true;
  error.clear();
  if (!plat::Startup()) {
    error = "socket layer start-up failed";
    return false;
  }
  started = true;
  bool raw = options.rawQuery == 1 || (options.rawQuery == -1 && !BindKeepsAddress());
  if (raw) {
    rawSocket = plat::RawUdpSocket();
    if (rawSocket == plat::kNoSocket && options.rawQuery == 1) return Fail("cannot open a raw socket");
  }
  unicast = plat::UdpSocket();
  if (!plat::SetReuseAddress(unicast) || !plat::Bind(unicast, identity.address, kQueryPort)) {
    return Fail("cannot bind UDP 4800");
  }
  if (options.answerBroadcast && rawSocket == plat::kNoSocket) {
    broadcast = plat::UdpSocket();
    if (!plat::SetReuseAddress(broadcast) || !plat::Bind(broadcast, kBroadcast, kQueryPort)) {
      return Fail("cannot bind UDP 255.255.255.255:4800");
    }
  }
  if (options.directedBroadcast != 0 && rawSocket == plat::kNoSocket) {
    directed = plat::UdpSocket();
    if (!plat::SetReuseAddress(directed) || !plat::Bind(directed, options.directedBroadcast, kQueryPort)) {
      return Fail("cannot bind UDP " + IpText(options.directedBroadcast) + ":4800");
    }
  }
  if (options.listenConfig) {
    listener = plat::TcpSocket();
    if (!plat::SetReuseAddress(listener) || !plat::Bind(listener, identity.address, kConfigPort) ||
        !plat::Listen(listener, 16)) {
      return Fail("cannot listen on TCP 4900");
    }
  }
  // Without a wake socket the threads fall back to short waits.
  wake = plat::UdpSocket();
  if (wake == plat::kNoSocket || !plat::Bind(wake, Ip("127.0.0.1"), 0) || !plat::LocalName(wake, nullptr, &wakePort)) {
    plat::Close(wake);
    wake = plat::kNoSocket;
  }
  stop = false;
  queryThread = std::thread([this] { ServeQueries(); });
  if (listener != plat::kNoSocket) acceptThread = std::thread([this] { AcceptConnections(); });
  return true;
}

// Sends one byte from a socket bound to the device's address to one on loopback and looks at the
// source address that arrives. If a step fails or nothing comes within 200 ms the answer stays
// true, so no raw socket is tried on an unclear result.
bool Device::Impl::BindKeepsAddress() const {
  const std::uint32_t loopback = Ip("127.0.0.1");
  if (identity.address == loopback) return true;
  plat::Socket a = plat::UdpSocket(), b = plat::UdpSocket();
  bool keeps = true;
  std::uint16_t port = 0;
  const std::uint8_t probe = 0;
  int index = 0;
  // Binding to port 0 lets the system pick a free port, which LocalName then reads back as the
  // target of the probe.
  if (plat::Bind(a, identity.address, 0) && plat::Bind(b, loopback, 0) && plat::LocalName(b, nullptr, &port) &&
      plat::SendTo(a, &probe, 1, loopback, port) == 1 && plat::WaitReadable(&b, 1, 200, &index) == 1) {
    std::uint8_t byte = 0;
    std::size_t length = 0;
    std::uint32_t from = 0;
    if (plat::RecvFrom(b, &byte, 1, &length, &from, nullptr) == plat::Recv::kOk) keeps = from == identity.address;
  }
  plat::Close(a);
  plat::Close(b);
  return keeps;
}

void Device::Impl::Stop() {
  if (!started) return;
  stop = true;
  if (wake != plat::kNoSocket) {
    const std::uint8_t byte = 0;
    plat::SendTo(wake, &byte, 1, Ip("127.0.0.1"), wakePort);
  }
  if (queryThread.joinable()) queryThread.join();
  if (acceptThread.joinable()) acceptThread.join();
  CloseSockets();
  plat::Cleanup();
  started = false;
}

std::uint32_t Ip(const char* dotted) {
  if (dotted == nullptr) return 0;
  std::uint8_t octets[4];
  const char* p = dotted;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return 0;
    if (*p < '0' || *p > '9') return 0;
    unsigned value = 0;
    int digits = 0;
    // Reading up to four digits lets the check below reject "0256" by its digit count and keeps
    // the value small however long the text is.
    while (*p >= '0' && *p <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(*p++ - '0');
      ++digits;
    }
    if (value > 255 || digits > 3) return 0;
    octets[i] = static_cast<std::uint8_t>(value);
  }
  if (*p != '\0') return 0;
  std::uint32_t address;
  std::memcpy(&address, octets, 4);
  return address;
}

std::string IpText(std::uint32_t address) {
  std::uint8_t o[4];
  std::memcpy(o, &address, 4);
  return std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." + std::to_string(o[3]);
}

Device::Device(const Identity& identity, const Options& options) : impl_(std::make_unique<Impl>(identity, options)) {}

// The threads work on impl_, so they must have ended before it is destroyed.
Device::~Device() { Stop(); }

bool Device::Start() { return impl_->Start(); }
void Device::Stop() { impl_->Stop(); }
const std::string& Device::Error() const { return impl_->error; }
const Identity& Device::identity() const { return impl_->identity; }

// A behaviour with times 0 removes the script for this command; any other replaces the earlier one
// along with what was left of its count.
void Device::SetQuery(int command, const Behaviour& behaviour) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (behaviour.times == 0) {
    impl_->queryScript.erase(command);
  } else {
    impl_->queryScript[command] = behaviour;
  }
}

void Device::SetConfig(int command, const Behaviour& behaviour) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (behaviour.times == 0) {
    impl_->configScript.erase(command);
  } else {
    impl_->configScript[command] = behaviour;
  }
}

void Device::ResetBehaviour() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->queryScript.clear();
  impl_->configScript.clear();
}

// Affects later logins only: connections already logged in stay so and keep the password they
// used.
void Device::SetPassword(const std::string& password) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->password = password;
}

std::string Device::Password() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->password;
}

// Returns a copy made under the lock, so the caller can read it while the device goes on logging.
std::vector<Received> Device::QueryLog() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->queryLog;
}

std::vector<Received> Device::ConfigLog() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->configLog;
}

void Device::ClearLogs() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->queryLog.clear();
  impl_->configLog.clear();
}

// Counts the whole log, not what arrives after the call: with 3 queries already logged, waiting
// for one more takes n = 4.
bool Device::WaitQueries(std::size_t n, std::uint32_t ms) const {
  return impl_->WaitFor([this, n] { return impl_->queryLog.size() >= n; }, ms);
}

bool Device::WaitConfigs(std::size_t n, std::uint32_t ms) const {
  return impl_->WaitFor([this, n] { return impl_->configLog.size() >= n; }, ms);
}

int Device::ConnectionsOpened() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->opened;
}

int Device::ConnectionsClosed() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->closed;
}

// The total runs over all connections so far, and ClearLogs does not reset it.
bool Device::WaitClosed(int n, std::uint32_t ms) const {
  return impl_->WaitFor([this, n] { return impl_->closed >= n; }, ms);
}

bool Device::LoggedIn() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->latestLoggedIn;
}

std::vector<ConnectionEvent> Device::TakeConnectionEvents() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return std::exchange(impl_->connectionEvents, {});
}

std::vector<int> Device::RestartModes() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->restartModes;
}

void Device::InjectFaults(const Faults& faults) { impl_->faults.Set(faults); }

FaultCounts Device::FaultTally() const { return impl_->faults.Counts(); }

bool Device::SendDatagram(std::uint32_t address, std::uint16_t port, const Bytes& bytes) {
  // Stop resets this socket, so a stopped device sends nothing.
  if (impl_->unicast == plat::kNoSocket) return false;
  return impl_->SendQueryDatagram(impl_->identity.address, address, port, bytes);
}

// Takes no lock itself: while the device runs, hold LockState around every use, as builders change
// the state on other threads.
State& Device::state() { return impl_->state; }

// The mutex is not recursive, so calling SetQuery, QueryLog or another locking method while
// holding this lock would deadlock.
std::unique_lock<std::mutex> Device::LockState() const { return std::unique_lock<std::mutex>(impl_->mutex); }

}  // namespace darvsim
