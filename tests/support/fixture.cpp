#include "support/fixture.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace darvtest {

std::uint32_t Ip(const char* dotted) { return darvsim::Ip(dotted); }

std::uint32_t NextDeviceAddress() {
  static std::atomic<unsigned> next{0};
  unsigned n = next.fetch_add(1);
  // 127.0.1.1 onwards: clear of 127.0.0.x, which tests use for themselves.
  unsigned x = 1 + n / 250, y = 1 + n % 250;
  std::uint8_t b[4] = {127, 0, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)};
  std::uint32_t a;
  // Copying the bytes keeps network order whatever the host's endianness.
  std::memcpy(&a, b, 4);
  return a;
}

darvsim::Identity NewIdentity(std::uint32_t productCode, std::uint16_t modelCode) {
  darvsim::Identity id;
  id.productCode = productCode;
  id.modelCode = modelCode;
  id.address = NextDeviceAddress();
  std::uint8_t b[4];
  std::memcpy(b, &id.address, 4);
  id.mac[4] = b[2];
  id.mac[5] = b[3];
  return id;
}

DSINFO RecordFor(const darvsim::Identity& identity, bool direct) {
  DSINFO r;
  std::memset(&r, 0, sizeof r);
  r.productCode = identity.productCode;
  r.modelCode = identity.modelCode;
  r.flags = direct ? DSC_FLAG_DIRECT : 0;
  r.deviceAddress = identity.address;
  r.targetAddress = identity.address;
  r.localAddress = Ip("127.0.0.1");
  std::memcpy(r.macAddress, identity.mac, 6);
  return r;
}

darvsim::Options WithPassword(const char* password) {
  darvsim::Options o;
  o.password = password;
  return o;
}

std::unique_ptr<darvsim::Device> StartDevice(const darvsim::Identity& identity, const darvsim::Options& options) {
  auto device = std::make_unique<darvsim::Device>(identity, options);
  // A failed start is recorded but does not stop the test; the caller still gets a non-null
  // device.
  EXPECT_TRUE(device->Start()) << device->Error();
  return device;
}

Handle::Handle(const DSINFO& record, int timeoutMs, int retries) {
  EXPECT_EQ(dsc_Attach(&record, &handle_), DSC_OK);
  EXPECT_EQ(dsc_LibSetTimeout(handle_, timeoutMs, retries), DSC_OK);
  EXPECT_EQ(dsc_LibSetProc(handle_, nullptr, 0), DSC_OK);
}

Handle::~Handle() {
  if (handle_ >= 0) dsc_Detach(handle_);
}

namespace {
std::atomic<int> g_calls{0}, g_abortAt{0}, g_lastCode{0}, g_lastUser{0};
}

void ProgressLog::Reset(int abortAt) {
  g_calls = 0;
  g_abortAt = abortAt;
  g_lastCode = 0;
  g_lastUser = 0;
}
int ProgressLog::calls() { return g_calls; }
int ProgressLog::lastCode() { return g_lastCode; }
int ProgressLog::lastUser() { return g_lastUser; }
// After Reset(3), calls 1 and 2 return 1, and the third and later ones return 0; an abortAt of 0
// never aborts.
int DARV_CALL ProgressLog::Proc(int code, int, int, int user) {
  int n = ++g_calls;
  g_lastCode = code;
  g_lastUser = user;
  return (g_abortAt != 0 && n >= g_abortAt) ? 0 : 1;
}

LocateFleet::LocateFleet(int count, int delayMs, int timeoutMs, int retries) {
  for (int i = 0; i < count; ++i) {
    auto id = NewIdentity();
    devices.push_back(StartDevice(id));
    darvsim::Behaviour slow;
    slow.delayMs = delayMs;
    devices.back()->SetQuery(2, slow);
    handles.push_back(std::make_unique<Handle>(RecordFor(id), timeoutMs, retries));
  }
}

int LocateFleet::Run(int rounds) {
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < rounds; ++round) {
        if (dsc_Locate(*handles[i], static_cast<int>(i)) == DSC_OK) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  return ok.load();
}

}  // namespace darvtest
