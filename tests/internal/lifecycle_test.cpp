// The handle table and the options, seen from inside.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/codes.h"
#include "core/state.h"
#include "darv.h"
#include "support/md5_vectors.h"

namespace {

// Clearing the whole structure first lets a test compare records with memcmp. The tag goes into
// the last MAC byte, so two records can be told apart by that byte alone.
DSINFO SomeRecord(std::uint8_t tag = 1) {
  DSINFO r;
  std::memset(&r, 0, sizeof r);
  r.productCode = 0x00011234;
  r.modelCode = 0x0102;
  r.flags = DSC_FLAG_DIRECT;
  // The address is stored in network byte order: on a little-endian host 0x0900007f lies in memory
  // as 7f 00 00 09.
  r.targetAddress = r.deviceAddress = 0x0900007f;  // 127.0.0.9
  r.macAddress[5] = tag;
  return r;
}

// Every test starts and ends with an empty table.
class Lifecycle : public ::testing::Test {
 protected:
  // Allocation failures are switched off before the slots are emptied. Detaching does not reset a
  // slot's options, so tests that change them put the default values back themselves.
  void TearDown() override {
    darv::testing::FailRecordAllocations(0, 0);
    for (int h = 0; h < DSC_MAX_HANDLES; ++h) {
      if (darv::g_slots[h].inUse) dsc_Detach(h);
    }
  }
};

// The same record may be attached twice; each call takes a slot of its own, the lowest one free.
TEST_F(Lifecycle, AttachTakesLowestFreeSlotAndCopiesTheRecord) {
  DSINFO r = SomeRecord(7);
  int a = -99, b = -99;
  ASSERT_EQ(dsc_Attach(&r, &a), DSC_OK);
  ASSERT_EQ(dsc_Attach(&r, &b), DSC_OK);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  r.macAddress[5] = 8;  // the library keeps its own copy
  EXPECT_EQ(darv::g_slots[a].record->macAddress[5], 7);
  EXPECT_EQ(darv::g_slots[a].loginSocket, darv::plat::kNoSocket);
}

// A full table is reported twice, by the return code and by -2 written over the caller's handle.
// After slot 5 is released, the next attach must find it again among the occupied ones.
TEST_F(Lifecycle, FullTableGivesMinus10AndReuseAfterDetach) {
  DSINFO r = SomeRecord();
  for (int i = 0; i < DSC_MAX_HANDLES; ++i) {
    int h = -1;
    ASSERT_EQ(dsc_Attach(&r, &h), DSC_OK);
    ASSERT_EQ(h, i);
  }
  int h = 12345;
  EXPECT_EQ(dsc_Attach(&r, &h), DSC_ESLOTS);
  EXPECT_EQ(h, -2);
  ASSERT_EQ(dsc_Detach(5), DSC_OK);
  EXPECT_EQ(darv::g_slots[5].record, nullptr);
  ASSERT_EQ(dsc_Attach(&r, &h), DSC_OK);
  EXPECT_EQ(h, 5);
}

// With a null record the caller's handle keeps its value, in contrast to the full table and the
// failed allocation, which overwrite it with -2 and -1.
TEST_F(Lifecycle, NullPointersWriteNothing) {
  DSINFO r = SomeRecord();
  int h = 77;
  EXPECT_EQ(dsc_Attach(nullptr, &h), DSC_EINVAL);
  EXPECT_EQ(h, 77);
  EXPECT_EQ(dsc_Attach(&r, nullptr), DSC_EINVAL);
  for (const darv::DeviceSlot& slot : darv::g_slots) EXPECT_EQ(slot.inUse, 0);
}

// The failed attach must leave slot 0 free, which the second attach proves by getting handle 0.
TEST_F(Lifecycle, NoMemoryGivesMinus11AndChangesNoSlot) {
  DSINFO r = SomeRecord();
  darv::testing::FailRecordAllocations(0, 1);
  int h = 77;
  EXPECT_EQ(dsc_Attach(&r, &h), DSC_ENOMEM);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(darv::g_slots[0].inUse, 0);
  ASSERT_EQ(dsc_Attach(&r, &h), DSC_OK);
  EXPECT_EQ(h, 0);
}

TEST_F(Lifecycle, SetTimeoutNegativeKeepsField) {
  DSINFO r = SomeRecord();
  int h;
  ASSERT_EQ(dsc_Attach(&r, &h), DSC_OK);
  ASSERT_EQ(dsc_LibSetTimeout(h, 700, 4), DSC_OK);
  // The cases run in order and build on each other from 700 and 4: {-1, 3} changes the retries
  // alone, {250, -1} the time-out alone, {-5, -5} neither. Zero is a value and is stored. The last
  // case puts back 1000 and 5, because the options outlive the detach in TearDown.
  struct Case {
    int timeout, retries;
    std::uint32_t wantTimeout;
    std::int32_t wantRetries;
  } cases[] = {
      {-1, 3, 700, 3}, {250, -1, 250, 3}, {-5, -5, 250, 3}, {0, 0, 0, 0}, {1000, 5, 1000, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dsc_LibSetTimeout(h, c.timeout, c.retries), DSC_OK);
    EXPECT_EQ(darv::g_slots[h].options.timeoutMs, c.wantTimeout) << c.timeout << "," << c.retries;
    EXPECT_EQ(darv::g_slots[h].options.retries, c.wantRetries) << c.timeout << "," << c.retries;
  }
}

// Serves as an address to store and compare; the test below starts no exchange that would call it.
int DARV_CALL SomeProgress(int, int, int, int) { return 1; }

TEST_F(Lifecycle, OptionsStayWithTheSlotAcrossDetachAndAttach) {
  DSINFO r = SomeRecord();
  int h;
  ASSERT_EQ(dsc_Attach(&r, &h), DSC_OK);
  ASSERT_EQ(dsc_LibSetTimeout(h, 321, 9), DSC_OK);
  ASSERT_EQ(dsc_LibSetProc(h, SomeProgress, 4242), DSC_OK);
  ASSERT_EQ(dsc_LibSetUpgTimeout(h, -7), DSC_OK);  // stored without a range test
  ASSERT_EQ(dsc_Detach(h), DSC_OK);
  int again;
  ASSERT_EQ(dsc_Attach(&r, &again), DSC_OK);
  // The comparison below means something only if the second attach got the same slot, which the
  // lowest-free rule ensures here.
  ASSERT_EQ(again, h);
  const darv::LibOptions& o = darv::g_slots[h].options;
  EXPECT_EQ(o.timeoutMs, 321u);
  EXPECT_EQ(o.retries, 9);
  EXPECT_EQ(o.progressProc, &SomeProgress);
  EXPECT_EQ(o.userValue, 4242);
  // The negative value is kept as its unsigned equivalent, 4294967289, where dsc_LibSetTimeout
  // would have ignored it.
  EXPECT_EQ(o.upgradeTimeoutMs, static_cast<std::uint32_t>(-7));
  // From here on the default values are restored for later users of this slot. The reference o
  // sees the changes directly.
  ASSERT_EQ(dsc_LibSetProc(h, nullptr, 0), DSC_OK);
  EXPECT_EQ(o.progressProc, nullptr);
  ASSERT_EQ(dsc_LibSetTimeout(h, 1000, 5), DSC_OK);
  ASSERT_EQ(dsc_LibSetUpgTimeout(h, 60000), DSC_OK);
}

TEST_F(Lifecycle, UntouchedSlotHasTheDefaults) {
  // The last slot is read without attaching, so the defaults must be there before first use. Other
  // tests may occupy this slot, but none of them changes its options.
  const darv::LibOptions& o = darv::g_slots[DSC_MAX_HANDLES - 1].options;
  EXPECT_EQ(o.timeoutMs, 1000u);
  EXPECT_EQ(o.retries, 5);
  EXPECT_EQ(o.progressProc, nullptr);
  EXPECT_EQ(o.userValue, 0);
  EXPECT_EQ(o.upgradeTimeoutMs, 60000u);
}

TEST_F(Lifecycle, UpdateReplacesTheRecord) {
  DSINFO r = SomeRecord(1), other = SomeRecord(2);
  int h;
  ASSERT_EQ(dsc_Attach(&r, &h), DSC_OK);
  EXPECT_EQ(dsc_UpdateDSINFO(h, nullptr), DSC_EINVAL);
  ASSERT_EQ(dsc_UpdateDSINFO(h, &other), DSC_OK);
  // The whole record is compared, so an update that merged fields or kept old ones would fail.
  EXPECT_EQ(std::memcmp(darv::g_slots[h].record, &other, sizeof other), 0);
}

// The search options are global, not tied to a handle, and follow the same rule that a negative
// argument keeps its field. TearDown does not touch them, so the last call sets 1000 and 5.
TEST_F(Lifecycle, SearchOptionsNegativeKeepsField) {
  dsc_SetSearchOpt(400, 7);
  dsc_SetSearchOpt(-1, 2);
  EXPECT_EQ(darv::g_searchOptions.timeoutMs.load(), 400u);
  EXPECT_EQ(darv::g_searchOptions.passes.load(), 2);
  dsc_SetSearchOpt(900, -1);
  EXPECT_EQ(darv::g_searchOptions.timeoutMs.load(), 900u);
  EXPECT_EQ(darv::g_searchOptions.passes.load(), 2);
  dsc_SetSearchOpt(1000, 5);
}

TEST_F(Lifecycle, BadHandlesGiveMinus5FromEveryExport) {
  DSINFO r = SomeRecord();
  int attached, detached;
  ASSERT_EQ(dsc_Attach(&r, &attached), DSC_OK);
  ASSERT_EQ(dsc_Attach(&r, &detached), DSC_OK);
  ASSERT_EQ(dsc_Detach(detached), DSC_OK);
  DSINFO out = r;
  // The exports have different signatures, so captureless lambdas bring them to one function
  // pointer type. An export that takes a handle can be added as a row.
  struct Export {
    const char* name;
    int (*call)(int handle, DSINFO* record);
  } exports[] = {
      {"Detach", [](int h, DSINFO*) { return dsc_Detach(h); }},
      {"UpdateDSINFO", [](int h, DSINFO* p) { return dsc_UpdateDSINFO(h, p); }},
      {"LibSetTimeout", [](int h, DSINFO*) { return dsc_LibSetTimeout(h, 10, 1); }},
      {"LibSetProc", [](int h, DSINFO*) { return dsc_LibSetProc(h, nullptr, 0); }},
      {"LibSetUpgTimeout", [](int h, DSINFO*) { return dsc_LibSetUpgTimeout(h, 10); }},
      {"Locate", [](int h, DSINFO*) { return dsc_Locate(h, 0); }},
      {"GetDSINFO", [](int h, DSINFO* p) { return dsc_GetDSINFO(h, p); }},
      {"Login", [](int h, DSINFO*) { return dsc_Login(h, ""); }},
      {"Logout", [](int h, DSINFO*) { return dsc_Logout(h); }},
      {"SaveAndRestart", [](int h, DSINFO*) { return dsc_SaveAndRestart(h); }},
      {"Restart", [](int h, DSINFO*) { return dsc_Restart(h); }},
  };
  for (const Export& e : exports) {
    // The values cover just below the range, one past its end, a released slot inside it, and the
    // largest and smallest int. The released handle stays free through the loop, so each export
    // must check the slot's state as well as the range.
    for (int bad : {-1, DSC_MAX_HANDLES, detached, 0x7fffffff, static_cast<int>(0x80000000u)}) {
      EXPECT_EQ(e.call(bad, &out), DSC_EINVAL) << e.name << "(" << bad << ")";
    }
  }
  // Null pointers on a good handle.
  EXPECT_EQ(dsc_GetDSINFO(attached, nullptr), DSC_EINVAL);
  EXPECT_EQ(dsc_Login(attached, nullptr), DSC_EINVAL);
  EXPECT_EQ(darv::g_slots[attached].loginSocket, darv::plat::kNoSocket);
}

// A valid handle is not enough for these three: without a login they report DSC_ENOLOGIN, not the
// DSC_EINVAL of a bad handle.
TEST_F(Lifecycle, ConfigurationExportsWithoutLoginGiveMinus12) {
  DSINFO r = SomeRecord();
  int h;
  ASSERT_EQ(dsc_Attach(&r, &h), DSC_OK);
  EXPECT_EQ(dsc_Logout(h), DSC_ENOLOGIN);
  EXPECT_EQ(dsc_Restart(h), DSC_ENOLOGIN);
  EXPECT_EQ(dsc_SaveAndRestart(h), DSC_ENOLOGIN);
}

// Status 1 is the one success. -11 to -14 become -2 to -5, -15 becomes -7 and -17 becomes -9; the
// other statuses in the table, 0 and 2 among them, fall back to -1.
TEST(ResultMapping, EveryStatusMapsAsDocumented) {
  struct Case {
    int status, result;
  } cases[] = {
      {1, 1},  {-11, -2}, {-12, -3}, {-13, -4}, {-14, -5}, {-15, -7}, {-17, -9},
      {0, -1}, {-1, -1},  {-19, -1}, {-16, -1}, {-18, -1}, {2, -1},   {-10, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(darv::ResultOf(c.status), c.result) << c.status;
}

// The codes have a gap at -8, and 0 is no result code either; both must give a null text, so
// callers cannot print the result unchecked.
TEST(ResultMapping, EveryResultCodeHasAText) {
  for (int code : {1, -1, -2, -3, -4, -5, -6, -7, -9, -10, -11, -12}) {
    EXPECT_NE(darv::ResultText(code), nullptr) << code;
    EXPECT_NE(darv::ResultName(code), nullptr) << code;
  }
  EXPECT_EQ(darv::ResultText(-8), nullptr);
  EXPECT_EQ(darv::ResultText(0), nullptr);
}

TEST(Md5, Rfc1321Suite) {
  for (const darvtest::Md5Vector& c : darvtest::kMd5Vectors) {
    std::uint8_t digest[16];
    ASSERT_TRUE(darv::plat::Md5(c.text, std::strlen(c.text), digest)) << c.text;
    EXPECT_EQ(darvtest::HexOf(digest, 16), c.digest) << c.text;
  }
}

}  // namespace
