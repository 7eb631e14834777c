// A simulated device with a handle logged in for the length of a test.
#pragma once

#include <memory>

#include "support/fixture.h"

namespace modeltest {

constexpr const char* kPassword = "model-pw";

struct Device {
  std::unique_ptr<darvsim::Device> sim =
      darvtest::StartDevice(darvtest::NewIdentity(), darvtest::WithPassword(kPassword));
  DSINFO record = darvtest::RecordFor(sim->identity());
  darvtest::Handle handle{record};
  Device() { EXPECT_EQ(dsc_Login(handle, kPassword), DSC_OK); }
  ~Device() { dsc_Logout(handle); }
};

}  // namespace modeltest
