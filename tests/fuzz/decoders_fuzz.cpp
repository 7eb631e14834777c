// Fuzz entry over every decoder of device bytes. The first input byte picks
// the decoder family (query reply, configuration reply, IP location report,
// settings replies), the second is the command it judges for (for the
// settings, which decoder), the rest is what a device sent. Each decoder
// must stay within the bytes given and give one of its documented answers;
// anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/transport.h"
#include "core/codes.h"
#include "iplocation/listener.h"
#include "query/search.h"
#include "query/transport.h"
#include "settings/alerts.h"
#include "settings/network.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void QueryReply(int command, const std::uint8_t* data, std::size_t size) {
  if (!darv::QueryReplyAcceptable(data, size, command, 0)) return;
  Require(size >= 8 && data[0] == static_cast<std::uint8_t>(command | 0x80) && data[1] == 0);
  darv::SearchReply reply;
  if (!darv::ParseSearchReply(data, size, &reply)) return;
  Require(size >= darv::kSearchReplySize);
  // Refresh a record that holds only an address, and one that holds
  // everything: the first is completed, the second confirmed or refused.
  DSINFO empty;
  std::memset(&empty, 0, sizeof empty);
  Require(darv::ReconcileRecord(empty, reply) == darv::kStatusOk);
  Require(empty.productCode == reply.productCode && empty.modelCode == reply.modelCode &&
          std::memcmp(empty.macAddress, reply.mac, 6) == 0 && empty.deviceAddress == reply.deviceAddress);
  DSINFO full = empty;
  full.productCode = reply.productCode == 1 ? 3 : reply.productCode ^ 1;  // differs, and is not 0
  Require(darv::ReconcileRecord(full, reply) == darv::kStatusMismatch);
}

void ConfigReply(int command, const std::uint8_t* data, std::size_t size) {
  int status = darv::ConfigReplyStatus(command, data, static_cast<int>(size));
  switch (status) {
    case darv::kStatusOk:
    case darv::kStatusTimeout:
    case darv::kStatusDevice251:
    case darv::kStatusDevice254:
    case darv::kStatusDevice252:
      Require(size >= 4 && data[0] == static_cast<std::uint8_t>(command));
      break;
    case darv::kStatusRejected:
      break;
    default:
      std::abort();
  }
}

// An output between two guard blocks: a decoder must write neither.
template <typename T>
struct Guarded {
  std::uint8_t before[16];
  T value;
  std::uint8_t after[16];
  Guarded() { std::memset(static_cast<void*>(this), 0xEE, sizeof *this); }
  bool Intact() const {
    for (std::size_t i = 0; i < 16; ++i) {
      if (before[i] != 0xEE || after[i] != 0xEE) return false;
    }
    return true;
  }
  bool Untouched() const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(this);
    for (std::size_t i = 0; i < sizeof *this; ++i) {
      if (p[i] != 0xEE) return false;
    }
    return true;
  }
};

bool Terminated(const char* text, std::size_t field) { return std::memchr(text, 0, field) != nullptr; }

void LocationReport(const std::uint8_t* data, std::size_t size) {
  Guarded<IPLocationReport> g;
  bool report = darv::DecodeLocationReport(data, size, &g.value);
  Require(g.Intact());
  Require(report == (size >= 4 && std::memcmp(data, "KIVO", 4) == 0));
  if (!report) Require(g.Untouched());
}

// The settings decoders, picked by the command byte. Each either refuses
// the reply and writes nothing, or writes only its outputs.
void SettingsReply(int command, const std::uint8_t* data, std::size_t size) {
  auto judged = [](int status, bool untouched) {
    Require(status == darv::kStatusOk || (status == darv::kStatusRejected && untouched));
    return status == darv::kStatusOk;
  };
  switch (command % 12) {
    case 0: {
      Guarded<std::uint32_t> a;
      judged(darv::DecodeAddressReply(data, size, &a.value), a.Untouched());
      Require(a.Intact());
      break;
    }
    case 1: {
      Guarded<int> v;
      if (judged(darv::DecodeIPConfigReply(data, size, &v.value), v.Untouched()))
        Require(v.value >= 0 && v.value < 256);
      Require(v.Intact());
      break;
    }
    case 2: {
      Guarded<IpLocationRecord> r;
      if (judged(darv::DecodeIPLocationReply(data, size, &r.value), r.Untouched())) {
        Require(Terminated(r.value.text, sizeof r.value.text));
      }
      Require(r.Intact());
      break;
    }
    case 3: {
      const int max = 1 + (command / 12) % 64;
      Guarded<IfConfigEntry[64]> e;
      Guarded<int> n;
      if (judged(darv::DecodeIfConfigReply(data, size, max, &n.value, e.value), e.Untouched() && n.Untouched())) {
        Require(n.value >= 0 && n.value <= max);
        const auto* p = reinterpret_cast<const std::uint8_t*>(e.value);
        for (std::size_t i = static_cast<std::size_t>(max) * 16; i < sizeof e.value; ++i) Require(p[i] == 0xEE);
      }
      Require(e.Intact() && n.Intact());
      break;
    }
    case 4: {
      Guarded<std::uint32_t> a, b;
      judged(darv::DecodeDNSReply(data, size, &a.value, &b.value), a.Untouched() && b.Untouched());
      Require(a.Intact() && b.Intact());
      break;
    }
    case 5: {
      Guarded<SnmpRecord> r;
      if (judged(darv::DecodeSNMPReply(data, size, &r.value), r.Untouched())) {
        Require(Terminated(r.value.text1, 40) && Terminated(r.value.text2, 40) && Terminated(r.value.text3, 40) &&
                Terminated(r.value.text4, 40));
        Require(r.value.reserved[0] == 0xEE && r.value.reserved[1] == 0xEE && r.value.reserved[2] == 0xEE);
      }
      Require(r.Intact());
      break;
    }
    case 6: {
      Guarded<PhyStatusRecord> r;
      judged(darv::DecodePHYStatusReply(data, size, &r.value), r.Untouched());
      Require(r.Intact());
      break;
    }
    case 7: {
      Guarded<MailAlertRecord> r;
      if (judged(darv::DecodeMailAlertReply(data, size, &r.value), r.Untouched())) {
        Require(Terminated(r.value.text, 40));
        for (const auto& t : r.value.texts) Require(Terminated(t, 64));
      }
      Require(r.Intact());
      break;
    }
    case 8: {
      Guarded<AlertRecord> r;
      judged(darv::DecodeAlertReply(data, size, &r.value), r.Untouched());
      Require(r.Intact());
      break;
    }
    case 9: {
      // Port 0 may fill 16 entries; one port exactly one.
      const int port = (command / 12) % 2 == 0 ? 0 : 5;
      Guarded<PortAlertEntry[16]> e;
      if (judged(darv::DecodePortAlertReply(data, size, port, e.value), e.Untouched()) && port != 0) {
        for (int i = 1; i < 16; ++i) Require(e.value[i].bytes[0] == 0xEE);
      }
      Require(e.Intact());
      break;
    }
    case 10: {
      const int which = (command / 12) % 2 == 0 ? 0 : 3;
      Guarded<IpFilterEntry[16]> e;
      Guarded<int> flag;
      if (judged(darv::DecodeIPFilterReply(data, size, which, &flag.value, e.value),
                 e.Untouched() && flag.Untouched())) {
        Require(flag.value >= 0 && flag.value < 256);
        if (which != 0) {
          for (int i = 1; i < 16; ++i) Require(e.value[i].bytes[0] == 0xEE);
        }
      }
      Require(e.Intact() && flag.Intact());
      break;
    }
    case 11: {
      Guarded<char[16]> user, password;
      if (judged(darv::DecodeMailAccountReply(data, size, "secret", user.value, password.value),
                 user.Untouched() && password.Untouched())) {
        Require(user.value[15] == 0 && password.value[15] == 0);
      }
      Require(user.Intact() && password.Intact());
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int command = data[1];
  // Copy to a buffer of exactly the input's size, so a read past it is seen.
  std::uint8_t* bytes = static_cast<std::uint8_t*>(std::malloc(size - 2 > 0 ? size - 2 : 1));
  std::memcpy(bytes, data + 2, size - 2);
  switch (data[0] % 4) {
    case 0:
      QueryReply(command, bytes, size - 2);
      break;
    case 1:
      ConfigReply(command, bytes, size - 2);
      break;
    case 2:
      LocationReport(bytes, size - 2);
      break;
    default:
      SettingsReply(command, bytes, size - 2);
      break;
  }
  std::free(bytes);
  return 0;
}
