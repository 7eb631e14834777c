// The search when memory for a found device's record runs out.
#include <gtest/gtest.h>

#include "core/state.h"
#include "support/fixture.h"

namespace {

int g_records = 0;
int g_nulls = 0;

int DARV_CALL Proc(DSINFO* record) {
  ++(record != nullptr ? g_records : g_nulls);
  return 1;
}

TEST(SearchMemory, NoMemoryEndsTheSearch) {
  auto first = darvtest::NewIdentity();
  auto second = darvtest::NewIdentity();
  auto a = darvtest::StartDevice(first);
  auto b = darvtest::StartDevice(second);
  dsc_SetSearchOpt(60, 3);
  struct Case {
    const char* what;
    int address;
    int skip;
    int result, records;
  } cases[] = {
      {"broadcast, first record", 0, 0, DSC_OK, 0},
      {"broadcast, second record", 0, 1, DSC_OK, 1},
      {"directed", static_cast<int>(first.address), 0, DSC_ETIMEOUT, 0},
  };
  for (const Case& c : cases) {
    g_records = g_nulls = 0;
    a->ClearLogs();
    darv::testing::FailRecordAllocations(c.skip, 1);
    EXPECT_EQ(dsc_EnumSearch(c.address, Proc), c.result) << c.what;
    EXPECT_EQ(g_records, c.records) << c.what;
    EXPECT_EQ(g_nulls, 0) << c.what;  // ended in the first pass
    // The other device may have answered first; this one still got one request.
    EXPECT_TRUE(a->WaitQueries(1, 500)) << c.what;
    EXPECT_EQ(a->QueryLog().size(), 1u) << c.what;
    darv::testing::FailRecordAllocations(0, 0);
  }
  dsc_SetSearchOpt(1000, 5);
}

}  // namespace
