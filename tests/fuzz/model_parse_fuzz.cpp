// The settings model's parsers: the first byte picks a key and a parser (a
// text value, a JSON value or partial record, a whole settings document),
// the rest is the input. Every parser either refuses with the model's Error
// or gives a value that checks again unchanged and formats to a text
// without a control character; nothing else escapes.
#include <string>

#include "fuzz/fuzz.h"
#include "model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace m = darv::model;
  using darvfuzz::Require;
  darvfuzz::Input in(data, size);
  const std::vector<m::Key>& keys = m::Keys();
  const m::Key& k = keys[in.Byte() % keys.size()];
  const int which = in.Pick(4);
  std::size_t length = 0;
  const std::uint8_t* bytes = in.Rest(&length);
  const std::string input(reinterpret_cast<const char*>(bytes), length);
  try {
    switch (which) {
      case 0: {
        m::Json v = m::ParseText(k, input);
        Require(m::Check(k, v) == v);
        std::string text = m::FormatText(k, v);
        Require(m::ValidUtf8(text));
        break;
      }
      case 1: {
        m::Json j = m::Json::parse(input, nullptr, false);
        if (j.is_discarded()) break;
        m::Json v = m::Check(k, j, in.Byte() & 1);
        Require(m::Check(k, v, false) == v);
        Require(m::ValidUtf8(m::FormatText(k, v)));
        break;
      }
      case 2: {
        m::Json j = m::Json::parse(input, nullptr, false);
        if (j.is_discarded()) break;
        m::Document d = m::ParseDocument(j);
        for (const m::Wanted& w : d.values) Require(w.key != nullptr && w.port >= 0 && w.port <= DSC_MAX_PORTS);
        break;
      }
      default: {
        std::optional<std::string> back = m::Unescape(input);
        if (back) Require(m::Unescape(m::Escape(*back)) == back);
        Require(m::Unescape(m::Escape(input)) == input);
        break;
      }
    }
  } catch (const m::Error&) {
    // Refused: the promised way to fail.
  }
  return 0;
}
