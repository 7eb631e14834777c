// The settings model's decoders of device records: the first byte picks a
// key, the rest is the record the device sent (cut or padded with zeros to
// the key's size, in a block of exactly that size). Whatever the bytes: JSON
// that serialises and parses back, a text form without a control character,
// and a writable key's JSON written back into the record gives the same JSON
// (or is refused, naming a field, before anything would be sent).
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz.h"
#include "model.h"

namespace {

namespace m = darv::model;

bool HasControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using darvfuzz::Require;
  darvfuzz::Input in(data, size);
  const std::vector<m::Key>& keys = m::Keys();
  const m::Key& k = keys[in.Byte() % keys.size()];
  std::size_t length = 0;
  const std::uint8_t* bytes = in.Rest(&length);
  std::uint8_t* record = static_cast<std::uint8_t*>(std::calloc(k.size, 1));
  std::memcpy(record, bytes, length < k.size ? length : k.size);

  m::Json j = m::Decode(k, record);
  std::string dumped = m::Dump(j);
  m::Json parsed = m::Json::parse(dumped, nullptr, false);
  Require(!parsed.is_discarded() && parsed == j);
  std::string text = m::FormatText(k, parsed);
  for (char& c : text) {
    if (c == '\n' && k.table) c = ' ';  // a table: one line per entry
  }
  Require(!HasControl(text));
  Require(m::ValidUtf8(text));
  if (k.writable() && !k.table) {
    std::uint8_t* again = static_cast<std::uint8_t*>(std::malloc(k.size));
    std::memcpy(again, record, k.size);
    try {
      m::Apply(k, parsed, again);
      Require(m::Decode(k, again) == j);
    } catch (const m::Error& e) {
      Require(k.FindField(e.field) != nullptr);
    }
    std::free(again);
  }
  std::free(record);
  return 0;
}
