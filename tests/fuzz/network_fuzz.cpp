// Network settings replies.
#include "core/codes.h"
#include "fuzz/fuzz.h"
#include "settings/network.h"

// Runs one fuzz input through one of seven decoders of network settings replies. The first byte
// picks the decoder, the second an entry limit, and what is left becomes the reply. Outputs start
// filled with the canary, so a refusal must leave them as they were, while an accepted reply must
// pass that case's check or the process aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace darvfuzz;
  Input in(data, size);
  const int which = in.Pick(7);
  // Drawn for every decoder, though only case 3 uses it, so the reply starts at the third input
  // byte whichever is picked. A byte of 70 gives 1 + 70 % 64 = 7.
  const int max = in.Between(1, 64);
  std::size_t length = 0;
  const std::uint8_t* reply = in.Rest(&length);
  switch (which) {
    case 0:
      Record<std::uint32_t>([&](std::uint32_t* a) { return darv::DecodeAddressReply(reply, length, a); },
                            Any<std::uint32_t>);
      break;
    case 1:
      // An int still holding the canary is negative, so accepting a reply without writing the
      // value fails here too.
      Record<int>([&](int* v) { return darv::DecodeIPConfigReply(reply, length, v); },
                  [](int v) { return v >= 0 && v < 256; });
      break;
    case 2:
      Record<IpLocationRecord>([&](IpLocationRecord* r) { return darv::DecodeIPLocationReply(reply, length, r); },
                               [](const IpLocationRecord& r) { return CleanText(r.text, sizeof r.text); });
      break;
    case 3: {
      Out<int> count;
      Out<IfConfigEntry> entries(static_cast<std::size_t>(max));
      const int status = darv::DecodeIfConfigReply(reply, length, max, count.get(), entries.get());
      if (status != darv::kStatusOk) {
        Require(status == darv::kStatusRejected && count.Untouched() && entries.Untouched());
      } else {
        Require(count[0] >= 0 && count[0] <= max);
      }
      break;
    }
    case 4: {
      // Both addresses share one block, so a single Untouched() covers the pair.
      Out<std::uint32_t> dns(2);
      const int status = darv::DecodeDNSReply(reply, length, &dns[0], &dns[1]);
      Require(status == darv::kStatusOk || (status == darv::kStatusRejected && dns.Untouched()));
      break;
    }
    case 5:
      // The check reads the reply up to byte 184 (20 + 124 + 40), which relies on the decoder
      // having refused anything shorter.
      Record<SnmpRecord>([&](SnmpRecord* r) { return darv::DecodeSNMPReply(reply, length, r); },
                         [&](const SnmpRecord& r) {
                           // The texts are the wire's blocks, the second and third exchanged.
                           const std::uint8_t* p = reply + 20;
                           return std::memcmp(r.text1, p + 4, 40) == 0 && std::memcmp(r.text2, p + 84, 40) == 0 &&
                                  std::memcmp(r.text3, p + 44, 40) == 0 && std::memcmp(r.text4, p + 124, 40) == 0 &&
                                  r.reserved[0] == kCanary && r.reserved[1] == kCanary &&
                                  r.reserved[2] == kCanary;  // never written
                         });
      break;
    default:
      Record<PhyStatusRecord>([&](PhyStatusRecord* r) { return darv::DecodePHYStatusReply(reply, length, r); },
                              Any<PhyStatusRecord>);
  }
  return 0;
}
