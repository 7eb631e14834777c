// Serial port settings replies: I/O control, the one-byte-per-port
// settings, data counters and port names.
#include "fuzz/fuzz.h"
#include "settings/serial.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace darvfuzz;
  // The decoder choice and the port are drawn before Rest, so the reply a decoder sees is whatever
  // input they leave, possibly none.
  Input in(data, size);
  const int which = in.Pick(4);
  const int port = in.Between(0, 16);
  std::size_t length = 0;
  const std::uint8_t* reply = in.Rest(&length);
  switch (which) {
    case 0:
      // Both bytes of zero must come out as 0, whatever the reply held.
      PerPort<SerialIOCtlEntry>(darv::DecodeSerialIOCtl, port, reply, length,
                                [](const SerialIOCtlEntry& e) { return e.zero[0] == 0 && e.zero[1] == 0; });
      break;
    case 1:
      PerPort<std::uint8_t>(darv::DecodeSerialBytes, port, reply, length, Any<std::uint8_t>);
      break;
    case 2:
      PerPort<SerialDataCountEntry>(darv::DecodeSerialDataCount, port, reply, length, Any<SerialDataCountEntry>);
      break;
    default:
      // The text check covers the full width of the name field, so bytes after a terminator are in
      // its reach too.
      PerPort<SerialPortNameEntry>(darv::DecodeSerialPortName, port, reply, length,
                                   [](const SerialPortNameEntry& e) { return CleanText(e.name, sizeof e.name); });
  }
  return 0;
}
