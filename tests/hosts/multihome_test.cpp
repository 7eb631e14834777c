// A host on three networks (loopback carries 127.0.0.1, 192.0.2.1/24 and
// 198.51.100.1/24): the search asks from every host address, and a query to
// one of their subnets' broadcast addresses takes the answer of a device
// there.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/fixture.h"

namespace {

// Records are updated in place by later replies until the search ends, so
// they are read again at every pass end.
std::vector<DSINFO*> g_records;
std::vector<DSINFO> g_found;

int DARV_CALL Proc(DSINFO* record) {
  if (record != nullptr) {
    g_records.push_back(record);
  } else {
    g_found.clear();
    for (DSINFO* r : g_records) g_found.push_back(*r);
  }
  return 1;
}

TEST(Multihome, DeviceSeenFromEveryHostAddressIsDeliveredOnce) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  dsc_SetSearchOpt(80, 2);
  ASSERT_EQ(dsc_EnumSearch(0, Proc), DSC_OK);
  ASSERT_EQ(g_found.size(), 1u);
  // The record holds the addresses of the latest reply: the one to the
  // last host address asked from.
  EXPECT_EQ(g_found[0].localAddress, darvtest::Ip("198.51.100.1"));
  EXPECT_EQ(g_found[0].targetAddress, id.address);
  auto log = device->QueryLog();
  ASSERT_GE(log.size(), 6u);  // two passes from three host addresses
  std::vector<std::uint32_t> from;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(log[i].broadcast);
    from.push_back(log[i].fromAddress);
  }
  EXPECT_EQ(from, (std::vector<std::uint32_t>{darvtest::Ip("127.0.0.1"), darvtest::Ip("192.0.2.1"),
                                              darvtest::Ip("198.51.100.1")}));
  EXPECT_EQ(log[3].bytes.size(), 20u);  // the second pass lists the device
}

// Found on loopback, the record's direct bit is clear: the query must still
// reach the device (no neighbour entry or route is written on loopback).
TEST(Multihome, QueryToADeviceFoundOnLoopback) {
  auto id = darvtest::NewIdentity();
  auto device = darvtest::StartDevice(id);
  darvtest::Handle h(darvtest::RecordFor(id, false));
  ASSERT_EQ(dsc_Locate(h, 1), DSC_OK);
  auto log = device->QueryLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].fromPort, 13316);
}

// The device answers from its own address, not from the broadcast address
// the request went to.
TEST(Multihome, QueryToASubnetBroadcastTakesTheAnswerOfADeviceThere) {
  darvsim::Identity id = darvtest::NewIdentity(0x0badcafe, 0x4411);
  id.address = darvtest::Ip("192.0.2.7");
  darvsim::Options options;
  options.directedBroadcast = darvtest::Ip("192.0.2.255");
  auto device = darvtest::StartDevice(id, options);
  struct Case {
    const char* target;
    int result;
  } cases[] = {
      {"192.0.2.255", DSC_OK},
      {"255.255.255.255", DSC_OK},
      {"198.51.100.255", DSC_ETIMEOUT},  // no device on that subnet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    DSINFO r;
    std::memset(&r, 0, sizeof r);
    r.targetAddress = darvtest::Ip(c.target);
    r.flags = DSC_FLAG_DIRECT;
    darvtest::Handle h(r, 100, 2);
    device->ClearLogs();
    ASSERT_EQ(dsc_GetDSINFO(h, &r), c.result);
    if (c.result != DSC_OK) continue;
    EXPECT_EQ(r.productCode, id.productCode);
    EXPECT_EQ(r.deviceAddress, id.address);
    EXPECT_EQ(std::memcmp(r.macAddress, id.mac, 6), 0);
    auto log = device->QueryLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].broadcast);
  }
}

}  // namespace
