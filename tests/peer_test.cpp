// The transports against peers that misbehave on purpose: ports held by
// others, replies sprayed by a host that was not asked, late replies, a
// trickling log, files that are no upload, and one handle used by many
// threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/session.h"
#include "support/sprayer.h"
#include "support/transfer.h"

namespace {

using darvsim::Behaviour;
using darvsim::Bytes;
using darvtest::Handle;

constexpr int kCandidates = 13;

std::vector<DSINFO> g_found;
int DARV_CALL Collect(DSINFO* record) {
  if (record != nullptr) g_found.push_back(*record);
  return 1;
}

std::uint16_t Candidate(int k) { return static_cast<std::uint16_t>(13316 + 4096 * k); }

// The 13 candidate ports, held as another program on the host would.
struct HeldCandidates {
  std::vector<darv::plat::Socket> sockets;
  HeldCandidates() {
    for (int k = 0; k < kCandidates; ++k) {
      darv::plat::Socket s = darv::plat::UdpSocket();
      if (darv::plat::Bind(s, 0, Candidate(k))) {
        sockets.push_back(s);
      } else {
        darv::plat::Close(s);
      }
    }
  }
  ~HeldCandidates() {
    for (auto s : sockets) darv::plat::Close(s);
  }
};

TEST(Peer, EveryCandidatePortHeldManyQueriesAtOnce) {
  HeldCandidates held;
  ASSERT_EQ(held.sockets.size(), static_cast<std::size_t>(kCandidates));
  constexpr int kThreads = 24;
  constexpr int kRounds = 5;
  darvtest::LocateFleet fleet(kThreads, 10, 1000, 3);
  auto& devices = fleet.devices;
  EXPECT_EQ(fleet.Run(kRounds), kThreads * kRounds);
  // A directed search binds one socket per host address: it finds its device too.
  g_found.clear();
  dsc_SetSearchOpt(300, 1);
  EXPECT_EQ(dsc_EnumSearch(static_cast<int>(devices[0]->identity().address), &Collect), DSC_OK);
  EXPECT_EQ(g_found.size(), 1u);
  dsc_SetSearchOpt(1000, 5);
}

TEST(Peer, SprayedSearchRepliesNeverAnswerADirectedSearch) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, darvtest::WithPassword("pw"));
  Behaviour slow;
  slow.delayMs = 15;  // gives the sprayer every chance to be first
  device->SetQuery(1, slow);
  for (const bool claimsOwnAddress : {true, false}) {
    SCOPED_TRACE(claimsOwnAddress ? "claims its own address" : "claims the device's address");
    auto sprayer = std::make_unique<darvtest::Sprayer>(id, claimsOwnAddress);
    dsc_SetSearchOpt(300, 1);
    for (int i = 0; i < 6; ++i) {
      g_found.clear();
      ASSERT_EQ(dsc_EnumSearch(static_cast<int>(id.address), &Collect), DSC_OK) << i;
      ASSERT_EQ(g_found.size(), 1u) << i;
      EXPECT_EQ(g_found[0].targetAddress, id.address) << i;
      EXPECT_EQ(g_found[0].deviceAddress, id.address) << i;
      // The record refreshed from the device and used to log in.
      DSINFO record = g_found[0];
      Handle h(record, 300, 3);
      ASSERT_EQ(dsc_GetDSINFO(h, &record), DSC_OK) << i;
      EXPECT_EQ(record.deviceAddress, id.address) << i;
      ASSERT_EQ(dsc_Login(h, "pw"), DSC_OK) << i;
      EXPECT_EQ(dsc_Logout(h), DSC_OK) << i;
    }
    dsc_SetSearchOpt(1000, 5);
    EXPECT_EQ(sprayer->connections(), 0);
  }
}

// The device answers 300 ms late, after the time-out of 250 ms (and one
// request after the other): each query's answer is its own, never the late
// one of the query before, which comes while the next query waits. Four
// attempts leave a loaded machine room for the answer; a late reply comes
// 200 ms inside the quarantine of twice the time-out.
TEST(Peer, LateRepliesNeverAnswerTheNextQuery) {
  darvtest::Session s = darvtest::OpenSession({.password = "pw", .timeoutMs = 250, .retries = 4});
  for (int port = 1; port <= 2; ++port) {
    ASSERT_EQ(dsc_SetSerialPortName(s, port, ("PORT-" + std::to_string(port)).c_str()), DSC_OK);
  }
  Behaviour late;
  late.delayMs = 300;
  s->SetQuery(55, late);
  for (int port = 1; port <= 2; ++port) {
    SerialPortNameEntry name = {};
    ASSERT_EQ(dsc_GetSerialPortName(s, port, &name), DSC_OK) << port;
    EXPECT_STREQ(name.name, ("PORT-" + std::to_string(port)).c_str());
  }
  darv::plat::SleepMs(1000);  // the late replies still owed have come and gone
  // A read, a write, a read: the second read gives the value written.
  s->SetQuery(16, late);
  char name[48] = {};
  ASSERT_EQ(dsc_GetName(s, name), DSC_OK);
  EXPECT_STREQ(name, "darv-sim");
  ASSERT_EQ(dsc_SetName(s, "renamed"), DSC_OK);
  s->SetQuery(16, Behaviour{});
  ASSERT_EQ(dsc_GetName(s, name), DSC_OK);
  EXPECT_STREQ(name, "renamed");
}

// A per-port reply of another port is dropped like a stray datagram.
TEST(Peer, PortTableOfAnotherPortIsNotTheAnswer) {
  darvtest::Session s = darvtest::OpenSession({.login = false});
  Bytes entry(16, 0);
  std::memcpy(entry.data(), "OTHER", 5);
  s->SetQuery(55, darvtest::Raw(darvtest::PortTable(55, 3, 1, entry)));
  SerialPortNameEntry name = {};
  EXPECT_EQ(dsc_GetSerialPortName(s, 2, &name), DSC_ETIMEOUT);
  EXPECT_EQ(name.name[0], 0);
  EXPECT_EQ(dsc_GetSerialPortName(s, 3, &name), DSC_OK);
  EXPECT_STREQ(name.name, "OTHER");
}

TEST(Peer, LogsEndWithinTheirTimeOut) {
  struct Case {
    const char* what;
    std::size_t piece;
    std::uint32_t gapMs;
    int timeoutMs;
    int result;
  } cases[] = {
      {"one byte at a time, well within the time-out each", 1, 45, 100, DSC_ETIMEOUT},  // 92 s in all
      {"less than a chunk per time-out", 64, 60, 100, DSC_ETIMEOUT},                    // 1.9 s in all
      {"slow, but a chunk per time-out", 256, 40, 150, DSC_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    darvtest::Session s = darvtest::OpenSession({.timeoutMs = c.timeoutMs, .retries = 2});
    const Bytes log = darvtest::Pattern(2048, 3);
    {
      auto lock = s->LockState();
      s->state().transfer.log = log;
      darvsim::TransferScript script;
      script.piece = c.piece;
      script.gapMs = c.gapMs;
      s->state().transfer.script[13] = script;
    }
    std::vector<std::uint8_t> buffer(log.size());
    std::uint32_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dsc_RecvLog(s, buffer.data(), static_cast<int>(buffer.size()), &total), c.result);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(total, log.size());
    if (c.result == DSC_OK) {
      EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), log);
    } else {
      EXPECT_LT(ms, 1500);  // (R + 1) windows of T and the start, not the whole trickle
    }
  }
}

// A file larger than the 32-bit count the start announces is refused as a
// file before anything is sent (no device refused it).
TEST(Peer, FileTooLargeToAnnounceIsRefusedBeforeAnythingIsSent) {
  darvtest::Session s = darvtest::OpenSession();
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("darv-oversize-" + std::to_string(darv::plat::TickMs()) + ".bin");
  { std::ofstream(path, std::ios::binary).put('x'); }
  std::error_code error;
  std::filesystem::resize_file(path, (std::uint64_t{5} << 30), error);  // sparse: nothing is written
  if (error) {
    std::filesystem::remove(path);
    GTEST_SKIP() << "no sparse file of 5 GiB here: " << error.message();
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dsc_Upgrade(s, path.string().c_str()), DSC_EFILE);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
            1000);
  EXPECT_TRUE(s.Commands().empty());
  EXPECT_EQ(dsc_ClearUserAP(s), DSC_OK);  // still logged in, in step
  std::filesystem::remove(path);
}

// Threads that share one handle (against the rule): each call returns, with
// its result or DSC_EFAIL; none waits for ever.
TEST(Peer, OneHandleFromManyThreadsNeverBlocks) {
  darvtest::Session s = darvtest::OpenSession({.timeoutMs = 200, .retries = 2});
  Behaviour slow;
  slow.delayMs = 5;
  s->SetQuery(16, slow);
  s->SetConfig(16, slow);
  constexpr int kThreads = 16;
  std::vector<std::future<std::vector<int>>> calls;
  for (int i = 0; i < kThreads; ++i) {
    calls.push_back(std::async(std::launch::async, [&s, i] {
      std::vector<int> results;
      for (int round = 0; round < 10; ++round) {
        char name[48];
        results.push_back(i % 2 == 0 ? dsc_GetName(s, name) : dsc_SetName(s, "shared"));
      }
      return results;
    }));
  }
  int ok = 0;
  for (auto& c : calls) {
    ASSERT_EQ(c.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    for (int r : c.get()) {
      EXPECT_TRUE(r == DSC_OK || r == DSC_EFAIL) << r;
      ok += r == DSC_OK;
    }
  }
  EXPECT_GT(ok, 0);
  // The connection is in step afterwards.
  s->SetQuery(16, Behaviour{});
  s->SetConfig(16, Behaviour{});
  EXPECT_EQ(dsc_SetName(s, "after"), DSC_OK);
  char name[48] = {};
  EXPECT_EQ(dsc_GetName(s, name), DSC_OK);
  EXPECT_STREQ(name, "after");
}

}  // namespace
