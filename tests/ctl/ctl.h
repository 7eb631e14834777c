// Helpers of the darvctl end-to-end suites: the programs under test, run as
// processes against simulated devices on loopback addresses.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ctl/process.h"
#include "sim/sim.h"
#include "sim/state.h"
#include "support/fixture.h"

namespace ctltest {

inline std::string g_darvctl;  // set by main from the command line
inline std::string g_darvsim;

constexpr const char* kPassword = "s3cret-pw";

// darvctl with short time-outs and the password in the environment.
inline Result Ctl(std::vector<std::string> args, const Environment& env = {{"DARV_PASSWORD", kPassword}},
                  const std::string& input = "") {
  std::vector<std::string> argv{g_darvctl, "--timeout", "200", "--retries", "2"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, input, env);
}

inline std::string Text(std::uint32_t address) { return darvsim::IpText(address); }

inline std::string MacOf(const darvsim::Identity& id) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", id.mac[0], id.mac[1], id.mac[2], id.mac[3],
                id.mac[4], id.mac[5]);
  return text;
}

// Simulated devices with the suite's password.
struct Fleet {
  std::vector<std::unique_ptr<darvsim::Device>> devices;
  explicit Fleet(int n, darvsim::Options options = darvtest::WithPassword(kPassword)) {
    for (int i = 0; i < n; ++i) devices.push_back(darvtest::StartDevice(darvtest::NewIdentity(), options));
  }
  darvsim::Device& operator[](std::size_t i) { return *devices[i]; }
  std::string Address(std::size_t i) const { return Text(devices[i]->identity().address); }
  std::string List() const {
    std::string l;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      if (i) l += ',';
      l += Address(i);
    }
    return l;
  }
};

// A device that answers nothing at all.
inline void Silence(darvsim::Device& d) {
  darvsim::Behaviour quiet;
  quiet.action = darvsim::Action::kSilent;
  for (int code = 0; code < 256; ++code) {
    d.SetQuery(code, quiet);
    d.SetConfig(code, quiet);
  }
}

inline std::string PortName(darvsim::Device& d, int port) {
  auto lock = d.LockState();
  const auto& n = d.state().serial.ports[static_cast<std::size_t>(port - 1)].name;
  return std::string(reinterpret_cast<const char*>(n.data()), strnlen(reinterpret_cast<const char*>(n.data()), 16));
}

}  // namespace ctltest
