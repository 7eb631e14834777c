#include "text.h"

namespace darv::model {
namespace {

// Length of the valid UTF-8 sequence at `i`, 0 when there is none.
std::size_t SequenceAt(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  std::uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

// U+2028 to U+202E (line and paragraph separators, the bidirectional
// embeddings and overrides) and U+2066 to U+2069 (the isolates): a device
// text holding one could reorder or break the line it is printed on.
bool Reorders(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (b(0) != 0xE2) return false;
  return (b(1) == 0x80 && b(2) >= 0xA8 && b(2) <= 0xAE) || (b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9);
}

const char kDigits[] = "0123456789abcdef";

void AppendHexByte(std::string& out, unsigned char c) {
  out += "\\x";
  out += kDigits[c >> 4];
  out += kDigits[c & 15];
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = SequenceAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

Json TextJson(std::string_view bytes) {
  if (ValidUtf8(bytes)) return std::string(bytes);
  return Json{{"hex", HexOf(bytes)}};
}

std::optional<std::string> TextFromJson(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.size() == 1 && value.contains("hex") && value["hex"].is_string()) {
    return BytesOfHex(value["hex"].get<std::string>());
  }
  return std::nullopt;
}

std::string HexOf(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::optional<std::string> BytesOfHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string Escape(std::string_view s, std::string_view extra) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = SequenceAt(s, i);
    if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (n == 0 || c < 0x20 || c == 0x7F || extra.find(static_cast<char>(c)) != std::string_view::npos) {
      AppendHexByte(out, c);
      ++i;
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
      // U+0080 to U+009F: the C1 controls, CSI among them.
      AppendHexByte(out, c);
      AppendHexByte(out, static_cast<unsigned char>(s[i + 1]));
      i += 2;
    } else if (n == 3 && Reorders(s, i)) {
      for (std::size_t k = 0; k < 3; ++k) AppendHexByte(out, static_cast<unsigned char>(s[i + k]));
      i += 3;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view t) {
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\\') {
      out += t[i];
      continue;
    }
    if (i + 1 < t.size() && t[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 1 < t.size() && t[i + 1] == ',') {
      out += ',';  // a comma inside a record's text
      ++i;
    } else if (i + 3 < t.size() && t[i + 1] == 'x' && HexDigit(t[i + 2]) >= 0 && HexDigit(t[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(t[i + 2]) * 16 + HexDigit(t[i + 3]));
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> JsonProblem(std::string_view text) {
  if (text.size() > kJsonMostBytes) {
    return "it holds " + std::to_string(text.size()) + " bytes; at most " + std::to_string(kJsonMostBytes) +
           " are read";
  }
  // Nesting is counted before the parser sees the text: a document nested
  // deeper than any settings document would only exhaust the stack of
  // whatever walks it.
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kJsonMostDepth) {
        return "it is nested deeper than " + std::to_string(kJsonMostDepth) + " levels";
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

std::optional<Json> ParseJson(std::string_view text, std::string* problem) {
  if (std::optional<std::string> p = JsonProblem(text)) {
    if (problem) *problem = *p;
    return std::nullopt;
  }
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) {
    if (problem) *problem = "it is not JSON (UTF-8)";
    return std::nullopt;
  }
  return j;
}

std::string Dump(const Json& value, int indent) {
  // Every string the model makes is valid UTF-8; `replace` only guards a
  // slip from becoming an abort.
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace darv::model
