// IP location reports: the datagrams devices send to announce their address.
#include "fuzz/fuzz.h"
#include "iplocation/listener.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using darvfuzz::Require;
  darvfuzz::Input in(data, size);
  // The report's own "KIVO" often enough to get past it.
  const bool magic = in.Pick(4) != 0;
  std::size_t length = 0;
  const std::uint8_t* rest = in.Rest(&length);
  std::uint8_t* datagram = static_cast<std::uint8_t*>(std::malloc(length + 4));
  std::size_t n = 0;
  if (magic) {
    std::memcpy(datagram, "KIVO", 4);
    n = 4;
  }
  if (length > 0) std::memcpy(datagram + n, rest, length);
  n += length;
  darvfuzz::Out<IPLocationReport> report;
  const bool decoded = darv::DecodeLocationReport(datagram, n, report.get());
  // A report is exactly a datagram that starts with the magic.
  Require(decoded == (n >= 4 && std::memcmp(datagram, "KIVO", 4) == 0));
  if (decoded) {
    // Item 1's text, where given, is terminated within its field.
    if (report[0].item1Text[0] != static_cast<char>(darvfuzz::kCanary)) {
      Require(darvfuzz::Terminated(report[0].item1Text, sizeof report[0].item1Text));
    }
  } else {
    Require(report.Untouched());
  }
  std::free(datagram);
  return 0;
}
