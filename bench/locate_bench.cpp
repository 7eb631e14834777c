// dsc_Locate against a device that answers after a LAN-like turnaround,
// beside the same socket work written by hand and beside the library with
// its wait switched to sleeping whole slices.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "query/transport.h"
#include "support.h"

namespace darvbench {
namespace {

// Times one locate exchange three ways against the shared LAN-like device. The library cases
// attach a record and call dsc_Locate, with the sleeping wait switched on for one of them. The
// baseline builds its request once, then opens, binds, uses and closes a fresh UDP socket inside
// every timed call. All three hand their work to TimedCalls, which turns a false return into a
// skipped run.
constexpr int kTimeoutMs = 500;
constexpr int kRetries = 2;
constexpr std::uint16_t kLocalPort = 13316;  // the first port the library tries
constexpr int kValue = 0x1234;

void LibraryLocate(benchmark::State& state, bool sleeping) {
  darvsim::Device& device = LanDevice();
  device.ClearLogs();
  Handle handle(RecordFor(device.identity()), kTimeoutMs, kRetries);
  if (!handle.ok()) {
    state.SkipWithError("attach failed");
    return;
  }
  // The switch is not tied to this handle, so it has to be put back after the timed loop or later
  // library runs would sleep too.
  darv::testing::SleepWhileWaiting(sleeping);
  TimedCalls(state, [&](const char** why) {
    *why = "dsc_Locate failed";
    return dsc_Locate(handle.get(), kValue) == DSC_OK;
  });
  darv::testing::SleepWhileWaiting(false);
}

// The 22-byte request of command 2, laid out by hand.
void LocateRequest(const DSINFO& record, std::uint8_t request[22]) {
  // Bytes 1, 2 and 4 to 7 are not set below and stay zero.
  std::memset(request, 0, 22);
  request[0] = 2;
  request[3] = 22;
  std::memcpy(request + 8, &record.productCode, 4);
  std::memcpy(request + 12, &record.modelCode, 2);
  std::memcpy(request + 14, record.macAddress, 6);
  // Low byte first: 0x1234 goes out as 0x34, 0x12.
  request[20] = kValue & 0xFF;
  request[21] = (kValue >> 8) & 0xFF;
}

bool HandLocate(const DSINFO& record, const std::uint8_t* request, const char** why) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) {
    *why = "socket";
    return false;
  }
  bool ok = false;
  int one = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // The local port is fixed, so each call must close its socket before the next one can bind.
  local.sin_port = htons(kLocalPort);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kQueryPort);
  to.sin_addr.s_addr = record.targetAddress;
  pollfd fd{s, POLLIN, 0};
  std::uint8_t reply[2048];
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
    *why = "setsockopt";
  } else if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    *why = "bind";
  } else if (sendto(s, request, 22, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != 22) {
    *why = "sendto";
  } else if (poll(&fd, 1, kTimeoutMs) != 1) {
    *why = "no reply";
  } else {
    ssize_t n = recv(s, reply, sizeof reply, 0);
    // The length test comes first, so bytes 0 and 1 are read only once received. 0x82 is command 2
    // with the top bit set.
    ok = n >= 8 && reply[0] == 0x82 && reply[1] == 0;
    *why = "bad reply";
  }
  close(s);
  return ok;
}

void BM_LocateBaseline(benchmark::State& state) {
  darvsim::Device& device = LanDevice();
  device.ClearLogs();
  DSINFO record = RecordFor(device.identity());
  std::uint8_t request[22];
  LocateRequest(record, request);
  TimedCalls(state, [&](const char** why) { return HandLocate(record, request, why); });
}

void BM_LocateLibrary(benchmark::State& state) { LibraryLocate(state, false); }
void BM_LocateSleeping(benchmark::State& state) { LibraryLocate(state, true); }

}  // namespace

void RegisterLocateBenchmarks() {
  // Repetitions give the medians; the minimum time per repetition keeps the
  // group to a few seconds.
  auto configure = [](benchmark::internal::Benchmark* b, double minTime) {
    b->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(minTime)->Repetitions(15)->ReportAggregatesOnly(true);
  };
  // The summary in main.cpp looks results up by these exact names; a renamed case is reported
  // there as not run.
  configure(benchmark::RegisterBenchmark("Locate/baseline", BM_LocateBaseline), 0.1);
  configure(benchmark::RegisterBenchmark("Locate/library", BM_LocateLibrary), 0.1);
  configure(benchmark::RegisterBenchmark("Locate/sleeping", BM_LocateSleeping), 0.2);
}

}  // namespace darvbench
