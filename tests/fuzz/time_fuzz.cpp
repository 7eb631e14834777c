// Time settings replies: the clock and the time zone.
#include "fuzz/fuzz.h"
#include "settings/time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace darvfuzz;
  Input in(data, size);
  const int which = in.Pick(2);
  std::size_t length = 0;
  const std::uint8_t* reply = in.Rest(&length);
  if (which == 0) {
    Record<TimeRecord>([&](TimeRecord* r) { return darv::DecodeTimeReply(reply, length, r); }, Any<TimeRecord>);
  } else {
    // One block holds both outputs, so a single check shows that a refusal wrote neither.
    Out<int> both(2);
    const int status = darv::DecodeTimeZoneReply(reply, length, &both[0], &both[1]);
    // Status 1 is success and 0 a refusal; a third value fails, as does a refusal that wrote
    // something.
    Require(status == 1 || (status == 0 && both.Untouched()));
  }
  return 0;
}
