// The field types: a record's bytes to JSON and text and back.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "model.h"

namespace darv::model {
namespace {

// The lowest byte comes first: bytes 0x34 0x12 give 0x1234. Stopping at eight bytes keeps the
// shift below 64.
std::uint64_t ReadUnsigned(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n && i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

long long ReadNumber(const Field& f, const std::uint8_t* rec) {
  std::uint64_t v = ReadUnsigned(rec + f.offset, f.size);
  // Copies the sign bit into the bytes above the field. For two bytes holding 0xFFFE, sign is
  // 0x8000, the upper 48 bits are set and the result is -2. Eight bytes fill the number already.
  if (f.isSigned && f.size < 8) {
    std::uint64_t sign = 1ull << (8 * f.size - 1);
    if (v & sign) v |= ~((sign << 1) - 1);
  }
  return static_cast<long long>(v);
}

// Bits above the field's width are dropped without notice, so EncodeField tests the range first.
// -2 in two bytes is stored as FE FF.
void WriteNumber(const Field& f, std::uint8_t* rec, long long value) {
  std::uint64_t v = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < f.size && i < 8; ++i) rec[f.offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Unsigned fields become unsigned JSON numbers, so an eight-byte value with its top bit set is not
// shown as negative.
Json NumberJson(const Field& f, long long v) {
  if (f.isSigned) return v;
  return static_cast<unsigned long long>(v);
}

std::string TextBytes(const Field& f, const std::uint8_t* rec) {
  // A terminated text holds at most size - 1 bytes, as the library gives it.
  const char* p = reinterpret_cast<const char*>(rec + f.offset);
  // A block may fill the whole field with no zero at its end: 16 bytes hold 16 as a block and 15
  // as a terminated text. A positive f.max lowers the limit further. EncodeField uses the same
  // limit.
  std::size_t most = f.block ? f.size : f.size - 1;
  if (f.max > 0) most = std::min<std::size_t>(most, static_cast<std::size_t>(f.max));
  std::size_t n = 0;
  while (n < most && p[n] != '\0') ++n;
  return std::string(p, n);
}

// Removes blanks and tabs alone; a line break stays and makes most parsers here refuse the text.
std::string Trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  std::size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Throws with the field but no key, as the key is not known here. Being noreturn, it lets callers
// such as EncodeField use a variable afterwards that the failing branch did not set.
[[noreturn]] void Bad(const Field& f, const std::string& message) {
  throw Error(DARV_MODEL_EVALUE, fmt::format("{}: {}", f.name, message), f.name);
}

// Takes decimal or 0x numbers with an optional sign and gives nothing for any other text. "-0x10"
// gives -16.
std::optional<long long> ParseInteger(std::string_view text) {
  std::string t = Trim(text);
  bool negative = false;
  std::string_view s = t;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // std::from_chars does not take the prefix, so it is removed here. A bare "0x" is too short for
  // this branch and then fails at its x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty() || s.size() > 20) return std::nullopt;
  unsigned long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The end must be the end of the text, so "12a" is refused instead of read as 12. The cap of
  // 2^62 lets the value be converted and negated without overflow.
  if (ec != std::errc() || end != s.data() + s.size() || v > (1ull << 62)) return std::nullopt;
  return negative ? -static_cast<long long>(v) : static_cast<long long>(v);
}

// The sign is set aside so that the divisions work on a positive number: -12600 gives 3 hours and
// 30 minutes, written UTC-03:30. Seconds are added only when they are not zero.
std::string UtcText(long long offset) {
  long long a = offset < 0 ? -offset : offset;
  std::string text = fmt::format("UTC{}{:02}:{:02}", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  if (a % 60 != 0) text += fmt::format(":{:02}", a % 60);
  return text;
}

std::optional<long long> ParseUtc(std::string_view text) {
  std::string t = Trim(text);
  if (t.size() < 4 || Lower(t.substr(0, 3)) != "utc") return std::nullopt;
  std::string_view s = std::string_view(t).substr(3);
  if (s.empty()) return 0;
  // A sign is required after the letters, so "UTC5" is refused.
  int sign = s[0] == '-' ? -1 : s[0] == '+' ? 1 : 0;
  if (sign == 0) return std::nullopt;
  s.remove_prefix(1);
  long long parts[3] = {0, 0, 0};
  int n = 0;
  while (!s.empty() && n < 3) {
    std::size_t colon = s.find(':');
    std::string_view p = s.substr(0, colon);
    // Each part has one or two characters, so both "5" and "05" are taken for the hour.
    if (p.empty() || p.size() > 2) return std::nullopt;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), parts[n]);
    if (ec != std::errc() || end != p.data() + p.size()) return std::nullopt;
    ++n;
    if (colon == std::string_view::npos) break;
    s.remove_prefix(colon + 1);
    // A colon must be followed by another part, so "UTC+5:" is refused.
    if (s.empty()) return std::nullopt;
  }
  if (parts[1] > 59 || parts[2] > 59) return std::nullopt;
  // "UTC+5:30" gives 5 * 3600 + 30 * 60 = 19800, which UtcText writes back as UTC+05:30.
  return sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
}

bool ValidDate(long long y, long long mo, long long d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The record keeps the year as 16 bits counted from 1900, which sets both ends of the range.
  if (y < 1900 || y > 1900 + 65535 || mo < 1 || mo > 12 || d < 1) return false;
  // Century years are leap only when 400 divides them: 2000 has a 29 February and 1900 has not.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[mo - 1] + (mo == 2 && leap ? 1 : 0);
}

int DayOfWeek(int year, int month, int day) {  // 0 Sunday
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as part of the year before, so that a leap day comes at the end of
  // the year. 2024-02-29 sums 2023 + 505 - 20 + 5 + 3 + 29 = 2545, which leaves 4, a Thursday.
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + t[month - 1] + day) % 7;
}

// "YYYY-MM-DD HH:MM:SS" into the device's record (year from 1900, month
// from 0); false when it is no such date and time.
bool ParseDateTime(const std::string& text, std::uint16_t out[8]) {
  int y, mo, d, h, mi, s;
  char tail;
  // The last %c catches anything after the seconds: a clean text fills six items, and one more
  // character makes it seven and is refused.
  if (std::sscanf(text.c_str(), "%5d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
  if (!ValidDate(y, mo, d) || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
  // The third number is the day of the week, worked out here because the text does not hold it.
  // 2024-02-29 starts 124, 1, 4, 29. Nothing reaches `out` until the whole text has passed.
  std::uint16_t v[8] = {static_cast<std::uint16_t>(y - 1900),
                        static_cast<std::uint16_t>(mo - 1),
                        static_cast<std::uint16_t>(DayOfWeek(y, mo, d)),
                        static_cast<std::uint16_t>(d),
                        static_cast<std::uint16_t>(h),
                        static_cast<std::uint16_t>(mi),
                        static_cast<std::uint16_t>(s),
                        0};
  std::memcpy(out, v, sizeof v);
  return true;
}

// For a flags field the names are looked up by bit number, not by mask. The first match wins, and
// null means the value has no name.
const Named* NameOf(const Field& f, long long value) {
  for (const Named& n : f.names) {
    if (n.value == value) return &n;
  }
  return nullptr;
}

// The match is exact, with letter case counted.
const Named* ValueOf(const Field& f, std::string_view name) {
  for (const Named& n : f.names) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

// A bit without a name is still called something, such as "bit5", so DecodeField can show it and
// EncodeField can find it again.
std::string BitName(const Field& f, int bit) {
  const Named* n = NameOf(f, bit);
  return n ? n->name : fmt::format("bit{}", bit);
}

std::string FieldList(const Key& k) {
  std::string out;
  for (const Field& f : k.fields) {
    if (!out.empty()) out += ", ";
    out += f.name;
  }
  return out;
}

bool IsInteger(const Json& v) { return v.is_number_integer(); }

long long JsonInteger(const Json& v) {
  if (v.is_number_unsigned()) {
    unsigned long long u = v.get<unsigned long long>();
    // A large unsigned number is held at 2^62 so that it stays large and positive; converted
    // directly it could turn negative.
    return u > (1ull << 62) ? (1ll << 62) : static_cast<long long>(u);
  }
  return v.get<long long>();
}

}  // namespace

const char* TypeName(Type t) {
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when Type gains one.
  switch (t) {
    case Type::kAddress:
      return "address";
    case Type::kNetmask:
      return "netmask";
    case Type::kPortNumber:
      return "port-number";
    case Type::kDuration:
      return "duration";
    case Type::kEnum:
      return "enum";
    case Type::kFlags:
      return "flags";
    case Type::kText:
      return "text";
    case Type::kBytes:
      return "bytes";
    case Type::kInteger:
      return "integer";
    case Type::kBool:
      return "bool";
    case Type::kDateTime:
      return "datetime";
  }
  return "integer";
}

std::string AddressText(std::uint32_t a) {
  // The bytes are taken in memory order, first octet first, so the result does not depend on the
  // machine's byte order. ParseAddress stores them the same way.
  const auto* b = reinterpret_cast<const std::uint8_t*>(&a);
  return fmt::format("{}.{}.{}.{}", b[0], b[1], b[2], b[3]);
}

// An empty result means the address is good; otherwise it is the message to show. ParseAddress
// relies on this function alone to judge the text.
std::string AddressProblem(std::string_view text) {
  const std::string t = Trim(text);
  // At most 64 characters are echoed, and they are escaped, so a long or unprintable input does
  // not spoil the message.
  const std::string shown = Escape(t.substr(0, 64));
  const std::string form = "an IPv4 address is four decimal numbers 0 to 255 with dots, such as 192.0.2.10";
  if (t.empty()) return "no address given: " + form;
  std::string_view s = t;
  int parts = 0;
  while (true) {
    std::size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    ++parts;
    if (part.empty()) return fmt::format("{}: an empty number: {}", shown, form);
    // Tested before the digits so that "0x10" gets its own message and not the general one.
    if (part.size() > 1 && (part[1] == 'x' || part[1] == 'X') && part[0] == '0') {
      return fmt::format("{}: hexadecimal numbers are not taken: {}", shown, form);
    }
    if (part.find_first_not_of("0123456789") != std::string_view::npos) {
      return fmt::format("{}: not an IPv4 address: {}", shown, form);
    }
    // A lone "0" is fine; "010" is refused.
    if (part.size() > 1 && part[0] == '0') {
      return fmt::format("{}: leading zeros are not taken (some programs read them as octal): {}", shown, form);
    }
    // By now the part is all digits, and the length test comes first, so std::stoi sees at most
    // three digits and cannot throw.
    if (part.size() > 3 || std::stoi(std::string(part)) > 255) {
      return fmt::format("{}: {} is more than 255: {}", shown, Escape(part.substr(0, 12)), form);
    }
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
    // Getting here means a dot followed the fourth number, so "1.2.3.4." is refused as well as
    // "1.2.3.4.5".
    if (parts == 4) return fmt::format("{}: more than four numbers: {}", shown, form);
  }
  if (parts != 4) return fmt::format("{}: short forms are not taken: {}", shown, form);
  return "";
}

// The conversion below has no error handling of its own, because AddressProblem has already proved
// four numbers from 0 to 255.
std::optional<std::uint32_t> ParseAddress(std::string_view text) {
  if (!AddressProblem(text).empty()) return std::nullopt;
  const std::string t = Trim(text);
  std::uint8_t octets[4];
  std::string_view s = t;
  for (int i = 0; i < 4; ++i) {
    std::size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    unsigned v = 0;
    std::from_chars(part.data(), part.data() + part.size(), v);
    octets[i] = static_cast<std::uint8_t>(v);
    if (dot != std::string_view::npos) s.remove_prefix(dot + 1);
  }
  std::uint32_t a;
  std::memcpy(&a, octets, 4);
  return a;
}

// Wider than ParseAddress on purpose of its tests: "10.1", "0x7f.1" and "12345" all give true
// here, though ParseAddress takes none of them. True therefore does not mean that the text can be
// parsed.
bool LooksLikeAddress(std::string_view text) {
  const std::string t = Lower(Trim(text));
  if (t.empty()) return false;
  // Every form inet_aton and its kin take: up to four parts of decimal,
  // octal (leading 0) or hexadecimal (0x) numbers, and IPv6 text.
  if (t.find(':') != std::string::npos && t.find_first_not_of("0123456789abcdef:.") == std::string::npos) return true;
  std::string_view s = t;
  int parts = 0;
  while (true) {
    std::size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    if (++parts > 4) return false;
    if (part.starts_with("0x")) part.remove_prefix(2);
    // An empty part fails, so "1." and a bare "0x" do not look like addresses.
    if (part.empty() || part.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
    // Hexadecimal letters count only if some part has the 0x mark: "0xcafe" passes by its start
    // and "1.0xff" by the ".0x" inside it.
    if (part.find_first_not_of("0123456789") != std::string_view::npos && !t.starts_with("0x") &&
        std::string_view(t).find(".0x") == std::string_view::npos) {
      return false;  // letters without 0x: a word such as "cafe"
    }
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return true;
}

void CheckHostAddress(const std::string& field, std::uint32_t address, std::optional<std::uint32_t> netmask) {
  const auto* o = reinterpret_cast<const std::uint8_t*>(&address);
  // The number is built by shifts with the first octet on top, so the comparisons and mask
  // arithmetic below give the same result on any machine.
  const std::uint32_t host =
      (std::uint32_t{o[0]} << 24) | (std::uint32_t{o[1]} << 16) | (std::uint32_t{o[2]} << 8) | o[3];
  auto refuse = [&](const std::string& why) {
    throw Error(DARV_MODEL_EVALUE, fmt::format("{}: {} {}", field, AddressText(address), why), field);
  };
  if (host == 0) refuse("is no host's address (0.0.0.0)");
  if (o[0] == 127) refuse("is a loopback address, never a device's");
  if (o[0] == 0) refuse("is in 0.0.0.0/8, never a host's address");
  if (o[0] >= 224 && o[0] <= 239) refuse("is a multicast address, never a host's");
  if (host == 0xFFFFFFFFu) refuse("is the broadcast address");
  if (o[0] >= 240) refuse("is a reserved address (240.0.0.0/4)");
  if (!netmask) return;
  const auto* m = reinterpret_cast<const std::uint8_t*>(&*netmask);
  const std::uint32_t mask =
      (std::uint32_t{m[0]} << 24) | (std::uint32_t{m[1]} << 16) | (std::uint32_t{m[2]} << 8) | m[3];
  // /31 and /32 have no network or broadcast address of their own.
  if (mask == 0xFFFFFFFFu || mask == 0xFFFFFFFEu) return;
  const std::string with = fmt::format(" with the netmask {}", AddressText(*netmask));
  if ((host & ~mask) == 0) refuse("is the network's own address" + with);
  if ((host & ~mask) == ~mask) refuse("is the network's broadcast address" + with);
}

std::string MacText(const std::uint8_t m[6]) {
  return fmt::format("{:02x}:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}", m[0], m[1], m[2], m[3], m[4], m[5]);
}

Json RecordJson(const DSINFO& r) {
  // The codes go out as hexadecimal text of fixed width, so a model code of 0x12 reads "0x0012".
  // Export copies four of these members into its document.
  return Json{{"mac", MacText(r.macAddress)},
              {"address", AddressText(r.deviceAddress)},
              {"target_address", AddressText(r.targetAddress)},
              {"host_address", AddressText(r.localAddress)},
              {"product", fmt::format("0x{:08x}", r.productCode)},
              {"model", fmt::format("0x{:04x}", r.modelCode)},
              {"direct", (r.flags & DSC_FLAG_DIRECT) != 0}};
}

Json ReportJson(const IPLocationReport& r) {
  std::uint32_t product, address, mask;
  std::uint16_t model, value;
  // The items are copied into typed numbers with memcpy, which asks for no alignment and keeps the
  // byte order they arrive in.
  std::memcpy(&product, r.item9, 4);
  std::memcpy(&model, r.item2, 2);
  std::memcpy(&address, r.item4, 4);
  std::memcpy(&mask, r.item5, 4);
  std::memcpy(&value, r.item6, 2);
  // The text ends at its first zero byte or at the end of its array, so one that fills the array
  // is not read past it.
  return Json{
      {"mac", MacText(r.item3)},
      {"address", AddressText(address)},
      {"netmask", AddressText(mask)},
      {"product", fmt::format("0x{:08x}", product)},
      {"model", fmt::format("0x{:04x}", model)},
      {"value", value},
      {"text", TextJson(std::string_view(
                   r.item1Text, std::find(r.item1Text, r.item1Text + sizeof r.item1Text, '\0') - r.item1Text))}};
}

Json Error::ToJson() const {
  Json j{{"code", code}, {"name", ResultName(code)}, {"message", TextJson(what())}};
  // The field and key members appear only when known; an error thrown through Bad carries a field
  // and no key.
  if (!field.empty()) j["field"] = field;
  if (!key.empty()) j["key"] = key;
  return j;
}

// One secret field is enough to make the whole key count as secret.
bool Key::secret() const {
  for (const Field& f : fields) {
    if (f.secret) return true;
  }
  return false;
}

// The pointer leads into this key's own fields, so it must not outlive the key. Null means there
// is no such field.
const Field* Key::FindField(std::string_view n) const {
  for (const Field& f : fields) {
    if (f.name == n) return &f;
  }
  return nullptr;
}

// ---- bytes to JSON ----

Json DecodeField(const Field& f, const std::uint8_t* rec) {
  switch (f.type) {
    case Type::kAddress:
    case Type::kNetmask: {
      std::uint32_t a;
      std::memcpy(&a, rec + f.offset, 4);
      return AddressText(a);
    }
    case Type::kEnum: {
      long long v = ReadNumber(f, rec);
      // A value without a name is shown as its number, so it is not lost. EncodeField does not
      // take such a number back.
      if (const Named* n = NameOf(f, v)) return n->name;
      return NumberJson(f, v);
    }
    case Type::kFlags: {
      std::uint64_t v = ReadUnsigned(rec + f.offset, f.size);
      Json list = Json::array();
      // Set bits are listed from the lowest up: a value of 5 gives the names of bits 0 and 2.
      for (int bit = 0; bit < static_cast<int>(8 * f.size); ++bit) {
        if (v & (1ull << bit)) list.push_back(BitName(f, bit));
      }
      return list;
    }
    case Type::kBool:
      return ReadUnsigned(rec + f.offset, f.size) != 0;
    case Type::kText:
      return TextJson(TextBytes(f, rec));
    case Type::kBytes:
      return HexOf(std::string_view(reinterpret_cast<const char*>(rec + f.offset), f.size));
    case Type::kDateTime: {
      std::uint16_t v[8];
      std::memcpy(v, rec + f.offset, sizeof v);
      // The year counts from 1900 and the month from 0, so 124 and 1 give 2024-02. The day of the
      // week in v[2] is not shown.
      return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", 1900 + v[0], v[1] + 1, v[3], v[4], v[5], v[6]);
    }
    case Type::kPortNumber:
    case Type::kDuration:
    case Type::kInteger:
      return NumberJson(f, ReadNumber(f, rec));
  }
  return nullptr;
}

Json Decode(const Key& k, const std::uint8_t* rec) {
  // A table record is a 32-bit count followed by entries k.stride bytes apart, with field offsets
  // counted from each entry's start. A stride of 20 puts the third entry at byte 44.
  if (k.table) {
    std::uint32_t count;
    std::memcpy(&count, rec, 4);
    Json list = Json::array();
    // The count comes from the device, so k.maxEntries bounds it too.
    for (std::size_t i = 0; i < count && i < k.maxEntries; ++i) {
      const std::uint8_t* entry = rec + 4 + i * k.stride;
      Json e = Json::object();
      for (const Field& f : k.fields) e[f.name] = DecodeField(f, entry);
      list.push_back(std::move(e));
    }
    return list;
  }
  // A scalar key gives its bare value, without an object round it.
  if (k.scalar()) return DecodeField(k.fields[0], rec);
  Json j = Json::object();
  for (const Field& f : k.fields) j[f.name] = DecodeField(f, rec);
  return j;
}

// ---- JSON to bytes ----

// `strict`: a write's bounds, else whatever the record can hold (as a
// document read from a device may); `masks`: only the bits a write may
// change differ from the record's.
void EncodeField(const Field& f, const Json& v, std::uint8_t* rec, bool strict, bool masks) {
  // Each case makes its checks before it changes the record, so a thrown error leaves rec as it
  // was.
  switch (f.type) {
    case Type::kAddress:
    case Type::kNetmask: {
      std::optional<std::uint32_t> a;
      if (!v.is_string()) Bad(f, "wanted a dotted IPv4 address such as 192.0.2.10");
      a = ParseAddress(v.get<std::string>());
      if (!a)
        throw Error(DARV_MODEL_EVALUE, fmt::format("{}: {}", f.name, AddressProblem(v.get<std::string>())), f.name);
      const auto* o = reinterpret_cast<const std::uint8_t*>(&*a);
      if (f.type == Type::kNetmask) {
        std::uint32_t host = (std::uint32_t{o[0]} << 24) | (o[1] << 16) | (o[2] << 8) | o[3];
        if ((~host & (~host + 1)) != 0) Bad(f, "a netmask is ones followed by zeros, such as 255.255.255.0");
      }
      // A document may hold what a device has; a write to a host address is
      // checked here without a netmask, and with one when it is planned.
      if (f.host && strict) CheckHostAddress(f.name, *a, std::nullopt);
      std::memcpy(rec + f.offset, o, 4);
      return;
    }
    case Type::kEnum: {
      long long n;
      if (v.is_string()) {
        const Named* named = ValueOf(f, v.get<std::string>());
        if (!named) {
          std::string names;
          for (const Named& x : f.names) names += (names.empty() ? "" : ", ") + x.name;
          Bad(f, fmt::format("no such value; one of {} or a number {} to {}", names, f.min, f.max));
        }
        n = named->value;
      } else if (IsInteger(v)) {
        n = JsonInteger(v);
        // Being inside min and max is not enough for a number: it must also have a name.
        if (!NameOf(f, n)) Bad(f, fmt::format("{} has no meaning here", n));
      } else {
        Bad(f, "wanted a name or a number");
      }
      // Names are tested as well, since a value may be listed for reading and still lie outside
      // what a write takes.
      if (n < f.min || n > f.max) Bad(f, fmt::format("{} is outside {} to {}", n, f.min, f.max));
      WriteNumber(f, rec, n);
      return;
    }
    case Type::kFlags: {
      std::uint64_t bits = 0;
      if (IsInteger(v)) {
        long long n = JsonInteger(v);
        // A shift by 64 is undefined, so eight-byte fields skip it. In a one-byte field, 256 >> 8
        // leaves 1 and is refused.
        if (n < 0 || (f.size < 8 && static_cast<std::uint64_t>(n) >> (8 * f.size))) Bad(f, "bits out of range");
        bits = static_cast<std::uint64_t>(n);
      } else if (v.is_array()) {
        for (const Json& e : v) {
          if (!e.is_string()) Bad(f, "wanted a list of bit names");
          std::string name = e.get<std::string>();
          int bit = -1;
          // The search goes through BitName, so "bit5" works for an unnamed bit, while a named one
          // answers to its name alone.
          for (int b = 0; b < static_cast<int>(8 * f.size); ++b) {
            if (BitName(f, b) == name) bit = b;
          }
          if (bit < 0) Bad(f, fmt::format("no bit \"{}\"", Escape(name)));
          bits |= 1ull << bit;
        }
      } else {
        Bad(f, "wanted a list of bit names");
      }
      std::uint64_t before = ReadUnsigned(rec + f.offset, f.size);
      // before ^ bits marks the bits that would change. With a writeMask of 0x0F and 0x81 in the
      // record, 0x83 changes bit 1 and passes, while 0x03 also clears bit 7 and is refused. A list
      // replaces the whole set, so fixed bits that are on must be in it.
      if (masks && ((before ^ bits) & ~static_cast<std::uint64_t>(f.writeMask)) != 0) {
        std::string fixed;
        for (int b = 0; b < static_cast<int>(8 * f.size); ++b) {
          if (!(f.writeMask & (1u << b))) fixed += (fixed.empty() ? "" : ", ") + BitName(f, b);
        }
        Bad(f, fmt::format("{} cannot be written", fixed));
      }
      for (std::size_t i = 0; i < f.size; ++i) rec[f.offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
      return;
    }
    case Type::kBool: {
      long long n;
      if (v.is_boolean()) {
        n = v.get<bool>() ? 1 : 0;
      } else if (IsInteger(v) && (JsonInteger(v) == 0 || JsonInteger(v) == 1)) {
        n = JsonInteger(v);
      } else {
        Bad(f, "wanted on or off (true or false)");
      }
      WriteNumber(f, rec, n);
      return;
    }
    case Type::kText: {
      std::optional<std::string> bytes = TextFromJson(v);
      if (!bytes) Bad(f, "wanted a text, or {\"hex\": \"...\"} for other bytes");
      std::size_t most = f.block ? f.size : f.size - 1;
      if (f.max > 0) most = std::min<std::size_t>(most, static_cast<std::size_t>(f.max));
      if (bytes->size() > most) Bad(f, fmt::format("at most {} bytes (this is {})", most, bytes->size()));
      // A zero byte would cut the text short when it is read back.
      if (bytes->find('\0') != std::string::npos) Bad(f, "a text holds no zero byte");
      // The whole field is cleared first, so no tail of a longer old text remains and a terminated
      // text keeps its zero.
      std::memset(rec + f.offset, 0, f.size);
      std::memcpy(rec + f.offset, bytes->data(), bytes->size());
      return;
    }
    case Type::kBytes: {
      std::optional<std::string> bytes;
      if (v.is_string()) bytes = BytesOfHex(v.get<std::string>());
      // The length must match exactly: a field of 6 bytes takes 12 digits, no fewer.
      if (!bytes || bytes->size() != f.size) {
        Bad(f, fmt::format("wanted {} bytes as {} hexadecimal digits", f.size, 2 * f.size));
      }
      std::memcpy(rec + f.offset, bytes->data(), f.size);
      return;
    }
    case Type::kDateTime: {
      std::uint16_t out[8];
      std::string text = v.is_string() ? v.get<std::string>() : "";
      // "now" is the clock in UTC at the moment of encoding. Check returns it as a fixed date and
      // time, while a later Apply of the word itself reads the clock again.
      if (text == "now") {
        std::time_t now = std::time(nullptr);
        std::tm utc{};
        if (std::tm* t = std::gmtime(&now)) utc = *t;
        text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                           utc.tm_hour, utc.tm_min, utc.tm_sec);
      }
      if (!ParseDateTime(text, out)) Bad(f, "wanted a date and time YYYY-MM-DD HH:MM:SS, or now");
      std::memcpy(rec + f.offset, out, sizeof out);
      return;
    }
    case Type::kPortNumber:
    case Type::kDuration:
    case Type::kInteger: {
      long long n;
      if (IsInteger(v)) {
        n = JsonInteger(v);
      } else if (f.utcOffset && v.is_string() && ParseUtc(v.get<std::string>())) {
        n = *ParseUtc(v.get<std::string>());
      } else {
        Bad(f, "wanted a whole number");
      }
      long long lo = f.min, hi = f.max;
      // The loose bounds are what the bytes can hold: for two bytes, -32768 to 32767 signed or 0
      // to 65535 unsigned.
      if (!strict) {
        lo = f.isSigned ? -(1ll << (8 * f.size - 1)) : 0;
        hi = f.isSigned ? (1ll << (8 * f.size - 1)) - 1 : static_cast<long long>((1ull << (8 * f.size)) - 1);
      }
      if (n < lo || n > hi) Bad(f, fmt::format("{} is outside {} to {}", n, lo, hi));
      WriteNumber(f, rec, n);
      return;
    }
  }
}

namespace {

// compareReadOnly says that rec came from the device, so read-only fields and fixed bits can be
// held against it. Check works on zeros, where such a comparison would mean nothing, and passes
// false.
void ApplyImpl(const Key& k, const Json& value, std::uint8_t* rec, std::vector<std::string>* given,
               bool compareReadOnly, bool strict) {
  if (k.table) throw Error(DARV_MODEL_EACCESS, fmt::format("{} is a table and read only", k.name), "", k.name);
  auto one = [&](const Field& f, const Json& v) {
    // Tested before anything else, so a secret is refused even by a mere check and whatever its
    // value.
    if (f.secret) {
      throw Error(DARV_MODEL_ESECRET,
                  k.scalar()
                      ? fmt::format("{} is a secret: it is changed only by its own operation", k.name)
                      : fmt::format("{}: {} is a secret: it is changed only by its own operation", k.name, f.name),
                  f.name, k.name);
    }
    if (f.readOnly) {
      if (!compareReadOnly) return;
      // The given value is encoded into a copy and both sides are compared as decoded. Two
      // spellings of one value, such as an enum's number and its name, therefore count as equal,
      // and rec itself is not changed.
      Record scratch(rec, rec + k.size);
      EncodeField(f, v, scratch.data(), false, false);
      if (DecodeField(f, scratch.data()) != DecodeField(f, rec)) Bad(f, "read only");
      return;
    }
    // Read-only fields have returned by now, so `given` names just the fields that were really
    // encoded.
    EncodeField(f, v, rec, strict, compareReadOnly);
    if (given) given->push_back(f.name);
  };
  if (k.scalar()) {
    const Field& f = k.fields[0];
    // A scalar may also come wrapped as {FIELD: VALUE}. Any other object, such as the {"hex": ...}
    // form of a text, goes on to the field as it is.
    if (value.is_object() && value.size() == 1 && value.contains(f.name)) {
      one(f, value[f.name]);
    } else {
      one(f, value);
    }
    return;
  }
  if (!value.is_object()) {
    throw Error(DARV_MODEL_EVALUE, fmt::format("{} takes an object with the fields {}", k.name, FieldList(k)), "",
                k.name);
  }
  // All names are looked up before the first field is encoded, so a misspelt one leaves the record
  // untouched.
  for (const auto& [name, v] : value.items()) {
    if (!k.FindField(name)) {
      throw Error(DARV_MODEL_EFIELD,
                  fmt::format("{} has no field \"{}\" (fields: {})", k.name, Escape(name), FieldList(k)), name, k.name);
    }
  }
  // Fields are taken in the key's order, not the caller's, and `given` follows the same order.
  for (const Field& f : k.fields) {
    if (value.contains(f.name)) one(f, value[f.name]);
  }
}

}  // namespace

// The bounds are loose here, so a number outside min and max can get into the record. Run
// CheckWritable on the result before sending it, as WriteOne does.
void Apply(const Key& k, const Json& value, std::uint8_t* rec, std::vector<std::string>* given) {
  ApplyImpl(k, value, rec, given, true, false);
}

void CheckWritable(const Key& k, const std::uint8_t* rec) {
  for (const Field& f : k.fields) {
    // Of the types, only plain numbers are looked at. All writable ones are, given or not, because
    // a value the device already held goes out again with the whole record.
    if (f.readOnly || (f.type != Type::kInteger && f.type != Type::kDuration && f.type != Type::kPortNumber)) continue;
    long long n = ReadNumber(f, rec);
    if (n < f.min || n > f.max) {
      Bad(f, fmt::format("holds {}, which a write cannot carry ({} to {}); give it a value in range", n, f.min, f.max));
    }
  }
}

// A trial run on a zeroed record. Decoding the result gives each value its standard form, so an
// enum given by number comes back as its name. An object holds just the fields that were encoded,
// without read-only ones.
Json Check(const Key& k, const Json& value, bool strict) {
  Record rec(k.size, 0);
  std::vector<std::string> given;
  ApplyImpl(k, value, rec.data(), &given, false, strict);
  if (k.scalar()) return DecodeField(k.fields[0], rec.data());
  Json out = Json::object();
  for (const std::string& name : given) out[name] = DecodeField(*k.FindField(name), rec.data());
  return out;
}

// ---- text ----

namespace {

// Turns text into the JSON form EncodeField takes. Most of the judging is left to Check, which
// ParseText runs on the result.
Json ParseFieldText(const Field& f, std::string_view text) {
  switch (f.type) {
    case Type::kAddress:
    case Type::kNetmask:
    case Type::kDateTime:
      return Trim(text);
    case Type::kEnum: {
      std::string t = Trim(text);
      // Names are tried before numbers, so a name that looks like a number is still taken as a
      // name.
      if (ValueOf(f, t)) return t;
      if (std::optional<long long> n = ParseInteger(t)) return *n;
      return t;  // refused with the names by the check
    }
    case Type::kFlags: {
      std::string t = Trim(text);
      Json list = Json::array();
      // "none" is what FormatFieldText writes for an empty list, so it reads back as one.
      if (t == "none" || t.empty()) return list;
      // A number stands for the whole set of bits; otherwise "a|b" is split into the names a and
      // b.
      if (std::optional<long long> n = ParseInteger(t)) return *n;
      std::string_view s = t;
      while (true) {
        std::size_t bar = s.find('|');
        list.push_back(Trim(s.substr(0, bar)));
        if (bar == std::string_view::npos) break;
        s.remove_prefix(bar + 1);
      }
      return list;
    }
    case Type::kBool: {
      std::string t = Lower(Trim(text));
      if (t == "on" || t == "true" || t == "yes" || t == "1") return true;
      if (t == "off" || t == "false" || t == "no" || t == "0") return false;
      Bad(f, "wanted on or off");
    }
    case Type::kText: {
      // Unlike the other types, a text is not trimmed: blanks at its ends are part of the value.
      std::optional<std::string> bytes = Unescape(text);
      if (!bytes) Bad(f, "a backslash starts \\\\ or \\xNN");
      return TextJson(*bytes);
    }
    case Type::kBytes:
      return Lower(Trim(text));
    case Type::kPortNumber:
    case Type::kDuration:
    case Type::kInteger: {
      std::string t = Trim(text);
      // Tried before the unit is removed, so the UTC form is seen whole.
      if (f.utcOffset && ParseUtc(t)) return *ParseUtc(t);
      // With the unit "s", "30 s" becomes "30". A text made of the unit alone is left as it is and
      // then refused as no number.
      if (!f.unit.empty() && t.size() > f.unit.size() && t.ends_with(f.unit)) {
        t = Trim(std::string_view(t).substr(0, t.size() - f.unit.size()));
      }
      std::optional<long long> n = ParseInteger(t);
      if (!n) Bad(f, fmt::format("\"{}\" is not a whole number", Escape(t)));
      return *n;
    }
  }
  return nullptr;
}

// With inRecord set, commas inside values are escaped, so that the commas between fields are the
// only bare ones when ParseText splits the line.
std::string FormatFieldText(const Field& f, const Json& v, bool inRecord) {
  // The string return type lets each case say `return wrong()`, although Bad throws and nothing is
  // returned.
  auto wrong = [&]() -> std::string { Bad(f, "a value of the wrong type"); };
  switch (f.type) {
    case Type::kAddress:
    case Type::kNetmask:
    case Type::kDateTime:
    case Type::kBytes:
      if (!v.is_string()) return wrong();
      return Escape(v.get<std::string>(), inRecord ? "," : "");
    case Type::kEnum:
      if (v.is_string()) return Escape(v.get<std::string>(), inRecord ? "," : "");
      if (IsInteger(v)) return v.dump();
      return wrong();
    case Type::kFlags: {
      if (IsInteger(v)) return v.dump();
      if (!v.is_array()) return wrong();
      std::string out;
      for (const Json& e : v) {
        if (!e.is_string()) return wrong();
        out += (out.empty() ? "" : "|") + Escape(e.get<std::string>(), ",|");
      }
      return out.empty() ? "none" : out;
    }
    case Type::kBool:
      if (v.is_boolean()) return v.get<bool>() ? "on" : "off";
      if (IsInteger(v)) return JsonInteger(v) ? "on" : "off";
      return wrong();
    case Type::kText: {
      std::optional<std::string> bytes = TextFromJson(v);
      if (!bytes) return wrong();
      return Escape(*bytes, inRecord ? "," : "");
    }
    case Type::kPortNumber:
    case Type::kDuration:
    case Type::kInteger:
      if (!IsInteger(v)) return wrong();
      // An offset is written in its UTC form, which ParseFieldText takes back for the same field.
      if (f.utcOffset) return UtcText(JsonInteger(v));
      return v.dump();
  }
  return wrong();
}

std::string FormatRecordText(const Key& k, const Json& value) {
  if (k.scalar()) {
    const Field& f = k.fields[0];
    if (value.is_object() && value.size() == 1 && value.contains(f.name))
      return FormatFieldText(f, value[f.name], false);
    return FormatFieldText(f, value, false);
  }
  if (!value.is_object()) {
    throw Error(DARV_MODEL_EVALUE, fmt::format("{} takes an object with the fields {}", k.name, FieldList(k)), "",
                k.name);
  }
  // An unknown name is refused, since the loop below goes by the key's fields and would leave it
  // out unnoticed.
  for (const auto& [name, v] : value.items()) {
    if (!k.FindField(name)) {
      throw Error(DARV_MODEL_EFIELD, fmt::format("{} has no field \"{}\"", k.name, Escape(name)), name, k.name);
    }
  }
  std::string out;
  for (const Field& f : k.fields) {
    // Fields missing from the value are left out of the text, so a partial record can be written
    // as "a=1,c=on".
    if (!value.contains(f.name)) continue;
    if (!out.empty()) out += ',';
    out += f.name + "=" + FormatFieldText(f, value[f.name], true);
  }
  return out;
}

}  // namespace

Json ParseText(const Key& k, std::string_view text) {
  if (k.table) throw Error(DARV_MODEL_EACCESS, fmt::format("{} is a table and read only", k.name), "", k.name);
  // The whole text is the one value here, so its commas need no escape.
  if (k.scalar()) return Check(k, ParseFieldText(k.fields[0], text));
  // Commas part the fields; an escaped one (\, or \x2c) belongs to a text.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The step at i == text.size() closes the last part, and an empty text gives one empty part. A
  // backslash carries the next character along: a\,b,c splits into a\,b and c, with the escape
  // still in place for ParseFieldText.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '\\') {
      ++i;
      continue;
    }
    if (i == text.size() || text[i] == ',') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  std::size_t named = 0;
  // Any = in a part marks it as named. All parts must be named or none; a mixture is refused at
  // the end.
  for (std::string_view p : parts) named += p.find('=') != std::string_view::npos ? 1 : 0;
  Json value = Json::object();
  if (named == parts.size()) {
    for (std::string_view p : parts) {
      // The split is at the first =, so a value may hold more of them: "a=b=c" gives the field a
      // the value "b=c".
      std::size_t eq = p.find('=');
      std::string name = Trim(p.substr(0, eq));
      const Field* f = k.FindField(name);
      if (!f) {
        throw Error(DARV_MODEL_EFIELD,
                    fmt::format("{} has no field \"{}\" (fields: {})", k.name, Escape(name), FieldList(k)), name,
                    k.name);
      }
      if (value.contains(name)) Bad(*f, "given twice");
      value[name] = ParseFieldText(*f, p.substr(eq + 1));
    }
  } else if (named == 0) {
    std::vector<const Field*> writable;
    for (const Field& f : k.fields) {
      if (!f.readOnly) writable.push_back(&f);
    }
    // One bare text for a record of several fields is most likely meant for
    // another field, or for the record whole: refused, not put in the first.
    if (parts.size() == 1 && writable.size() > 1 && writable[0]->type == Type::kText) {
      throw Error(
          DARV_MODEL_EVALUE,
          fmt::format("{} is a record: give FIELD=VALUE,... or a JSON object (fields: {})", k.name, FieldList(k)), "",
          k.name);
    }
    // Fewer values than fields are allowed; those at the end are then simply not given.
    if (parts.size() > writable.size()) {
      throw Error(DARV_MODEL_EVALUE,
                  fmt::format("{} takes at most {} values in order, or FIELD=VALUE,... (fields: {})", k.name,
                              writable.size(), FieldList(k)),
                  "", k.name);
    }
    // Places are counted over the writable fields alone, so a read-only field in between does not
    // shift the values.
    for (std::size_t i = 0; i < parts.size(); ++i) value[writable[i]->name] = ParseFieldText(*writable[i], parts[i]);
  } else {
    throw Error(DARV_MODEL_EVALUE,
                fmt::format("{}: give every value as FIELD=VALUE, or all of them in order without names", k.name), "",
                k.name);
  }
  return Check(k, value);
}

std::string FormatText(const Key& k, const Json& value) {
  if (k.table) {
    if (!value.is_array()) throw Error(DARV_MODEL_EVALUE, fmt::format("{} is a list of entries", k.name), "", k.name);
    std::string out;
    std::size_t i = 0;
    for (const Json& e : value) {
      if (!out.empty()) out += '\n';
      // The entry's fields are formatted through a copy of the key marked as no table, which
      // leaves the shared key as it is.
      Key entry = k;
      entry.table = false;
      if (!e.is_object()) throw Error(DARV_MODEL_EVALUE, fmt::format("{}: each entry is an object", k.name));
      // Entries are numbered from 1, one to a line, as in "1: a=1,b=on".
      out += fmt::format("{}: ", ++i) + FormatRecordText(entry, e);
    }
    return out.empty() ? "no entries" : out;
  }
  return FormatRecordText(k, value);
}

// ---- descriptions ----

namespace {

Json DescribeField(const Field& f) {
  Json j{{"name", f.name}, {"type", TypeName(f.type)}};
  switch (f.type) {
    case Type::kText:
      j["width"] = f.size;
      j["form"] = f.block ? "block" : "terminated";
      // This is the limit EncodeField applies: a terminated text of 16 bytes reports 15, or f.max
      // when that is positive and smaller.
      j["max_bytes"] = f.block ? f.size : f.size - 1;
      if (f.max > 0) j["max_bytes"] = std::min<std::size_t>(j["max_bytes"].get<std::size_t>(), f.max);
      break;
    case Type::kBytes:
      j["width"] = f.size;
      break;
    case Type::kFlags: {
      j["bits"] = Json::array();
      for (int b = 0; b < static_cast<int>(8 * f.size); ++b) {
        // Only bits with a name are listed. A bit counts as writable when the field is not
        // read-only and its place in writeMask is set.
        if (const Named* n = NameOf(f, b)) {
          j["bits"].push_back(
              Json{{"bit", b}, {"name", n->name}, {"writable", !f.readOnly && (f.writeMask & (1u << b)) != 0}});
        }
      }
      break;
    }
    case Type::kAddress:
    case Type::kNetmask:
    case Type::kBool:
    case Type::kDateTime:
      break;
    case Type::kEnum:
    case Type::kPortNumber:
    case Type::kDuration:
    case Type::kInteger:
      j["signed"] = f.isSigned;
      // For numbers, "bits" is the width, 16 for two bytes; for flags the same member is a list of
      // bits.
      j["bits"] = 8 * f.size;
      j["min"] = f.min;
      j["max"] = f.max;
      if (f.type == Type::kEnum) {
        j["names"] = Json::array();
        for (const Named& n : f.names) j["names"].push_back(Json{{"value", n.value}, {"name", n.name}});
      }
      break;
  }
  // "unit" is present even when empty, as null, while "shown_as", "host" and "help" appear only
  // when they apply.
  j["unit"] = f.unit.empty() ? Json(nullptr) : Json(f.unit);
  if (f.utcOffset) j["shown_as"] = "UTC+hh:mm";
  j["read_only"] = f.readOnly;
  j["secret"] = f.secret;
  if (f.host) j["host"] = true;
  if (!f.help.empty()) j["help"] = f.help;
  return j;
}

}  // namespace

// The default selector and the entry limit are added only for keys that have settings sets or are
// tables, so readers must allow for their absence.
Json Describe(const Key& k) {
  Json j{{"key", k.name},        {"area", k.area},        {"per_port", k.perPort},  {"selector", k.selector},
         {"read", k.readable()}, {"write", k.writable()}, {"exported", k.exported}, {"login_to_read", k.loginToRead},
         {"scalar", k.scalar()}, {"table", k.table},      {"help", k.help}};
  j["secret"] = k.secret();
  j["left_out"] = k.leftOut.empty() ? Json(nullptr) : Json(k.leftOut);
  if (k.selector) j["default_selector"] = k.defaultSelector;
  if (k.table) j["max_entries"] = k.maxEntries;
  j["fields"] = Json::array();
  for (const Field& f : k.fields) j["fields"].push_back(DescribeField(f));
  return j;
}

Json DescribeAll() {
  Json all = Json::array();
  // The descriptions follow the order of Keys(), the same table order in which ParseDocument sorts
  // keys of one kind and port.
  for (const Key& k : Keys()) all.push_back(Describe(k));
  return all;
}

}  // namespace darv::model
