#include "sim/hostile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace darvsim {
namespace {

// Each piece attacks one assumption: terminal control (CSI, OSC, C1 CSI,
// bidirectional override), line structure, quoting, and UTF-8 itself
// (a lone continuation, a cut sequence, an overlong form, a surrogate).
constexpr std::string_view kPieces[] = {
    "\x1b[2J",
    "\x1b]0;owned\x07",
    "\x1b[31m",
    "\n",
    "\r",
    "\t",
    "\x08",
    "\x7f",
    "\xc2\x9b",
    "\x9b",
    "\xff",
    "\xfe",
    "\xc3",
    "\x80",
    "\xc0\xaf",
    "\xed\xa0\x80",
    "\xe2\x80\xae",
    "\"",
    "\\",
    ",",
    "=",
    "<b>",
    "%s",
    "\xe9",
};

class Source {
 public:
  explicit Source(std::uint32_t seed) : rng_(seed) {}

  std::uint32_t Number() { return static_cast<std::uint32_t>(rng_()); }

  // `n` bytes of pieces and random bytes; with `noZero` none is zero, so a
  // text fills its field.
  std::string Text(std::size_t n, bool noZero = true) {
    std::string out;
    while (out.size() < n) {
      if (rng_() % 3 == 0) {
        out += static_cast<char>(rng_() % 256);
      } else {
        out += kPieces[rng_() % std::size(kPieces)];
      }
    }
    out.resize(n);
    if (noZero) {
      for (char& c : out) {
        if (c == '\0') c = '\x1b';
      }
    }
    return out;
  }

  template <std::size_t N>
  void Fill(std::array<std::uint8_t, N>& a) {
    // Half texts, half random bytes: records hold both.
    std::string t = rng_() % 2 ? Text(N, false) : std::string();
    for (std::size_t i = 0; i < N; ++i) {
      a[i] = t.empty() ? static_cast<std::uint8_t>(rng_()) : static_cast<std::uint8_t>(t[i]);
    }
  }

  template <class T, std::size_t N>
  void Numbers(std::array<T, N>& a) {
    for (T& v : a) v = static_cast<T>(rng_());
  }

 private:
  std::mt19937 rng_;
};

template <std::size_t N>
void PutText(std::array<std::uint8_t, N>& field, const std::string& text) {
  std::memcpy(field.data(), text.data(), std::min(N, text.size()));
}

}  // namespace

void MakeHostile(State& s, std::uint32_t seed) {
  Source b(seed);

  IdentityState& id = s.identity;
  id.name = b.Text(40);
  b.Fill(id.fsInfo);
  b.Fill(id.apInfo);
  b.Fill(id.kernelInfo);
  id.watchdog = static_cast<std::uint16_t>(b.Number());
  id.debug = static_cast<std::uint16_t>(b.Number());
  id.console = static_cast<std::uint16_t>(b.Number());
  id.apStatus = static_cast<std::uint16_t>(b.Number());
  id.environmentMode = static_cast<std::uint16_t>(b.Number());
  id.netstat.assign(1 + b.Number() % 40, NetstatRow{});
  for (NetstatRow& row : id.netstat) b.Fill(row);

  TimeState& t = s.time;
  b.Numbers(t.clock);
  t.running = false;  // the random clock as it is, not advanced
  t.server = b.Text(40);
  t.zoneOffset = static_cast<std::int32_t>(b.Number());
  t.zoneIndex = static_cast<std::int32_t>(b.Number());

  NetworkState& n = s.network;
  for (int sel : {0, 1, 2, 255}) {
    NetworkSet& set = n.Set(sel);
    set.ip = b.Number();
    set.netmask = b.Number();
    set.gateway = b.Number();
    set.ipConfig = static_cast<std::uint8_t>(b.Number());
    PutText(set.locationText, b.Text(40));
    set.location1 = static_cast<std::uint16_t>(b.Number());
    set.location2 = static_cast<std::uint16_t>(b.Number());
    set.dns1 = b.Number();
    set.dns2 = b.Number();
  }
  n.interfaces.assign(1 + b.Number() % 8, {});
  for (auto& entry : n.interfaces) b.Fill(entry);
  PutText(n.snmp, std::string(4, '\0') + b.Text(160));
  n.snmp[0] = static_cast<std::uint8_t>(b.Number());
  b.Fill(n.phyStatus);

  AlertsState& a = s.alerts;
  PutText(a.mailAlert, b.Text(364));
  b.Numbers(a.alert);
  for (auto& e : a.portAlerts) b.Fill(e);
  for (auto& e : a.ipFilter) b.Fill(e);
  a.ipFilterFlag = static_cast<std::uint8_t>(b.Number());
  a.mailUser = b.Text(15);

  for (SerialPort& p : s.serial.ports) {
    p.ioctlValue = b.Number();
    p.ioctlFirst = static_cast<std::uint8_t>(b.Number());
    p.ioctlSecond = static_cast<std::uint8_t>(b.Number());
    p.fifo = static_cast<std::uint8_t>(b.Number());
    p.interface = static_cast<std::uint8_t>(b.Number());
    p.lineStatus = static_cast<std::uint8_t>(b.Number());
    b.Numbers(p.dataCount);
    PutText(p.name, b.Text(16));
  }

  for (OpModePort& p : s.opmode.ports) {
    p.mode = static_cast<std::uint8_t>(b.Number());
    b.Fill(p.packing);
    p.inactivity = b.Number();
    p.alive = b.Number();
    p.driver = static_cast<std::uint8_t>(b.Number());
    b.Fill(p.tcpServer);
    PutText(p.tcpClient, b.Text(p.tcpClient.size()));
    b.Fill(p.udp);
  }

  s.dio.mode = static_cast<std::uint8_t>(b.Number());
  s.dio.state = static_cast<std::uint8_t>(b.Number());
  s.dio.port = b.Number();

  DialupState& d = s.dialup;
  b.Numbers(d.cmdState);
  d.modem = static_cast<std::uint8_t>(b.Number());
  for (auto& e : d.pppStatus) b.Fill(e);
  for (auto& e : d.pppStatistic) b.Fill(e);
  d.routes.assign(b.Number() % 6, {});
  for (auto& r : d.routes) b.Fill(r);
  for (auto& r : d.pppConfig) PutText(r, b.Text(r.size()));

  std::string log = b.Text(3000, false);
  s.transfer.log.assign(log.begin(), log.end());
}

}  // namespace darvsim
