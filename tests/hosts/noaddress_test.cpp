// A host with no IPv4 address: the library starts unusable and every
// export says so with DSC_ENET, holding no socket.
#include <gtest/gtest.h>

#include <cstring>

#include "darv.h"

namespace {

int DARV_CALL Found(DSINFO*) { return 1; }

TEST(NoAddress, EveryExportFailsWithNetworkFailure) {
  DSINFO r;
  std::memset(&r, 0, sizeof r);
  int h = 77;
  EXPECT_EQ(dsc_Attach(&r, &h), DSC_ENET);
  EXPECT_EQ(h, 77);
  EXPECT_EQ(dsc_Attach(nullptr, nullptr), DSC_ENET);
  EXPECT_EQ(dsc_Detach(0), DSC_ENET);
  EXPECT_EQ(dsc_UpdateDSINFO(0, &r), DSC_ENET);
  EXPECT_EQ(dsc_LibSetTimeout(0, 1, 1), DSC_ENET);
  EXPECT_EQ(dsc_LibSetProc(0, nullptr, 0), DSC_ENET);
  EXPECT_EQ(dsc_LibSetUpgTimeout(0, 1), DSC_ENET);
  EXPECT_EQ(dsc_Locate(0, 0), DSC_ENET);
  EXPECT_EQ(dsc_EnumSearch(0, Found), DSC_ENET);
  EXPECT_EQ(dsc_GetDSINFO(0, &r), DSC_ENET);
  EXPECT_EQ(dsc_Login(0, ""), DSC_ENET);
  EXPECT_EQ(dsc_Logout(0), DSC_ENET);
  EXPECT_EQ(dsc_SaveAndRestart(0), DSC_ENET);
  EXPECT_EQ(dsc_Restart(0), DSC_ENET);
  dsc_SetSearchOpt(10, 1);  // reports nothing, and must not crash
}

}  // namespace
