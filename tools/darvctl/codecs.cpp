// Human forms of setting values: parsed and checked before anything is
// sent, formatted the same way for tables, and read back from settings
// files either as JSON values or as the human text.
#include <fmt/format.h>

#include <cstring>

#include "errors.h"
#include "format.h"
#include "keys.h"

namespace darvctl {
namespace {

// Gives a JSON string as its bare characters, without the quotes dump() would add; a number or
// null comes out as its JSON text. Formatters built on it therefore accept a value of another type
// instead of throwing.
std::string Quoted(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Settings files hold the JSON form; a string is taken as the human form.
std::function<Json(const Json&)> ViaText(std::function<Json(const std::string&)> parse, Json::value_t type) {
  // The parser and the type are captured by value, because the returned function outlives this
  // call.
  return [parse, type](const Json& v) -> Json {
    if (v.is_string()) return parse(v.get<std::string>());
    // A non-negative number read from JSON has the type number_unsigned, so comparing with
    // number_integer alone would refuse 5; is_number_integer() accepts both. The number is dumped
    // to text and parsed, so it meets the same range check as one typed by hand.
    if (v.type() == type || (type == Json::value_t::number_integer && v.is_number_integer())) {
      return parse(v.dump());
    }
    throw UsageError(fmt::format("{} is not a value of this key", v.dump()));
  };
}

}  // namespace

// Stricter than ViaText: a JSON number or boolean is refused, never read through its text form, so
// a file must hold the value as a string.
std::function<Json(const Json&)> ViaTextString(std::function<Json(const std::string&)> parse) {
  return [parse](const Json& v) -> Json {
    if (!v.is_string()) throw UsageError(fmt::format("{} is not a text", v.dump()));
    return parse(v.get<std::string>());
  };
}

Codec TextCodec(std::size_t max) {
  Codec c;
  c.form = fmt::format("text, at most {} characters", max);
  c.parse = [max](const std::string& s) -> Json {
    if (s.size() > max) throw UsageError(fmt::format("\"{}\" is longer than {} characters", s, max));
    // JSON can escape a zero byte inside a string, so a settings file can bring in one that a
    // command line argument cannot.
    if (s.find('\0') != std::string::npos) throw UsageError("text with a zero byte");
    return s;
  };
  c.format = [](const Json& v) { return Quoted(v); };
  c.fromJson = [parse = c.parse](const Json& v) -> Json {
    if (!v.is_string()) throw UsageError(fmt::format("{} is not a text", v.dump()));
    return parse(v.get<std::string>());
  };
  return c;
}

Codec AddressCodec(bool hostAddress) {
  Codec c;
  c.form = hostAddress ? "dotted IPv4 address, last octet neither 0 nor 255" : "dotted IPv4 address";
  c.parse = [hostAddress](const std::string& s) -> Json {
    std::optional<std::uint32_t> a = ParseAddress(Trim(s));
    if (!a) throw UsageError(fmt::format("\"{}\" is not a dotted IPv4 address", s));
    std::uint8_t b[4];
    std::memcpy(b, &*a, 4);
    if (hostAddress && (b[3] == 0 || b[3] == 255)) {
      throw UsageError(fmt::format("{}: a device address cannot end in .0 or .255", s));
    }
    // The address is rendered anew from its number, so blanks around the input do not reach the
    // stored value.
    return AddressText(*a);
  };
  c.format = [](const Json& v) { return Quoted(v); };
  c.fromJson = ViaText(c.parse, Json::value_t::string);
  return c;
}

Codec OnOffCodec() {
  Codec c;
  c.form = "on or off";
  // Words are matched exactly after trimming, so "On" is refused. Whichever word was used, the
  // result is a JSON boolean: "yes" and "1" both become true.
  c.parse = [](const std::string& s) -> Json {
    std::string t = Trim(s);
    if (t == "on" || t == "1" || t == "true" || t == "yes") return true;
    if (t == "off" || t == "0" || t == "false" || t == "no") return false;
    throw UsageError(fmt::format("\"{}\" is neither on nor off", s));
  };
  c.format = [](const Json& v) { return v.is_boolean() ? (v.get<bool>() ? "on" : "off") : v.dump(); };
  // The text "1" means on, but the number 1 in a file is refused: only booleans and strings pass.
  c.fromJson = [parse = c.parse](const Json& v) -> Json {
    if (v.is_boolean()) return v;
    if (v.is_string()) return parse(v.get<std::string>());
    throw UsageError(fmt::format("{} is neither on nor off", v.dump()));
  };
  return c;
}

Codec IntegerCodec(long long min, long long max, std::string unit) {
  Codec c;
  c.form =
      unit.empty() ? fmt::format("whole number {} to {}", min, max) : fmt::format("{} from {} to {}", unit, min, max);
  c.parse = [min, max](const std::string& s) -> Json {
    std::optional<long long> v = ParseInteger(s, min, max);
    if (!v) throw UsageError(fmt::format("\"{}\" is not a whole number from {} to {}", s, min, max));
    return *v;
  };
  c.format = [unit](const Json& v) {
    if (!v.is_number_integer()) return v.dump();
    // Only the exact unit "seconds" changes the output, so 30 becomes "30 s"; other units appear
    // in the form text alone.
    return unit == "seconds" ? fmt::format("{} s", v.get<long long>()) : v.dump();
  };
  c.fromJson = ViaText(c.parse, Json::value_t::number_integer);
  return c;
}

Codec AddressPairCodec() {
  Codec c;
  c.form = "two dotted IPv4 addresses, FIRST,SECOND";
  c.parse = [](const std::string& s) -> Json {
    std::vector<std::string> parts = Split(s, ',');
    if (parts.size() != 2) throw UsageError(fmt::format("\"{}\" is not two addresses FIRST,SECOND", s));
    Json pair = Json::array();
    for (const std::string& p : parts) {
      // Each half is trimmed first, so a blank after the comma does no harm.
      std::optional<std::uint32_t> a = ParseAddress(Trim(p));
      if (!a) throw UsageError(fmt::format("\"{}\" is not a dotted IPv4 address", p));
      pair.push_back(AddressText(*a));
    }
    return pair;
  };
  c.format = [](const Json& v) {
    if (!v.is_array() || v.size() != 2) return v.dump();
    return fmt::format("{},{}", Quoted(v[0]), Quoted(v[1]));
  };
  c.fromJson = [parse = c.parse](const Json& v) -> Json {
    if (v.is_string()) return parse(v.get<std::string>());
    if (v.is_array() && v.size() == 2 && v[0].is_string() && v[1].is_string()) {
      // Joining the two strings sends the array through the same checks as typed text. A comma
      // inside one element makes three parts and is refused.
      return parse(v[0].get<std::string>() + "," + v[1].get<std::string>());
    }
    throw UsageError(fmt::format("{} is not two addresses", v.dump()));
  };
  return c;
}

Codec HexCodec(unsigned max) {
  // Parsing, range check and reading from files stay those of IntegerCodec; only the display is
  // replaced.
  Codec c = IntegerCodec(0, max);
  // The width follows from the largest value allowed, not the current one: a max of 255 gives 2
  // digits, 256 to 65535 give 4, and 65536 or more gives 8.
  int digits = max > 0xFF ? (max > 0xFFFF ? 8 : 4) : 2;
  c.format = [digits](const Json& v) { return v.is_number_integer() ? Hex(v.get<std::uint32_t>(), digits) : v.dump(); };
  return c;
}

Codec ListCodec(std::vector<Field> fields) {
  Codec c;
  std::string names;
  for (const Field& f : fields) {
    if (!names.empty()) names += ',';
    names += f.name;
  }
  c.form = fmt::format("{} (whole numbers)", names);
  c.parse = [fields, names](const std::string& s) -> Json {
    std::vector<std::string> parts = Split(s, ',');
    // The counts must match before the loop uses the part number as an index into fields. No field
    // can be left out.
    if (parts.size() != fields.size()) throw UsageError(fmt::format("\"{}\" is not {}", s, names));
    Json list = Json::array();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      std::optional<long long> v = ParseInteger(parts[i], fields[i].min, fields[i].max);
      if (!v) {
        throw UsageError(fmt::format("{}: \"{}\" is not a whole number from {} to {}", fields[i].name, parts[i],
                                     fields[i].min, fields[i].max));
      }
      list.push_back(*v);
    }
    return list;
  };
  c.format = [](const Json& v) {
    if (!v.is_array()) return v.dump();
    std::string out;
    for (const Json& e : v) {
      if (!out.empty()) out += ',';
      out += e.dump();
    }
    return out;
  };
  c.fromJson = [parse = c.parse, format = c.format](const Json& v) -> Json {
    if (v.is_string()) return parse(v.get<std::string>());
    if (v.is_array()) {
      for (const Json& e : v) {
        if (!e.is_number_integer())
          throw UsageError(fmt::format("{} holds something else than whole numbers", v.dump()));
      }
      // The array [1,2] becomes the text 1,2 and is parsed like typed input, so the field count
      // and each field's range are checked in one place.
      return parse(format(v));
    }
    throw UsageError(fmt::format("{} is not a list of whole numbers", v.dump()));
  };
  return c;
}

Codec RecordCodec(std::string form, std::function<Json(const Json&)> check) {
  Codec c;
  c.form = std::move(form);
  c.parse = [check](const std::string& s) -> Json {
    // The last argument turns exceptions off: bad JSON comes back as a discarded value and ends as
    // a UsageError, like other bad input.
    Json v = Json::parse(s, nullptr, false);
    if (v.is_discarded()) throw UsageError(fmt::format("\"{}\" is not JSON", s));
    return check(v);
  };
  c.format = [](const Json& v) { return v.dump(); };
  // Typed text and file values both end in check, and what check returns is the value kept.
  c.fromJson = check;
  return c;
}

}  // namespace darvctl
