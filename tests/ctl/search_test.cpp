// darvctl's searches as a process: a directed search of several addresses
// asks them all at once and makes the records the library's own directed
// searches make; a lookup of Ethernet addresses ends once each has answered.
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "ctl/ctl.h"

namespace ctltest {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::vector<DSINFO>* g_records = nullptr;

int DARV_CALL Keep(DSINFO* record) {
  if (record != nullptr) g_records->push_back(*record);
  return 1;
}

// The serial form: one dsc_EnumSearch per address, as darvctl searched
// before, and each record as `search --json` shows it.
Json SerialSearch(const std::vector<std::string>& addresses, int quietMs, int passes) {
  std::vector<DSINFO> records;
  g_records = &records;
  dsc_SetSearchOpt(quietMs, passes);
  for (const std::string& a : addresses) dsc_EnumSearch(static_cast<int>(darvtest::Ip(a.c_str())), &Keep);
  dsc_SetSearchOpt(DSC_DEFAULT_TIMEOUT_MS, DSC_DEFAULT_RETRIES);
  g_records = nullptr;
  Json shown = Json::array();
  for (const DSINFO& r : records) {
    char mac[18], product[11], model[7];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", r.macAddress[0], r.macAddress[1], r.macAddress[2],
                  r.macAddress[3], r.macAddress[4], r.macAddress[5]);
    std::snprintf(product, sizeof product, "0x%08x", r.productCode);
    std::snprintf(model, sizeof model, "0x%04x", r.modelCode);
    shown.push_back(Json{{"mac", mac},
                         {"address", Text(r.deviceAddress)},
                         {"target_address", Text(r.targetAddress)},
                         {"host_address", Text(r.localAddress)},
                         {"product", product},
                         {"model", model},
                         {"direct", (r.flags & DSC_FLAG_DIRECT) != 0}});
  }
  return shown;
}

TEST(DarvctlSearch, DirectedAddressesAreAskedAtOnce) {
  Fleet f(3);
  constexpr int kQuietMs = 500, kPasses = 2, kSilent = 8;
  // Devices and silent addresses mixed, one device twice.
  std::vector<std::string> to{f.Address(2), "127.0.0.240", f.Address(0), "127.0.0.241"};
  for (int i = 2; i < kSilent; ++i) to.push_back("127.0.0." + std::to_string(240 + i));
  to.push_back(f.Address(1));
  to.push_back(f.Address(0));
  const Json expected = SerialSearch(to, kQuietMs, kPasses);
  ASSERT_EQ(expected.size(), 4u);  // the serial form keeps the repeated device twice; darvctl once

  std::vector<std::string> args{
      "search", "--json", "--quiet-ms", std::to_string(kQuietMs), "--passes", std::to_string(kPasses)};
  for (const std::string& a : to) {
    args.push_back("--to");
    args.push_back(a);
  }
  const long long serialMs = static_cast<long long>(kSilent) * kQuietMs * kPasses;
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    bool timed;
  } cases[] = {
      {"default workers", {}, true},
      {"one worker", {"--workers", "1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = c.extra;
    argv.insert(argv.end(), args.begin(), args.end());
    const auto start = Clock::now();
    Result r = Ctl(argv);
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(r.exitCode, 1) << r.err;  // some addresses did not answer
    Json j = Json::parse(r.out);
    ASSERT_EQ(j.size(), 3u + kSilent) << r.out;
    // The devices in address order, with the serial form's records (the
    // repeated device once), then the silent addresses in --to order.
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(j[i]["ok"], true);
      EXPECT_EQ(j[i]["device"], f.Address(i));
      Json data = j[i]["data"];
      EXPECT_EQ(data["name"], "darv-sim");
      data.erase("name");
      Json want;
      for (const Json& e : expected) want = e["address"] == f.Address(i) ? e : want;
      EXPECT_EQ(data, want);
    }
    for (int i = 0; i < kSilent; ++i) {
      EXPECT_EQ(j[3 + i]["device"], "127.0.0." + std::to_string(240 + i));
      EXPECT_EQ(j[3 + i]["ok"], false);
      EXPECT_EQ(j[3 + i]["error"]["name"], "DSC_ETIMEOUT");
    }
    EXPECT_TRUE(r.err.find("127.0.0.243: no device answered") != std::string::npos) << r.err;
    // Eight silent addresses cost about one of them, not eight: a wide
    // margin below the serial total for a loaded machine.
    if (c.timed) {
      EXPECT_LT(ms, serialMs / 2) << "serial total " << serialMs << " ms";
    }
  }
}

TEST(DarvctlSearch, EthernetAddressLookupEndsOnceEveryOneAnswered) {
  Fleet f(2);
  // A quiet time far beyond the bound: only the early end meets it.
  constexpr int kQuietMs = 20000;
  const auto start = Clock::now();
  Result r = Ctl({"--quiet-ms", std::to_string(kQuietMs), "--passes", "2", "get", "--json",
                  MacOf(f[0].identity()) + "," + MacOf(f[1].identity()), "name"});
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Json j = Json::parse(r.out);
  ASSERT_EQ(j.size(), 2u) << r.out;
  for (const Json& e : j) EXPECT_EQ(e["ok"], true) << e;
  EXPECT_LT(ms, kQuietMs / 2);
}

}  // namespace
}  // namespace ctltest
