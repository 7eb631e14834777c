// Port operating mode replies.
#include "fuzz/fuzz.h"
#include "settings/opmode.h"

// Passes a fuzzed reply to one operating mode decoder. Those that take a port share PerPort, which
// expects an entry count or -1 and allows up to 16 entries for port 0, but exactly one for ports 1
// to 16. An exhausted input yields zeros, so an empty one tests case 0 with port 0 and an empty
// reply.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace darvfuzz;
  Input in(data, size);
  const int which = in.Pick(7);
  const int port = in.Between(0, 16);
  std::size_t length = 0;
  const std::uint8_t* reply = in.Rest(&length);
  switch (which) {
    case 0:
      PerPort<std::int32_t>(darv::DecodeOpMode, port, reply, length, Any<std::int32_t>);
      break;
    case 1:
      PerPort<DataPackingEntry>(darv::DecodeDataPacking, port, reply, length, Any<DataPackingEntry>);
      break;
    case 2:
      PerPort<std::uint16_t>(darv::DecodePortTime, port, reply, length, Any<std::uint16_t>);
      break;
    case 3:
      PerPort<std::uint8_t>(darv::DecodeDriverMode, port, reply, length, Any<std::uint8_t>);
      break;
    case 4:
      PerPort<TCPServerModeEntry>(darv::DecodeTCPServerMode, port, reply, length, Any<TCPServerModeEntry>);
      break;
    case 5:
      PerPort<UDPModeEntry>(darv::DecodeUDPMode, port, reply, length, Any<UDPModeEntry>);
      break;
    default: {
      Out<TCPClientModeRecord> out;
      const int n = darv::DecodeTCPClientMode(reply, length, out.get());
      // This decoder takes no port and refuses with -1, not 0, so the Record helper would abort on
      // a valid refusal.
      if (n != 1) {
        Require(n == -1 && out.Untouched());
      } else {
        const TCPClientModeRecord& r = out[0];
        Require(Terminated(r.text1, 40) && Terminated(r.text2, 40) && Terminated(r.text3, 40) &&
                Terminated(r.text4, 40));
      }
    }
  }
  return 0;
}
