// The login password lives in its slot only: detaching the handle and
// unloading the library leave the slot's password and challenge zeroed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/state.h"
#include "support/fixture.h"

namespace {

bool Zeroed(const darv::DeviceSlot& slot) {
  for (char c : slot.password) {
    if (c != 0) return false;
  }
  for (std::uint8_t b : slot.challenge) {
    if (b != 0) return false;
  }
  return true;
}

struct Ending {
  const char* name;
  std::function<void(int handle)> end;
};

// A logout or a refused new login keeps the password of the last good
// login (a later login replaces it, nothing else reads it); detaching
// the handle wipes it, whether or not a login is still open.
TEST(Secrets, DetachWipesTheSlot) {
  const Ending endings[] = {
      {"detach while logged in", [](int h) { EXPECT_EQ(dsc_Detach(h), DSC_OK); }},
      {"detach after logout",
       [](int h) {
         EXPECT_EQ(dsc_Logout(h), DSC_OK);
         EXPECT_EQ(dsc_Detach(h), DSC_OK);
       }},
      {"detach after a refused login",
       [](int h) {
         EXPECT_EQ(dsc_Login(h, "not-it"), DSC_EFAIL);
         EXPECT_EQ(dsc_Detach(h), DSC_OK);
       }},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    auto id = darvtest::NewIdentity();
    auto device = darvtest::StartDevice(id, darvtest::WithPassword("s3cret"));
    DSINFO record = darvtest::RecordFor(id);
    int h = -1;
    ASSERT_EQ(dsc_Attach(&record, &h), DSC_OK);
    ASSERT_EQ(dsc_LibSetTimeout(h, 100, 1), DSC_OK);
    ASSERT_EQ(dsc_Login(h, "s3cret"), DSC_OK);
    const darv::DeviceSlot& slot = darv::g_slots[h];
    ASSERT_STREQ(slot.password, "s3cret");  // what masks secrets while the login lasts
    e.end(h);
    EXPECT_TRUE(Zeroed(slot));
    EXPECT_EQ(slot.loginSocket, darv::plat::kNoSocket);
  }
}

// Unloading with a handle still logged in closes its connection, frees its
// record and wipes its secrets; the library then starts afresh.
TEST(Secrets, UnloadWipesAttachedSlots) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id, darvtest::WithPassword("unload-me"));
  DSINFO record = darvtest::RecordFor(id);
  int h = -1;
  ASSERT_EQ(dsc_Attach(&record, &h), DSC_OK);
  ASSERT_EQ(dsc_LibSetTimeout(h, 100, 1), DSC_OK);
  ASSERT_EQ(dsc_Login(h, "unload-me"), DSC_OK);
  darv::LibraryUnload();
  const darv::DeviceSlot& slot = darv::g_slots[h];
  EXPECT_TRUE(Zeroed(slot));
  EXPECT_EQ(slot.inUse, 0);
  EXPECT_EQ(slot.record, nullptr);
  EXPECT_EQ(slot.loginSocket, darv::plat::kNoSocket);
  EXPECT_TRUE(device->WaitClosed(1, 2000));  // the device saw the connection end
  ASSERT_TRUE(darv::LibraryLoad());
  EXPECT_EQ(dsc_Login(h, "unload-me"), DSC_EINVAL);  // the handle went with it
}

}  // namespace
