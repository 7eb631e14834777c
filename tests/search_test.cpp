// Broadcast and directed search, and the refresh of a device record.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/fixture.h"

namespace {

using darvsim::Behaviour;
using darvtest::Handle;

// What the SearchProc saw, in order; a null record is a pass end.
struct Seen {
  std::vector<DSINFO> records;
  int nulls = 0;
  int stopAtRecord = 0;    // return 0 for the n-th record
  int stopAtNull = 0;      // return 0 for the n-th pass end
  std::vector<int> order;  // 1 record, 0 pass end
};
Seen* g_seen = nullptr;

int DARV_CALL Proc(DSINFO* record) {
  Seen& s = *g_seen;
  if (record == nullptr) {
    s.order.push_back(0);
    return ++s.nulls == s.stopAtNull ? 0 : 1;
  }
  s.order.push_back(1);
  s.records.push_back(*record);
  return static_cast<int>(s.records.size()) == s.stopAtRecord ? 0 : 1;
}

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen;
    dsc_SetSearchOpt(60, 3);
  }
  void TearDown() override {
    dsc_SetSearchOpt(1000, 5);
    g_seen = nullptr;
  }
  Seen seen;
};

bool Same(const DSINFO& r, const darvsim::Identity& id) {
  return r.productCode == id.productCode && r.modelCode == id.modelCode && std::memcmp(r.macAddress, id.mac, 6) == 0;
}

const DSINFO* FindRecord(const Seen& s, const darvsim::Identity& id) {
  for (const DSINFO& r : s.records) {
    if (Same(r, id)) return &r;
  }
  return nullptr;
}

TEST_F(Search, BroadcastWithNoDeviceMakesEveryPassAndSucceeds) {
  EXPECT_EQ(dsc_EnumSearch(0, Proc), DSC_OK);
  EXPECT_EQ(seen.nulls, 3);
  EXPECT_TRUE(seen.records.empty());
  dsc_SetSearchOpt(-1, 1);
  seen = Seen{};
  EXPECT_EQ(dsc_EnumSearch(-1, Proc), DSC_OK);
  EXPECT_EQ(seen.nulls, 1);
}

TEST_F(Search, BroadcastFindsEveryDeviceOnceAndListsThemLater) {
  auto idA = darvtest::NewIdentity(0x11111111, 0x0101);
  auto idB = darvtest::NewIdentity(0x22222222, 0x0202);
  auto a = darvtest::StartDevice(idA);
  auto b = darvtest::StartDevice(idB);
  EXPECT_EQ(dsc_EnumSearch(0, Proc), DSC_OK);
  ASSERT_EQ(seen.records.size(), 2u);
  // The pass that found them is followed by three quiet ones (idle count
  // 1, then 2, 3: P = 3 ends after two more).
  EXPECT_EQ(seen.nulls, 3);
  for (const auto* id : {&idA, &idB}) {
    const DSINFO* r = FindRecord(seen, *id);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->deviceAddress, id->address);
    EXPECT_EQ(r->targetAddress, id->address);
    EXPECT_EQ(r->localAddress, darvtest::Ip("127.0.0.1"));
    EXPECT_EQ(r->flags, 0);  // found by broadcast: not direct
    EXPECT_EQ(r->reserved0, 0);
    EXPECT_EQ(r->reserved1[0] | r->reserved1[1], 0);
  }
  // First request: the 8-byte header only; later ones list both devices.
  auto log = a->QueryLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_TRUE(log[0].broadcast);
  const std::uint8_t first[8] = {1, 0, 0, 8, 0, 0, 0, 0};
  ASSERT_EQ(log[0].bytes.size(), 8u);
  EXPECT_EQ(std::memcmp(log[0].bytes.data(), first, 8), 0);
  const darvsim::Bytes& later = log[1].bytes;
  ASSERT_EQ(later.size(), 8u + 24u);
  EXPECT_EQ(later[2], 0);
  EXPECT_EQ(later[3], 32);
  std::vector<std::uint32_t> listed;
  for (int i = 0; i < 2; ++i) {
    std::uint32_t product;
    std::memcpy(&product, later.data() + 8 + 12 * i, 4);
    listed.push_back(product);
  }
  EXPECT_EQ(listed[0], seen.records[0].productCode);
  EXPECT_EQ(listed[1], seen.records[1].productCode);
  EXPECT_EQ(std::memcmp(later.data() + 12, &seen.records[0].modelCode, 2), 0);
  EXPECT_EQ(std::memcmp(later.data() + 14, seen.records[0].macAddress, 6), 0);
}

TEST_F(Search, DeviceFoundLateRestartsTheIdleCount) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Behaviour silent;
  silent.action = darvsim::Action::kSilent;
  silent.times = 1;  // silent in the first pass only
  device->SetQuery(1, silent);
  EXPECT_EQ(dsc_EnumSearch(0, Proc), DSC_OK);
  ASSERT_EQ(seen.records.size(), 1u);
  // pass 1 quiet (idle 1), pass 2 finds (idle 1), passes 3, 4 quiet (2, 3).
  EXPECT_EQ(seen.nulls, 4);
  EXPECT_EQ((std::vector<int>{0, 1, 0, 0, 0}), seen.order);
}

TEST_F(Search, ProcReturningZeroForADeviceEndsTheSearch) {
  auto a = darvtest::StartDevice(darvtest::NewIdentity());
  auto b = darvtest::StartDevice(darvtest::NewIdentity());
  seen.stopAtRecord = 1;
  EXPECT_EQ(dsc_EnumSearch(0, Proc), DSC_OK);
  EXPECT_EQ(seen.records.size(), 1u);
  EXPECT_EQ(seen.nulls, 0);
  // The first pass only: one request each (the other may still be logging it).
  EXPECT_TRUE(a->WaitQueries(1, 500));
  EXPECT_TRUE(b->WaitQueries(1, 500));
  darv::plat::SleepMs(50);
  EXPECT_EQ(a->QueryLog().size(), 1u);
  EXPECT_EQ(b->QueryLog().size(), 1u);
}

TEST_F(Search, ProcReturningZeroAtAPassEndEndsTheSearch) {
  seen.stopAtNull = 2;
  EXPECT_EQ(dsc_EnumSearch(0, Proc), DSC_OK);
  EXPECT_EQ(seen.nulls, 2);
}

TEST_F(Search, DirectedSearchFindsItsDeviceAndStops) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  auto other = darvtest::StartDevice(darvtest::NewIdentity());
  EXPECT_EQ(dsc_EnumSearch(static_cast<int>(id.address), Proc), DSC_OK);
  ASSERT_EQ(seen.records.size(), 1u);
  EXPECT_EQ(seen.nulls, 0);
  EXPECT_TRUE(Same(seen.records[0], id));
  EXPECT_EQ(seen.records[0].flags, DSC_FLAG_DIRECT);
  EXPECT_EQ(seen.records[0].targetAddress, id.address);
  auto log = device->QueryLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(log[0].broadcast);
  EXPECT_TRUE(other->QueryLog().empty());
}

TEST_F(Search, DirectedSearchWithNoAnswerTimesOut) {
  EXPECT_EQ(dsc_EnumSearch(static_cast<int>(darvtest::NextDeviceAddress()), Proc), DSC_ETIMEOUT);
  EXPECT_EQ(seen.nulls, 3);
  EXPECT_TRUE(seen.records.empty());
}

TEST_F(Search, DeviceAddressCanDifferFromTheSender) {
  // The device reports one address and answers from another: queries go to
  // where it answered from.
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Behaviour b;
  b.replyFrom = darvtest::NextDeviceAddress();
  device->SetQuery(1, b);
  EXPECT_EQ(dsc_EnumSearch(0, Proc), DSC_OK);
  ASSERT_EQ(seen.records.size(), 1u);
  EXPECT_EQ(seen.records[0].deviceAddress, id.address);
  EXPECT_EQ(seen.records[0].targetAddress, b.replyFrom);
}

TEST_F(Search, ShortOrRefusingRepliesMakeNoRecord) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Behaviour b;
  b.before = {
      {0x81, 0, 0, 8, 0, 0, 0, 0},                                                   // header only
      {0x81, 1, 0, 24, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},  // status 1
      {0x01, 0, 0, 24, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},  // an echo
  };
  device->SetQuery(1, b);
  EXPECT_EQ(dsc_EnumSearch(0, Proc), DSC_OK);
  ASSERT_EQ(seen.records.size(), 1u);
  EXPECT_TRUE(Same(seen.records[0], id));
}

// Search replies of `n` other devices that all report `address`.
std::vector<darvsim::Bytes> OtherDevices(int n, std::uint32_t address) {
  std::vector<darvsim::Bytes> replies;
  for (int i = 0; i < n; ++i) {
    darvsim::Bytes r(24, 0);
    r[0] = 0x81;
    r[3] = 24;
    r[8] = static_cast<std::uint8_t>(i);
    r[9] = static_cast<std::uint8_t>(i >> 8);
    r[10] = 0x55;
    r[14] = 0x02;  // MAC 02:00:00:00:hi:lo
    r[18] = static_cast<std::uint8_t>(i >> 8);
    r[19] = static_cast<std::uint8_t>(i);
    std::memcpy(r.data() + 20, &address, 4);
    replies.push_back(r);
  }
  return replies;
}

TEST_F(Search, The257thDeviceIsDeliveredButNotListed) {
  // One device sends 256 other devices' replies ahead of its own.
  auto id = darvtest::NewIdentity(0x00777777, 0x0707);
  auto device = darvtest::StartDevice(id);
  Behaviour b;
  b.before = OtherDevices(256, id.address);
  b.times = 1;
  device->SetQuery(1, b);
  EXPECT_EQ(dsc_EnumSearch(0, Proc), DSC_OK);
  ASSERT_EQ(seen.records.size(), 257u);
  EXPECT_TRUE(Same(seen.records[256], id));
  auto log = device->QueryLog();
  ASSERT_GE(log.size(), 2u);
  ASSERT_EQ(log[1].bytes.size(), 8u + 12u * 256u);
  EXPECT_EQ(log[1].bytes[2], (8 + 12 * 256) >> 8);
  EXPECT_EQ(log[1].bytes[3], (8 + 12 * 256) & 0xff);
  // Not listed, so it answers again in the next pass, and is not delivered twice.
  EXPECT_GE(log.size(), 3u);
}

TEST_F(Search, The512thDeviceEndsTheSearch) {
  // 512 replies in one burst can overflow a socket's receive buffer. Those
  // lost answer again in the next pass, where the 256 devices it lists stay
  // silent, so every device is found by then; the search ends at once when
  // the 512th is.
  auto id = darvtest::NewIdentity(0x00777777, 0x0707);
  auto device = darvtest::StartDevice(id);
  Behaviour b;
  b.before = OtherDevices(511, id.address);
  device->SetQuery(1, b);
  dsc_SetSearchOpt(60, 20);
  EXPECT_EQ(dsc_EnumSearch(0, Proc), DSC_OK);
  EXPECT_EQ(seen.records.size(), 512u);
  ASSERT_FALSE(seen.order.empty());
  EXPECT_EQ(seen.order.back(), 1);  // no pass end after the 512th
}

std::atomic<int> g_active{0};
std::atomic<int> g_overlaps{0};
std::atomic<int> g_calls{0};

int DARV_CALL SlowProc(DSINFO*) {
  if (++g_active > 1) ++g_overlaps;
  ++g_calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  --g_active;
  return 1;
}

TEST_F(Search, SearchesRunOneAtATimeWhileQueriesGoOn) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  Handle h(darvtest::RecordFor(id));
  dsc_SetSearchOpt(40, 2);
  g_overlaps = 0;
  g_calls = 0;
  std::atomic<int> ok{0}, located{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      if (dsc_EnumSearch(0, SlowProc) == DSC_OK) ++ok;
    });
  }
  for (int i = 0; i < 5; ++i) {
    if (dsc_Locate(h, i) == DSC_OK) ++located;
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 3);
  EXPECT_EQ(located.load(), 5);
  EXPECT_EQ(g_overlaps.load(), 0);
  EXPECT_EQ(g_calls.load(), 3 * (1 + 2));  // each: the device, then two pass ends
}

TEST(DeviceInfo, FillsARecordThatNamesOnlyTheAddress) {
  auto id = darvtest::NewIdentity(0x0badcafe, 0x4411);
  auto device = darvtest::StartDevice(id);
  auto other = darvtest::StartDevice(darvtest::NewIdentity());
  Handle h(darvtest::RecordFor(darvtest::NewIdentity()));  // attached to some other record
  DSINFO r;
  std::memset(&r, 0, sizeof r);
  r.targetAddress = id.address;
  r.flags = DSC_FLAG_DIRECT;
  ASSERT_EQ(dsc_GetDSINFO(h, &r), DSC_OK);
  EXPECT_TRUE(Same(r, id));
  EXPECT_EQ(r.deviceAddress, id.address);
  EXPECT_EQ(r.targetAddress, id.address);
  EXPECT_EQ(r.localAddress, 0u);  // left as given
  EXPECT_EQ(r.flags, DSC_FLAG_DIRECT);
  auto log = device->QueryLog();
  ASSERT_EQ(log.size(), 1u);
  const std::uint8_t request[8] = {1, 0, 0, 8, 0, 0, 0, 0};
  ASSERT_EQ(log[0].bytes.size(), 8u);
  EXPECT_EQ(std::memcmp(log[0].bytes.data(), request, 8), 0);
  // The slot took the completed record: queries now go to this device.
  device->ClearLogs();
  ASSERT_EQ(dsc_Locate(h, 0), DSC_OK);
  EXPECT_EQ(device->QueryLog().size(), 1u);
}

TEST(DeviceInfo, MismatchGivesMinus1AndKeepsTheSlot) {
  auto old = darvtest::NewIdentity();
  auto oldDevice = darvtest::StartDevice(old);
  auto id = darvtest::NewIdentity(0x12345678, 0x0303);
  auto device = darvtest::StartDevice(id);
  Handle h(darvtest::RecordFor(old));
  struct Case {
    const char* what;
    void (*spoil)(DSINFO&);
  } cases[] = {
      {"product", [](DSINFO& r) { r.productCode ^= 1; }},
      {"model", [](DSINFO& r) { r.modelCode ^= 1; }},
      {"mac", [](DSINFO& r) { r.macAddress[0] ^= 1; }},
  };
  for (const Case& c : cases) {
    DSINFO r = darvtest::RecordFor(id);
    c.spoil(r);
    EXPECT_EQ(dsc_GetDSINFO(h, &r), DSC_EFAIL) << c.what;
    oldDevice->ClearLogs();
    EXPECT_EQ(dsc_Locate(h, 0), DSC_OK) << c.what;
    EXPECT_EQ(oldDevice->QueryLog().size(), 1u) << c.what;  // still addressed to the old device
  }
  // A device address the caller gave is kept without comparing.
  DSINFO r = darvtest::RecordFor(id);
  r.deviceAddress = darvtest::Ip("203.0.113.3");
  EXPECT_EQ(dsc_GetDSINFO(h, &r), DSC_OK);
  EXPECT_EQ(r.deviceAddress, darvtest::Ip("203.0.113.3"));
}

// The record is completed field by field in its order (product, model,
// MAC): what came before a mismatch is filled in the caller's record.
TEST(DeviceInfo, FieldsBeforeAMismatchAreFilled) {
  auto id = darvtest::NewIdentity(0x12345678, 0x0303);
  auto device = darvtest::StartDevice(id);
  Handle h(darvtest::RecordFor(id));
  struct Case {
    const char* what;
    std::uint32_t product;
    std::uint16_t model;
    bool wrongMac;
    std::uint32_t wantProduct;
    std::uint16_t wantModel;
  } cases[] = {
      {"product 0, wrong MAC", 0, 0x0303, true, 0x12345678, 0x0303},
      {"product and model 0, wrong MAC", 0, 0, true, 0x12345678, 0x0303},
      {"model 0, wrong product", 0x12345679, 0, false, 0x12345679, 0},
  };
  for (const Case& c : cases) {
    DSINFO r = darvtest::RecordFor(id);
    r.productCode = c.product;
    r.modelCode = c.model;
    if (c.wrongMac) r.macAddress[5] ^= 1;
    EXPECT_EQ(dsc_GetDSINFO(h, &r), DSC_EFAIL) << c.what;
    EXPECT_EQ(r.productCode, c.wantProduct) << c.what;
    EXPECT_EQ(r.modelCode, c.wantModel) << c.what;
  }
}

TEST(DeviceInfo, NoAnswerTimesOutAndKeepsTheSlot) {
  auto old = darvtest::NewIdentity();
  auto oldDevice = darvtest::StartDevice(old);
  Handle h(darvtest::RecordFor(old), 30, 2);
  DSINFO r = darvtest::RecordFor(darvtest::NewIdentity());
  EXPECT_EQ(dsc_GetDSINFO(h, &r), DSC_ETIMEOUT);
  EXPECT_EQ(dsc_Locate(h, 0), DSC_OK);
  EXPECT_EQ(oldDevice->QueryLog().size(), 1u);
}

}  // namespace
