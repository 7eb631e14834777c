// darv-sim: simulated devices for trying the library and the utility by hand
// and for the benchmarks. Runs until interrupted or for --seconds.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sim/sim.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnSignal(int) { g_stop = 1; }

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: darv-sim [--device ADDR[,PRODUCT[,MODEL[,MAC]]]]... [--password P]\n"
               "                [--turnaround-us N] [--seconds N]\n"
               "  PRODUCT and MODEL in hex, MAC as xx:xx:xx:xx:xx:xx, locally administered and\n"
               "  unicast (bit 1 of the first octet set, bit 0 clear: 02:..., 06:...), so a\n"
               "  simulated device is never taken for real hardware. Without --device one\n"
               "  device on 127.0.0.2. The n-th device (from 0) without a MAC gets\n"
               "  02:00:00:00 and n + 1 in the last two bytes, so every device is told apart.\n");
}

bool ParseHex(const std::string& text, std::uint32_t max, std::uint32_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 16);
  if (*end != '\0' || value > max) return false;
  *out = static_cast<std::uint32_t>(value);
  return true;
}

bool ParseMac(const std::string& text, std::uint8_t mac[6]) {
  if (text.size() != 17) return false;
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && text[3 * i - 1] != ':') return false;
    std::uint32_t byte = 0;
    std::string part = text.substr(3 * i, 2);
    if (part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos || !ParseHex(part, 0xFF, &byte)) {
      return false;
    }
    mac[i] = static_cast<std::uint8_t>(byte);
  }
  return (mac[0] & 0x03) == 0x02;  // locally administered, not a group address
}

// ADDR[,PRODUCT[,MODEL[,MAC]]]
bool ParseDevice(const std::string& text, int position, darvsim::Identity* id) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (fields.size() > 4) return false;
  id->address = darvsim::Ip(fields[0].c_str());
  if (id->address == 0) return false;
  if (fields.size() > 1 && !ParseHex(fields[1], 0xFFFFFFFFu, &id->productCode)) return false;
  if (fields.size() > 2) {
    std::uint32_t model = 0;
    if (!ParseHex(fields[2], 0xFFFF, &model)) return false;
    id->modelCode = static_cast<std::uint16_t>(model);
  }
  if (fields.size() > 3) return ParseMac(fields[3], id->mac);
  const unsigned n = static_cast<unsigned>(position) + 1;
  id->mac[4] = static_cast<std::uint8_t>(n >> 8);
  id->mac[5] = static_cast<std::uint8_t>(n);
  return true;
}

bool ParseCount(const char* text, std::uint32_t* out) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value > 0xFFFFFFFFul) return false;
  *out = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<darvsim::Identity> identities;
  darvsim::Options options;
  std::uint32_t seconds = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      Usage(stderr);
      return 2;
    }
    const char* value = argv[++i];
    bool ok = true;
    if (arg == "--device") {
      darvsim::Identity id;
      ok = ParseDevice(value, static_cast<int>(identities.size()), &id);
      if (ok) identities.push_back(id);
    } else if (arg == "--password") {
      options.password = value;
    } else if (arg == "--turnaround-us") {
      ok = ParseCount(value, &options.turnaroundUs);
    } else if (arg == "--seconds") {
      ok = ParseCount(value, &seconds);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "darv-sim: bad argument %s %s\n", arg.c_str(), value);
      Usage(stderr);
      return 2;
    }
  }
  if (identities.empty()) {
    darvsim::Identity id;
    id.address = darvsim::Ip("127.0.0.2");
    identities.push_back(id);
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  std::vector<std::unique_ptr<darvsim::Device>> devices;
  for (const darvsim::Identity& id : identities) {
    auto device = std::make_unique<darvsim::Device>(id, options);
    if (!device->Start()) {
      std::fprintf(stderr, "darv-sim: %s\n", device->Error().c_str());
      return 1;
    }
    const std::uint8_t* m = id.mac;
    std::printf("device %s product 0x%08x model 0x%04x mac %02x:%02x:%02x:%02x:%02x:%02x\n",
                darvsim::IpText(id.address).c_str(), static_cast<unsigned>(id.productCode),
                static_cast<unsigned>(id.modelCode), m[0], m[1], m[2], m[3], m[4], m[5]);
    devices.push_back(std::move(device));
  }
  std::printf("ready\n");
  std::fflush(stdout);

  std::uint32_t start = darv::plat::TickMs();
  while (!g_stop && (seconds == 0 || darv::plat::TickMs() - start < seconds * 1000u)) darv::plat::SleepMs(20);
  devices.clear();
  return 0;
}
