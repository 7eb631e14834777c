// Shared helpers of the suites: simulated devices on fresh loopback
// addresses, their records and attached handles.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "darv.h"
#include "sim/sim.h"

namespace darvtest {

// A loopback address (127.0.x.y) not used before in this process.
std::uint32_t NextDeviceAddress();

// An identity on a fresh address; the MAC's last byte follows the address.
darvsim::Identity NewIdentity(std::uint32_t productCode = 0x00011234, std::uint16_t modelCode = 0x0102);

// The record a search would have made for the device (local address
// 127.0.0.1), with the direct bit as asked.
DSINFO RecordFor(const darvsim::Identity& identity, bool direct = true);

// Simulator options with a login password.
darvsim::Options WithPassword(const char* password);

// A started simulator device; fails the test when it cannot bind.
std::unique_ptr<darvsim::Device> StartDevice(const darvsim::Identity& identity, const darvsim::Options& options = {});

// A handle attached for the length of a test, with short time-outs.
class Handle {
 public:
  explicit Handle(const DSINFO& record, int timeoutMs = 150, int retries = 2);
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int get() const { return handle_; }
  operator int() const { return handle_; }

 private:
  int handle_ = -1;
};

// `count` devices whose locate replies come `delayMs` late (so queries
// overlap), each on a handle of its own.
struct LocateFleet {
  LocateFleet(int count, int delayMs, int timeoutMs, int retries);
  // Locates every device `rounds` times, a thread per device, all at once
  // (device i with i as its value); how many succeeded.
  int Run(int rounds);
  std::vector<std::unique_ptr<darvsim::Device>> devices;
  std::vector<std::unique_ptr<Handle>> handles;
};

// Counts ProgressProc calls; can abort at the n-th.
struct ProgressLog {
  static void Reset(int abortAt = 0);
  static int calls();
  static int lastCode();
  static int lastUser();
  static int DARV_CALL Proc(int code, int phase, int percent, int user);
};

std::uint32_t Ip(const char* dotted);

}  // namespace darvtest
