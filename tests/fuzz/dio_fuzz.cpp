// Digital I/O replies: line bits of a range of lines, and the port value.
#include "fuzz/fuzz.h"
#include "settings/dio.h"

// Checks the two digital I/O decoders against one fuzzed reply. The range is drawn so that first +
// count never exceeds kDioLines, and it is used only by the line decoder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace darvfuzz;
  Input in(data, size);
  const int which = in.Pick(2);
  darv::DioRange range;
  range.first = in.Between(0, darv::kDioLines - 1);
  range.count = in.Between(0, darv::kDioLines - range.first);
  std::size_t length = 0;
  const std::uint8_t* reply = in.Rest(&length);
  if (which == 0) {
    Out<std::int32_t> values(darv::kDioLines);
    if (darv::DecodeDioLines(reply, length, range, values.get()) == 1) {
      for (int k = 0; k < range.count; ++k) {
        const std::int32_t v = values[static_cast<std::size_t>(k)];
        // A set line keeps its bit position instead of becoming 1: with first 2, values[0] is 0 or
        // 4 and values[1] is 0 or 8.
        Require(v == 0 || v == (1 << (range.first + k)));
      }
      Require(values.UntouchedFrom(static_cast<std::size_t>(range.count)));
    } else {
      Require(values.Untouched());
    }
  } else {
    Record<std::uint32_t>([&](std::uint32_t* v) { return darv::DecodeDioPort(reply, length, v); }, Any<std::uint32_t>);
  }
  return 0;
}
