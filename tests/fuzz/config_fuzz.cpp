// Configuration replies: whether a frame is the reply to a command, and
// what its status byte means.
#include "config/transport.h"
#include "core/codes.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using darvfuzz::Require;
  darvfuzz::Input in(data, size);
  const int command = in.Byte();
  // A receive that failed or found the connection closed.
  const bool failed = in.Pick(16) == 0;
  std::size_t length = 0;
  const std::uint8_t* reply = in.Rest(&length);
  const int received = failed ? -static_cast<int>(length % 2) : static_cast<int>(length);
  const int status = darv::ConfigReplyStatus(command, reply, received);
  switch (status) {
    case darv::kStatusOk:
    case darv::kStatusTimeout:
    case darv::kStatusDevice251:
    case darv::kStatusDevice254:
    case darv::kStatusDevice252:
      // Only a whole frame of this command, its length field counting the
      // bytes after the header, is judged by its status byte.
      Require(received >= 4 && reply[0] == static_cast<std::uint8_t>(command) &&
              ((reply[2] << 8) | reply[3]) == received - 4);
      Require(status == darv::ConfigStatusOf(command, reply[1]));
      break;
    case darv::kStatusRejected:
      break;
    default:
      std::abort();
  }
  return 0;
}
