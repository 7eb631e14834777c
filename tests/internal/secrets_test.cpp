// The login password is held in its slot only while the login lasts: every
// way a login ends (logout, a failed new login, detach, unload) leaves the
// slot's password and challenge zeroed.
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
  // Ends the login of `handle` one way; may detach it.
  std::function<void(int handle, darvsim::Device& device)> end;
  bool detaches;
};

TEST(Secrets, EveryEndOfALoginWipesTheSlot) {
  const Ending endings[] = {
      {"logout", [](int h, darvsim::Device&) { EXPECT_EQ(dsc_Logout(h), DSC_OK); }, false},
      {"detach", [](int h, darvsim::Device&) { EXPECT_EQ(dsc_Detach(h), DSC_OK); }, true},
      {"failed new login", [](int h, darvsim::Device&) { EXPECT_EQ(dsc_Login(h, "not-it"), DSC_EFAIL); }, false},
      {"new login the device does not answer",
       [](int h, darvsim::Device& device) {
         darvsim::Behaviour silent;
         silent.action = darvsim::Action::kSilent;
         device.SetConfig(0, silent);
         EXPECT_EQ(dsc_Login(h, "s3cret"), DSC_ETIMEOUT);
         device.ResetBehaviour();
       },
       false},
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
    e.end(h, *device);
    EXPECT_TRUE(Zeroed(slot));
    EXPECT_EQ(slot.loginSocket, darv::plat::kNoSocket);
    if (!e.detaches) {
      EXPECT_EQ(dsc_Detach(h), DSC_OK);
    }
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
