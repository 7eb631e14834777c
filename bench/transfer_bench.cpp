// Transfers against the simulator on loopback, each beside the same work
// written by hand: a 4 MiB dsc_UpgradeFile (256-byte chunks, a writability
// wait before each, then the verdict; the file read 256 bytes at a time, or
// through stdio's buffer) and a 4 MiB dsc_RecvLog into 64 KiB
// (256-byte receives kept, 1024-byte receives dropped, a readability wait
// before each); and a 64 KiB upload beside a client that pushes its last
// chunk out at once (TCP_NODELAY turned on after it), the best a client can
// do, and one that does not (its tail waits for the device's delayed ACK).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/state.h"
#include "support.h"

namespace darvbench {
namespace {

// The simulator's log has this length too, and both log benchmarks reject a transfer that reports
// another total.
constexpr std::size_t kBytes = 4u << 20;
constexpr std::size_t kSmallUpload = 64u << 10;
constexpr std::size_t kLogRoom = 64u << 10;
constexpr int kTimeoutMs = 1000;
constexpr int kRetries = 2;
// Applies only to the wait for the verdict, which the device sends after the whole upload; the
// other waits by hand use kTimeoutMs.
constexpr int kVerdictWaitMs = 60000;

// Takes a copy because nth_element reorders its input. An even count gives the upper middle value,
// and no samples give 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), middle, v.end());
  return *middle;
}

// A file of varied bytes (4 MiB unless told) for the length of a benchmark.
class UploadFile {
 public:
  explicit UploadFile(std::size_t size = kBytes) {
    // A writable array, since mkstemp replaces the X's in place. If it fails, path_ stays empty
    // and the destructor has nothing to unlink.
    char name[] = "/tmp/darv-bench-upload-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return;
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 7;
    for (std::uint8_t& b : bytes) {
      // The fixed seed gives the same bytes on each run. The byte comes from bits 16 to 23 because
      // the low bits of such a generator repeat quickly; the first step yields 3429651764, whose
      // byte is 108.
      x = x * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(x >> 16);
    }
    // A short write leaves ok_ false, yet path_ is still set below so that the partial file is
    // removed.
    ok_ = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    path_ = name;
  }
  ~UploadFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  // Each object owns its file: a copy's destructor would unlink it while the other still needed
  // it.
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;
  bool ok() const { return ok_; }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
  bool ok_ = false;
};

// Copies the time out while the device's lock is held. It is a steady_clock reading from this same
// process, so it can be subtracted from one taken by the benchmark.
std::chrono::steady_clock::time_point LastVerdict(darvsim::Device& device) {
  auto lock = device.LockState();
  return device.state().transfer.lastVerdictAt;
}

double MicrosecondsSince(std::chrono::steady_clock::time_point then, std::chrono::steady_clock::time_point now) {
  return std::chrono::duration<double, std::micro>(now - then).count();
}

void SetLog(darvsim::Device& device) {
  auto lock = device.LockState();
  // A log of the right size is kept, so later repetitions skip the refill.
  if (device.state().transfer.log.size() == kBytes) return;
  device.state().transfer.log.assign(kBytes, 0);
  // As 31 is odd, any 256 bytes in a row all differ, and the pattern then repeats; index 9 gives
  // 279, stored as 23.
  for (std::size_t i = 0; i < kBytes; ++i) device.state().transfer.log[i] = static_cast<std::uint8_t>(i * 31);
}

// ---- By hand ----

bool WaitFor(int s, short events, int ms) {
  pollfd fd{s, events, 0};
  // A timeout (0) and an error (-1) both count as failure. A hang-up or socket error also makes
  // poll return 1, and the send or recv that follows then reports it.
  return poll(&fd, 1, ms) == 1;
}

bool SendAll(int s, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed
    // by the device into an error return, where SIGPIPE would end the whole benchmark process.
    ssize_t sent = send(s, p, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

// The limit ms holds for each wait, not for the whole: it starts again whenever some bytes arrive.
// A recv of 0, the peer's close, is a failure because n bytes are still owed.
bool ReceiveAll(int s, std::uint8_t* p, std::size_t n, int ms) {
  while (n > 0) {
    if (!WaitFor(s, POLLIN, ms)) return false;
    ssize_t got = recv(s, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// A blocking connection to the device's port 4900 that has passed the
// login (digest form); -1 on failure.
int HandLogin(std::uint32_t address) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kConfigPort);
  // Stored without conversion, so address has to be in network order already, unlike the port.
  to.sin_addr.s_addr = address;
  std::uint8_t challenge[8];
  std::uint8_t credential[20] = {1, 1, 0, 16};
  // Room for a password of up to 15 bytes and 4 bytes of challenge; a longer kPassword would
  // overrun it.
  std::uint8_t material[15 + 4];
  std::uint8_t accepted[4];
  const std::uint8_t ask[4] = {0, 1, 0, 0};
  std::size_t length = std::strlen(kPassword);
  unsigned digest = 0;
  // Each step runs only if the one before it worked, so a failure anywhere leads to the single
  // close below.
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 && SendAll(s, ask, 4) &&
            ReceiveAll(s, challenge, 8, kTimeoutMs);
  if (ok) {
    std::memcpy(material, kPassword, length);
    std::memcpy(material + length, challenge + 4, 4);
    // The answer is the MD5 of the password followed by the last 4 bytes of the challenge, 10 + 4
    // = 14 bytes for kPassword. Its 16 bytes go after the 4-byte header, whose last byte is that
    // length.
    ok = EVP_Digest(material, length + 4, credential + 4, &digest, EVP_md5(), nullptr) == 1 && digest == 16 &&
         SendAll(s, credential, sizeof credential) && ReceiveAll(s, accepted, 4, kTimeoutMs) && accepted[1] == 1;
  }
  if (!ok) {
    close(s);
    return -1;
  }
  return s;
}

// One upload by hand of `size` bytes: the start, 256-byte chunks as `next`
// fills them, the verdict. With `push` the last chunk leaves at once.
template <typename Next>
bool HandUploadFrom(int s, Next next, const char** why, std::size_t size = kBytes, bool push = false) {
  // The size travels as four bytes, highest first: 4 MiB is 0x00400000 and is sent as 0, 64, 0, 0.
  const std::uint32_t n = static_cast<std::uint32_t>(size);
  const std::uint8_t start[8] = {6,
                                 1,
                                 0,
                                 4,
                                 static_cast<std::uint8_t>(n >> 24),
                                 static_cast<std::uint8_t>(n >> 16),
                                 static_cast<std::uint8_t>(n >> 8),
                                 static_cast<std::uint8_t>(n)};
  std::uint8_t reply[4];
  // From here on *why names the last stage tried, even if it succeeded; callers look at it only
  // when the result is false.
  bool ok = SendAll(s, start, sizeof start) && ReceiveAll(s, reply, 4, kTimeoutMs) && reply[0] == 6 && reply[1] <= 1;
  *why = "start refused";
  std::uint8_t chunk[256];
  for (std::uint32_t sent = 0; ok && sent < n;) {
    // The last chunk may be shorter. 4 MiB and 64 KiB are multiples of 256, so here they make
    // 16384 and 256 full chunks. next has to supply exactly want bytes, or the upload fails as
    // "data".
    std::size_t want = n - sent < sizeof chunk ? n - sent : sizeof chunk;
    ok = next(chunk, want) && WaitFor(s, POLLOUT, kTimeoutMs) && SendAll(s, chunk, want);
    sent += static_cast<std::uint32_t>(want);
    *why = "data";
  }
  if (ok && push) {
    int on = 1, off = 0;
    // Turning the option on sends what the kernel still holds back. It goes off again at once
    // because the connection serves the next upload too, whose chunks should again be gathered
    // into full segments.
    ok = setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 &&
         setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off) == 0;
    *why = "push";
  }
  if (ok) {
    ok = ReceiveAll(s, reply, 4, kVerdictWaitMs) && reply[0] == 6 && reply[1] <= 1;
    *why = "verdict";
  }
  return ok;
}

// A small upload through stdio's buffer, its tail pushed or not.
bool HandSmallUpload(int s, const char* path, bool push, const char** why) {
  // Opened anew for each upload, so every iteration reads from the start of the file.
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    *why = "open";
    return false;
  }
  bool ok = HandUploadFrom(
      s, [f](std::uint8_t* chunk, std::size_t want) { return std::fread(chunk, 1, want, f) == want; }, why,
      kSmallUpload, push);
  std::fclose(f);
  return ok;
}
// These two fix the push argument, since UpgradeFileByHand takes a plain function pointer without
// one.
bool HandSmallUploadPushed(int s, const char* path, const char** why) { return HandSmallUpload(s, path, true, why); }
bool HandSmallUploadHeld(int s, const char* path, const char** why) { return HandSmallUpload(s, path, false, why); }

bool HandUpload(int s, const char* path, const char** why) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    *why = "open";
    return false;
  }
  bool ok = HandUploadFrom(
      s, [fd](std::uint8_t* chunk, std::size_t want) { return read(fd, chunk, want) == static_cast<ssize_t>(want); },
      why);
  close(fd);
  return ok;
}

// The same with the file read through stdio's buffer (fread of 256 bytes,
// one read system call per buffer's worth): what a plain client would write.
bool HandUploadBuffered(int s, const char* path, const char** why) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    *why = "open";
    return false;
  }
  bool ok = HandUploadFrom(
      s, [f](std::uint8_t* chunk, std::size_t want) { return std::fread(chunk, 1, want, f) == want; }, why);
  std::fclose(f);
  return ok;
}

bool HandRecvLog(int s, std::uint8_t* buffer, const char** why) {
  const std::uint8_t request[4] = {13, 1, 0, 0};
  std::uint8_t reply[8];
  // The reply is a 4-byte header and the log's total length in four bytes, highest first.
  if (!SendAll(s, request, 4) || !ReceiveAll(s, reply, 8, kTimeoutMs) || reply[0] != 13 || reply[1] > 1) {
    *why = "start";
    return false;
  }
  const std::uint32_t total = static_cast<std::uint32_t>(reply[4]) << 24 | static_cast<std::uint32_t>(reply[5]) << 16 |
                              static_cast<std::uint32_t>(reply[6]) << 8 | reply[7];
  // The caller's buffer must hold kLogRoom bytes. Of 4 MiB, 65536 bytes are kept and the other
  // 4128768 are received into scratch and dropped.
  const std::uint32_t keep = total < kLogRoom ? total : static_cast<std::uint32_t>(kLogRoom);
  std::uint8_t scratch[1024];
  *why = "data";
  for (std::uint32_t done = 0; done < total;) {
    if (!WaitFor(s, POLLIN, kTimeoutMs)) return false;
    // Capping at keep - done stops the kept part at the buffer's end. Capping at total - done
    // leaves anything after the log unread, so the next request on this connection finds its own
    // reply.
    ssize_t got = done < keep ? recv(s, buffer + done, std::min<std::size_t>(256, keep - done), 0)
                              : recv(s, scratch, std::min<std::size_t>(sizeof scratch, total - done), 0);
    if (got <= 0) return false;
    done += static_cast<std::uint32_t>(got);
  }
  // Checked only after the log is drained; a log of another length counts as a failed exchange.
  return total == kBytes;
}

// ---- The benchmarks ----

void UpgradeFileLibrary(benchmark::State& state, std::size_t size) {
  darvsim::Device& device = InstantDevice();
  UploadFile file(size);
  // Declared after file, so the handle is detached before the file is removed. Login happens once,
  // outside the timing, and all iterations share the session.
  Handle handle(RecordFor(device.identity()), kTimeoutMs, kRetries);
  if (!file.ok() || !handle.ok() || dsc_Login(handle.get(), kPassword) != DSC_OK) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::vector<double> verdictUs;
  TimedCalls(state, [&](const char** why) {
    int result = dsc_UpgradeFile(handle.get(), file.path());
    // Read before LastVerdict takes the device's lock, so waiting for that lock does not count
    // towards the verdict delay.
    auto now = std::chrono::steady_clock::now();
    *why = "dsc_UpgradeFile failed";
    if (result != DSC_OK) return false;
    verdictUs.push_back(MicrosecondsSince(LastVerdict(device), now));
    return true;
  });
  dsc_Logout(handle.get());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
  // PrintSummary finds this counter by name and holds the library's 4 MiB figure against its 2000
  // us goal.
  state.counters["verdict_to_return_us"] = Median(verdictUs);
}

void BM_UpgradeFileLibrary(benchmark::State& state) { UpgradeFileLibrary(state, kBytes); }
void BM_UpgradeSmallLibrary(benchmark::State& state) { UpgradeFileLibrary(state, kSmallUpload); }

// size is both the length of the file and the basis of the throughput, so it has to match what
// upload sends: kSmallUpload for the two 64 KiB variants.
void UpgradeFileByHand(benchmark::State& state, bool (*upload)(int, const char*, const char**),
                       std::size_t size = kBytes) {
  darvsim::Device& device = InstantDevice();
  UploadFile file(size);
  int s = HandLogin(device.identity().address);
  if (!file.ok() || s < 0) {
    state.SkipWithError("set-up failed");
    // The login may have worked while the file failed, so the socket still needs closing.
    if (s >= 0) close(s);
    return;
  }
  std::vector<double> verdictUs;
  TimedCalls(state, [&](const char** why) {
    bool ok = upload(s, file.path(), why);
    auto now = std::chrono::steady_clock::now();
    if (ok) verdictUs.push_back(MicrosecondsSince(LastVerdict(device), now));
    return ok;
  });
  close(s);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
  state.counters["verdict_to_return_us"] = Median(verdictUs);
}

void BM_UpgradeFileBaseline(benchmark::State& state) { UpgradeFileByHand(state, HandUpload); }
void BM_UpgradeFileBuffered(benchmark::State& state) { UpgradeFileByHand(state, HandUploadBuffered); }
void BM_UpgradeSmallPushed(benchmark::State& state) { UpgradeFileByHand(state, HandSmallUploadPushed, kSmallUpload); }
void BM_UpgradeSmallHeld(benchmark::State& state) { UpgradeFileByHand(state, HandSmallUploadHeld, kSmallUpload); }

void BM_RecvLogLibrary(benchmark::State& state) {
  darvsim::Device& device = InstantDevice();
  // Done before the login, so the log is in place by the first request.
  SetLog(device);
  Handle handle(RecordFor(device.identity()), kTimeoutMs, kRetries);
  if (!handle.ok() || dsc_Login(handle.get(), kPassword) != DSC_OK) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::vector<std::uint8_t> buffer(kLogRoom);
  TimedCalls(state, [&](const char** why) {
    std::uint32_t total = 0;
    *why = "dsc_RecvLog failed";
    // The buffer holds only 64 KiB, yet total has to report the full 4 MiB; DSC_OK alone is not
    // enough to pass.
    return dsc_RecvLog(handle.get(), buffer.data(), static_cast<int>(buffer.size()), &total) == DSC_OK &&
           total == kBytes;
  });
  dsc_Logout(handle.get());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBytes));
}

void BM_RecvLogBaseline(benchmark::State& state) {
  darvsim::Device& device = InstantDevice();
  SetLog(device);
  int s = HandLogin(device.identity().address);
  if (s < 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::vector<std::uint8_t> buffer(kLogRoom);
  TimedCalls(state, [&](const char** why) { return HandRecvLog(s, buffer.data(), why); });
  close(s);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBytes));
}

}  // namespace

void RegisterTransferBenchmarks() {
  auto configure = [](benchmark::internal::Benchmark* b) {
    // Manual time makes the library use the durations TimedCalls reports, without loop overhead.
    // The reporter in main.cpp keeps only median rows, which exist because of the repetitions and
    // aggregates asked for here.
    b->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(15)->ReportAggregatesOnly(true);
  };
  // The names are the keys PrintSummary looks up; one changed only here would show its pair as
  // "not run or failed".
  configure(benchmark::RegisterBenchmark("UpgradeFile/baseline", BM_UpgradeFileBaseline));
  configure(benchmark::RegisterBenchmark("UpgradeFile/buffered", BM_UpgradeFileBuffered));
  configure(benchmark::RegisterBenchmark("UpgradeFile/library", BM_UpgradeFileLibrary));
  configure(benchmark::RegisterBenchmark("Upgrade64K/pushed", BM_UpgradeSmallPushed));
  configure(benchmark::RegisterBenchmark("Upgrade64K/held", BM_UpgradeSmallHeld));
  configure(benchmark::RegisterBenchmark("Upgrade64K/library", BM_UpgradeSmallLibrary));
  configure(benchmark::RegisterBenchmark("RecvLog/baseline", BM_RecvLogBaseline));
  configure(benchmark::RegisterBenchmark("RecvLog/library", BM_RecvLogLibrary));
}

}  // namespace darvbench
