// The settings darvctl reads and writes, as one table: a key's name, whether
// it belongs to a serial port, how its value looks to people and in JSON,
// and how it is read and written through the library.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "session.h"

namespace darvctl {

using Json = nlohmann::ordered_json;

// A value's human form, checked before anything is sent.
struct Codec {
  std::string form;                                // "dotted IPv4 address", "on or off", ...
  std::function<Json(const std::string&)> parse;   // human text to value; throws UsageError
  std::function<std::string(const Json&)> format;  // value to human text
  std::function<Json(const Json&)> fromJson;       // a value read from a settings file; throws UsageError
};

enum class Scope { kDevice, kPort };

struct Key {
  std::string name;
  std::string section;  // the group `info` shows it in
  Scope scope = Scope::kDevice;
  std::string help;
  Codec codec;
  // Empty: cannot be read, or cannot be written.
  std::function<Json(Session&, int port)> get;
  std::function<void(Session&, int port, const Json&)> set;
  // Optional: refuses a write before anything is sent.
  std::function<void()> checkSet;
  // Read over the login connection.
  bool getNeedsLogin = false;
  // Exported and imported (not a status or a write-only command).
  bool setting = true;
  // A column of the port table of `info` (its JSON has them all).
  bool summary = false;
  // An import writes it after the others (the device's own address).
  bool writeLast = false;
  // Copied by an import only to the device the file came from, or with
  // --with-address.
  bool ownAddress = false;
};

const std::vector<Key>& Keys();
const Key* FindKey(std::string_view name);

// The device's settings set that the network keys read and write
// (--selector: 0 to 64 or 255); -1 leaves each key its own (0, the name
// servers 1, which is the lowest they can be written to).
void SetSelector(int selector);
bool ValidSelector(int selector);

// Number of serial ports the device reports (0 when it has none or the
// library cannot tell).
int PortCount(Session& session);

// The human value codecs.
Codec TextCodec(std::size_t maxCharacters);
// fromJson of a codec whose JSON form is its human text.
std::function<Json(const Json&)> ViaTextString(std::function<Json(const std::string&)> parse);
Codec AddressCodec(bool hostAddress);  // hostAddress: last octet neither 0 nor 255
Codec OnOffCodec();
Codec IntegerCodec(long long min, long long max, std::string unit = "");
Codec AddressPairCodec();
Codec HexCodec(unsigned max);  // read-only status values shown in hexadecimal

// A short list of whole numbers, "A,B,C" on the command line and a JSON
// list in files; each field with its own range.
struct Field {
  std::string name;
  long long min, max;
};
Codec ListCodec(std::vector<Field> fields);

// A record given as a JSON object, on the command line too: `check` throws
// UsageError for a wrong one and returns it in its canonical form.
Codec RecordCodec(std::string form, std::function<Json(const Json&)> check);

}  // namespace darvctl
