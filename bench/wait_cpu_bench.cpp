// CPU time the calling thread spends in a dsc_Login that waits about two
// seconds for a peer that stays silent, as a share of one core.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support.h"

namespace darvbench {
namespace {

constexpr int kTimeoutMs = 1000;

// A listener on a fresh loopback address that never accepts.
int Listener(std::uint32_t address, int backlog) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  int one = 1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(kConfigPort);
  at.sin_addr.s_addr = address;
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(s, backlog) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// A connection that sits in the listener's accept queue.
int Queued(std::uint32_t address) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kConfigPort);
  to.sin_addr.s_addr = address;
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    close(s);
    return -1;
  }
  pollfd fd{s, POLLOUT, 0};
  int error = 0;
  socklen_t length = sizeof error;
  if (poll(&fd, 1, 1000) != 1 || getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    close(s);
    return -1;
  }
  return s;
}

// One login per iteration; it must end in a time-out.
void MeasureSilentLogin(benchmark::State& state, std::uint32_t address, int retries) {
  Handle handle(RecordFor(address), kTimeoutMs, retries);
  if (!handle.ok()) {
    state.SkipWithError("attach failed");
    return;
  }
  double wall = 0, cpu = 0, user = 0, system = 0;
  long switches = 0;
  for (auto _ : state) {
    ThreadUsage u0 = ThreadUsageNow();
    double t0 = MonotonicSeconds();
    int r = dsc_Login(handle.get(), kPassword);
    double t1 = MonotonicSeconds();
    ThreadUsage u1 = ThreadUsageNow();
    if (r != DSC_ETIMEOUT) {
      state.SkipWithError("the login did not time out");
      return;
    }
    state.SetIterationTime(t1 - t0);
    wall += t1 - t0;
    cpu += u1.cpuSeconds - u0.cpuSeconds;
    user += u1.userSeconds - u0.userSeconds;
    system += u1.systemSeconds - u0.systemSeconds;
    switches += u1.switches - u0.switches;
  }
  if (wall <= 0) return;
  state.counters["cpu_pct"] = 100.0 * cpu / wall;
  state.counters["cpu_ms"] = cpu * 1e3;
  state.counters["user_ms"] = user * 1e3;
  state.counters["sys_ms"] = system * 1e3;
  state.counters["wakeups"] = static_cast<double>(switches);
}

// The connect completes through the backlog; the challenge reply never
// comes: two waits of one second.
void BM_NoAccept(benchmark::State& state) {
  std::uint32_t address = NextLoopbackAddress();
  int listener = Listener(address, 16);
  if (listener < 0) {
    state.SkipWithError("listener");
    return;
  }
  MeasureSilentLogin(state, address, 1);
  close(listener);
}

// The SYN goes into a link where nothing answers (set up by run.sh): the
// connect stays pending for T x R = two seconds.
void BM_DeadLink(benchmark::State& state) {
  if (SilentTarget() == 0) {
    state.SkipWithError("no --silent_target given");
    return;
  }
  MeasureSilentLogin(state, SilentTarget(), 2);
}

// The same on loopback alone: a listener whose accept queue is full drops
// every further SYN.
void BM_FullBacklog(benchmark::State& state) {
  std::uint32_t address = NextLoopbackAddress();
  int listener = Listener(address, 0);
  int filler = listener < 0 ? -1 : Queued(address);
  if (filler < 0) {
    state.SkipWithError("could not fill the accept queue");
  } else {
    MeasureSilentLogin(state, address, 2);
  }
  if (filler >= 0) close(filler);
  if (listener >= 0) close(listener);
}

}  // namespace

void RegisterWaitCpuBenchmarks() {
  auto configure = [](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
  };
  configure(benchmark::RegisterBenchmark("SilentLogin/no_accept", BM_NoAccept));
  configure(benchmark::RegisterBenchmark("SilentLogin/dead_link", BM_DeadLink));
  configure(benchmark::RegisterBenchmark("SilentLogin/full_backlog", BM_FullBacklog));
}

}  // namespace darvbench
