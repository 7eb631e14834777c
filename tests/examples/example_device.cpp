// One simulated device for the example programs' tests and the install
// test: started with what a run needs, prints "ready", serves until its
// time is up or it is stopped.
//
//   example_device [--address A] [--password P] [--seconds N]
//                  [--report PORT] [--report-count N] [--processing-ms N]
//
// --report sends IP location reports ("KIVO" datagrams naming the device) to
// 127.0.0.1:PORT every 100 ms, at most --report-count of them (default 100).
// --processing-ms is how long the device takes over an uploaded firmware
// image before its verdict.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "sim/sim.h"
#include "sim/state.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
extern "C" void OnSignal(int) { g_stop = 1; }

bool Number(const char* text, unsigned long max, unsigned long* out) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value > max) return false;
  *out = value;
  return true;
}

void Item(darvsim::Bytes& out, std::uint8_t type, const void* value, std::size_t length) {
  out.push_back(type);
  out.push_back(static_cast<std::uint8_t>(length));
  const auto* bytes = static_cast<const std::uint8_t*>(value);
  out.insert(out.end(), bytes, bytes + length);
}

// A report as devices send it: the magic, then type-length-value items.
darvsim::Bytes Report(const darvsim::Identity& id, std::uint16_t sequence) {
  darvsim::Bytes out = {'K', 'I', 'V', 'O'};
  const char name[] = "example device";
  Item(out, 1, name, sizeof name - 1);
  Item(out, 9, &id.productCode, 4);
  Item(out, 2, &id.modelCode, 2);
  Item(out, 3, id.mac, 6);
  Item(out, 4, &id.address, 4);
  Item(out, 6, &sequence, 2);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  darvsim::Identity id;
  const std::uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x02};
  std::memcpy(id.mac, mac, 6);
  id.address = darvsim::Ip("127.0.0.2");
  darvsim::Options options;
  unsigned long seconds = 60, reportPort = 0, reportCount = 100, processingMs = 0;
  for (int i = 1; i < argc; i += 2) {
    std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = value != nullptr;
    if (!ok) {
    } else if (arg == "--address") {
      id.address = darvsim::Ip(value);
      ok = id.address != 0;
    } else if (arg == "--password") {
      options.password = value;
    } else if (arg == "--seconds") {
      ok = Number(value, 3600, &seconds);
    } else if (arg == "--report") {
      ok = Number(value, 65535, &reportPort) && reportPort != 0;
    } else if (arg == "--processing-ms") {
      ok = Number(value, 600000, &processingMs);
    } else if (arg == "--report-count") {
      ok = Number(value, 10000, &reportCount);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "example_device: bad argument %s\n", arg.c_str());
      return 2;
    }
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  darvsim::Device device(id, options);
  {
    // Settings the examples read back: data only, no traffic goes there.
    auto lock = device.LockState();
    device.state().identity.name = "bench device";
    device.state().transfer.script[5].processingMs = static_cast<std::uint32_t>(processingMs);
    darvsim::NetworkSet& set = device.state().network.Set(0);
    set.ip = darvsim::Ip("198.51.100.20");
    set.netmask = darvsim::Ip("255.255.255.128");
    set.gateway = darvsim::Ip("198.51.100.1");
    set.dns1 = darvsim::Ip("198.51.100.53");
    set.dns2 = darvsim::Ip("198.51.100.54");
  }
  if (!device.Start()) {
    std::fprintf(stderr, "example_device: %s\n", device.Error().c_str());
    return 1;
  }
  std::printf("ready %s\n", darvsim::IpText(id.address).c_str());
  std::fflush(stdout);

  const std::uint32_t start = darv::plat::TickMs();
  std::uint32_t lastReport = start;
  unsigned long reports = 0;
  while (!g_stop && darv::plat::TickMs() - start < seconds * 1000u) {
    darv::plat::SleepMs(20);
    if (reportPort != 0 && reports < reportCount && darv::plat::TickMs() - lastReport >= 100) {
      lastReport = darv::plat::TickMs();
      device.SendDatagram(darvsim::Ip("127.0.0.1"), static_cast<std::uint16_t>(reportPort),
                          Report(id, static_cast<std::uint16_t>(++reports)));
    }
  }
  device.Stop();
  return 0;
}
