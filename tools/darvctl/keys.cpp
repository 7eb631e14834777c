// The table of settings keys. Adding a key is one entry: its name, group,
// scope, codec and the library calls that read and write it.
#include "keys.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "errors.h"
#include "format.h"

namespace darvctl {
namespace {

// Fills a fixed text field of a library record. Clearing it first means no old bytes remain after
// the text, and copying at most size - 1 bytes leaves a closing zero: a 40-byte field takes 39
// bytes, and a longer text would be cut. CheckTcpClient and CheckSnmp refuse longer texts before
// it comes to that. size must be at least 1.
void PutField(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A text field the library copies as a block: it may fill all `size` bytes
// with no terminator (read back with FieldText, which is bounded too).
void PutBlock(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size));
}

// Reads a JSON number as long long, wide enough for an unsigned 32-bit value. The Check functions
// call is_number_integer first, because get would throw on a text and quietly drop the fraction of
// a floating-point number.
long long Int(const Json& v) { return v.get<long long>(); }

// One port's entry through a Get export taking (handle, port, out).
template <class T, class Call>
T ReadPort(Session& s, int port, const char* what, Call call) {
  // Value-initialised, so anything the library leaves unwritten reads as zero. The call must have
  // the form (handle, port, out); an export with a further argument is wrapped in a lambda that
  // supplies it, as the FIFO and interface keys do.
  T value{};
  s.Query(what, [&](int h) { return call(h, port, &value); });
  return value;
}

// Fills in the descriptive part of a key. The caller then assigns get, set and the flags, and
// moves the key into the list. A key left without set is read only, and one left without get is
// write only.
Key DeviceKey(std::string name, std::string section, std::string help, Codec codec) {
  Key k;
  k.name = std::move(name);
  k.section = std::move(section);
  k.help = std::move(help);
  k.codec = std::move(codec);
  return k;
}

// Same as DeviceKey except for the scope, which marks a key whose get and set use the port number.
// The functions of device keys ignore that argument.
Key PortKey(std::string name, std::string section, std::string help, Codec codec) {
  Key k = DeviceKey(std::move(name), std::move(section), std::move(help), std::move(codec));
  k.scope = Scope::kPort;
  return k;
}

// ---- serial ports ----

void AddSerialKeys(std::vector<Key>& keys) {
  // The limit of 15 leaves the last byte of the name field for the closing zero. PortCount tests
  // that same byte to tell whether an entry was filled.
  Key name = PortKey("serial.name", "serial", "name of the port", TextCodec(15));
  name.get = [](Session& s, int port) -> Json {
    auto e = ReadPort<SerialPortNameEntry>(s, port, "reading the port name", dsc_GetSerialPortName);
    return FieldText(e.name, sizeof e.name);
  };
  name.set = [](Session& s, int port, const Json& v) {
    // The text is copied out of the JSON value into a local so that the pointer from c_str stays
    // valid while Command runs the call. The name and time-server keys do the same.
    std::string text = v.get<std::string>();
    s.Command("writing the port name", [&](int h) { return dsc_SetSerialPortName(h, port, text.c_str()); });
  };
  name.summary = true;
  keys.push_back(std::move(name));

  Key fifo = PortKey("serial.fifo", "serial", "FIFO setting, the device's byte value", IntegerCodec(0, 255));
  fifo.get = [](Session& s, int port) -> Json {
    return ReadPort<std::uint8_t>(s, port, "reading the FIFO setting",
                                  [](int h, int p, std::uint8_t* v) { return dsc_GetSerialFIFO(h, p, 0, v); });
  };
  fifo.set = [](Session& s, int port, const Json& v) {
    s.Command("writing the FIFO setting", [&](int h) { return dsc_SetSerialFIFO(h, port, static_cast<int>(Int(v))); });
  };
  fifo.summary = true;
  keys.push_back(std::move(fifo));

  Key iface = PortKey("serial.interface", "serial", "serial interface, the device's byte value", IntegerCodec(0, 255));
  iface.get = [](Session& s, int port) -> Json {
    return ReadPort<std::uint8_t>(s, port, "reading the interface",
                                  [](int h, int p, std::uint8_t* v) { return dsc_GetSerialInterface(h, p, 0, v); });
  };
  iface.set = [](Session& s, int port, const Json& v) {
    s.Command("writing the interface",
              [&](int h) { return dsc_SetSerialInterface(h, port, static_cast<int>(Int(v))); });
  };
  iface.summary = true;
  keys.push_back(std::move(iface));

  // The query reports a 32-bit value and two bytes; the command takes three
  // bytes. Not a round trip, so not part of export and import.
  Key ioctl = PortKey("serial.ioctl", "serial", "I/O control: reads VALUE,FIRST,SECOND; writes three setting bytes",
                      ListCodec({{"SETTING1", 0, 255}, {"SETTING2", 0, 255}, {"SETTING3", 0, 255}}));
  ioctl.setting = false;
  ioctl.get = [](Session& s, int port) -> Json {
    auto e = ReadPort<SerialIOCtlEntry>(s, port, "reading the I/O control", [](int h, int p, SerialIOCtlEntry* v) {
      return dsc_GetSerialIOCtl(h, p, 0, v);
    });
    return Json::array({e.value, e.first, e.second});
  };
  ioctl.set = [](Session& s, int port, const Json& v) {
    s.Command("writing the I/O control", [&](int h) {
      return dsc_SetSerialIOCtl(h, port, static_cast<int>(Int(v[0])), static_cast<int>(Int(v[1])),
                                static_cast<int>(Int(v[2])));
    });
  };
  keys.push_back(std::move(ioctl));

  // Without a set function there is nothing to write back, so setting is false here and for the
  // other read-only keys.
  Key line = PortKey("serial.line-status", "serial", "line status bits (read only)", HexCodec(0xFF));
  line.setting = false;
  line.get = [](Session& s, int port) -> Json {
    return ReadPort<std::uint8_t>(s, port, "reading the line status", dsc_GetSerialLineStatus);
  };
  line.summary = true;
  keys.push_back(std::move(line));

  Key count =
      PortKey("serial.data-count", "serial", "the device's four data counters (read only)",
              ListCodec({{"C1", 0, 0xFFFFFFFF}, {"C2", 0, 0xFFFFFFFF}, {"C3", 0, 0xFFFFFFFF}, {"C4", 0, 0xFFFFFFFF}}));
  count.setting = false;
  count.get = [](Session& s, int port) -> Json {
    auto e = ReadPort<SerialDataCountEntry>(s, port, "reading the data counters", dsc_GetSerialDataCount);
    return Json::array({e.count[0], e.count[1], e.count[2], e.count[3]});
  };
  keys.push_back(std::move(count));
}

// ---- operating modes ----

Json CheckTcpClient(const Json& v) {
  // Checks a TCP client record and returns a complete copy. Absent fields get defaults, so
  // {"byte": 5} becomes four empty texts, four zeros and 5; client.set can therefore index the
  // fields without testing for them. An unknown field name is refused, since a misspelt one would
  // otherwise be replaced by the default without a word.
  if (!v.is_object()) throw UsageError("wanted an object {\"texts\": [4 texts], \"values\": [4 numbers], \"byte\": N}");
  for (const auto& [k, x] : v.items()) {
    if (k != "texts" && k != "values" && k != "byte") throw UsageError(fmt::format("unknown field \"{}\"", k));
  }
  Json out;
  Json texts = v.value("texts", Json::array({"", "", "", ""}));
  if (!texts.is_array() || texts.size() != 4) throw UsageError("\"texts\" must be a list of 4 texts");
  for (const Json& t : texts) {
    // 39 is one less than the 40-byte fields of the record, for the closing zero. size counts
    // bytes, so a character outside ASCII takes more than one of them in UTF-8.
    if (!t.is_string() || t.get<std::string>().size() > 39) throw UsageError("each text is at most 39 characters");
  }
  Json values = v.value("values", Json::array({0, 0, 0, 0}));
  if (!values.is_array() || values.size() != 4) throw UsageError("\"values\" must be a list of 4 numbers");
  for (const Json& n : values) {
    // Both bounds matter: client.set casts these numbers to 16 bits, where 65536 would turn into
    // 0.
    if (!n.is_number_integer() || Int(n) < 0 || Int(n) > 0xFFFF) throw UsageError("each value is 0 to 65535");
  }
  Json byte = v.value("byte", Json(0));
  if (!byte.is_number_integer() || Int(byte) < 0 || Int(byte) > 255) throw UsageError("\"byte\" is 0 to 255");
  out["texts"] = texts;
  out["values"] = values;
  out["byte"] = byte;
  return out;
}

// Checks a UDP mode record. The block must be present because no default is supplied for it, while
// value falls back to 0. The length test and the digit test together let udp.set cut the text into
// pairs and convert them without further checks.
Json CheckUdp(const Json& v) {
  if (!v.is_object() || !v.contains("block") || !v["block"].is_string()) {
    throw UsageError("wanted an object {\"block\": \"96 hexadecimal digits\", \"value\": N}");
  }
  for (const auto& [k, x] : v.items()) {
    if (k != "block" && k != "value") throw UsageError(fmt::format("unknown field \"{}\"", k));
  }
  std::string block = v["block"].get<std::string>();
  if (block.size() != 96 || block.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    throw UsageError("\"block\" is 48 bytes as 96 hexadecimal digits");
  }
  // Lower case is the spelling udp.get produces, so the same 48 bytes have one text form whether
  // they were read or typed in.
  for (char& c : block) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Json value = v.value("value", Json(0));
  if (!value.is_number_integer() || Int(value) < 0 || Int(value) > 0xFFFF) throw UsageError("\"value\" is 0 to 65535");
  return Json{{"block", block}, {"value", value}};
}

void AddOpModeKeys(std::vector<Key>& keys) {
  Key mode =
      PortKey("port.op-mode", "mode", "operating mode of the port, the device's mode number", IntegerCodec(-128, 255));
  mode.get = [](Session& s, int port) -> Json {
    return ReadPort<std::int32_t>(s, port, "reading the operating mode", dsc_GetOpMode);
  };
  mode.set = [](Session& s, int port, const Json& v) {
    s.Command("writing the operating mode", [&](int h) { return dsc_SetOPMode(h, port, static_cast<int>(Int(v))); });
  };
  mode.summary = true;
  keys.push_back(std::move(mode));

  Key packing = PortKey("port.packing", "mode", "data packing: three bytes and a 32-bit value",
                        ListCodec({{"BYTE1", 0, 255}, {"BYTE2", 0, 255}, {"BYTE3", 0, 255}, {"VALUE", 0, 0xFFFFFFFF}}));
  packing.get = [](Session& s, int port) -> Json {
    auto e = ReadPort<DataPackingEntry>(s, port, "reading the data packing", dsc_GetDataPacking);
    return Json::array({e.byte1, e.byte2, e.byte3, e.value});
  };
  packing.set = [](Session& s, int port, const Json& v) {
    DataPackingEntry e{};
    e.byte1 = static_cast<std::uint8_t>(Int(v[0]));
    e.byte2 = static_cast<std::uint8_t>(Int(v[1]));
    e.byte3 = static_cast<std::uint8_t>(Int(v[2]));
    e.value = static_cast<std::uint32_t>(Int(v[3]));
    s.Command("writing the data packing", [&](int h) { return dsc_SetDataPacking(h, port, &e); });
  };
  keys.push_back(std::move(packing));

  Key inactivity = PortKey("port.inactivity", "mode", "inactivity time, in the device's unit", IntegerCodec(0, 65535));
  inactivity.get = [](Session& s, int port) -> Json {
    return ReadPort<std::uint16_t>(s, port, "reading the inactivity time", dsc_GetInactivityTime);
  };
  inactivity.set = [](Session& s, int port, const Json& v) {
    s.Command("writing the inactivity time",
              [&](int h) { return dsc_SetInactivityTime(h, port, static_cast<int>(Int(v))); });
  };
  keys.push_back(std::move(inactivity));

  Key alive = PortKey("port.tcp-alive", "mode", "TCP alive time, in the device's unit", IntegerCodec(0, 65535));
  alive.get = [](Session& s, int port) -> Json {
    return ReadPort<std::uint16_t>(s, port, "reading the TCP alive time", dsc_GetTCPAliveTime);
  };
  alive.set = [](Session& s, int port, const Json& v) {
    s.Command("writing the TCP alive time", [&](int h) { return dsc_SetTCPAlive(h, port, static_cast<int>(Int(v))); });
  };
  keys.push_back(std::move(alive));

  Key driver = PortKey("port.driver-mode", "mode", "driver mode, the device's byte value", IntegerCodec(0, 255));
  driver.get = [](Session& s, int port) -> Json {
    return ReadPort<std::uint8_t>(s, port, "reading the driver mode", dsc_GetDriverMode);
  };
  driver.set = [](Session& s, int port, const Json& v) {
    std::uint8_t b = static_cast<std::uint8_t>(Int(v));
    s.Command("writing the driver mode", [&](int h) { return dsc_SetDriverMode(h, port, &b); });
  };
  keys.push_back(std::move(driver));

  Key server = PortKey("port.tcp-server", "mode", "TCP server mode: two 16-bit values and a byte",
                       ListCodec({{"VALUE1", 0, 65535}, {"VALUE2", 0, 65535}, {"BYTE", 0, 255}}));
  server.get = [](Session& s, int port) -> Json {
    auto e = ReadPort<TCPServerModeEntry>(s, port, "reading the TCP server mode", dsc_GetTCPServerMode);
    return Json::array({e.value1, e.value2, e.byte});
  };
  server.set = [](Session& s, int port, const Json& v) {
    TCPServerModeEntry e{};
    e.value1 = static_cast<std::uint16_t>(Int(v[0]));
    e.value2 = static_cast<std::uint16_t>(Int(v[1]));
    e.byte = static_cast<std::uint8_t>(Int(v[2]));
    s.Command("writing the TCP server mode", [&](int h) { return dsc_SetTCPSvrMode(h, port, &e); });
  };
  keys.push_back(std::move(server));

  Key client =
      PortKey("port.tcp-client", "mode", "TCP client mode",
              RecordCodec("JSON {\"texts\": [4 texts of at most 39], \"values\": [4 x 0-65535], \"byte\": 0-255}",
                          CheckTcpClient));
  client.get = [](Session& s, int port) -> Json {
    auto r = ReadPort<TCPClientModeRecord>(s, port, "reading the TCP client mode", dsc_GetTCPClientMode);
    return Json{{"texts", Json::array({FieldText(r.text1, 40), FieldText(r.text2, 40), FieldText(r.text3, 40),
                                       FieldText(r.text4, 40)})},
                {"values", Json::array({r.value1, r.value2, r.value3, r.value4})},
                {"byte", r.byte}};
  };
  client.set = [](Session& s, int port, const Json& v) {
    TCPClientModeRecord r{};
    char* texts[4] = {r.text1, r.text2, r.text3, r.text4};
    for (int i = 0; i < 4; ++i) PutBlock(texts[i], 40, v["texts"][i].get<std::string>());
    r.value1 = static_cast<std::uint16_t>(Int(v["values"][0]));
    r.value2 = static_cast<std::uint16_t>(Int(v["values"][1]));
    r.value3 = static_cast<std::uint16_t>(Int(v["values"][2]));
    r.value4 = static_cast<std::uint16_t>(Int(v["values"][3]));
    r.byte = static_cast<std::uint8_t>(Int(v["byte"]));
    s.Command("writing the TCP client mode", [&](int h) { return dsc_SetTCPCliMode(h, port, &r); });
  };
  keys.push_back(std::move(client));

  Key udp = PortKey("port.udp", "mode", "UDP mode",
                    RecordCodec("JSON {\"block\": \"96 hex digits\", \"value\": 0-65535}", CheckUdp));
  udp.get = [](Session& s, int port) -> Json {
    auto e = ReadPort<UDPModeEntry>(s, port, "reading the UDP mode", dsc_GetUDPMode);
    std::string block;
    for (std::uint8_t b : e.block) block += fmt::format("{:02x}", b);
    return Json{{"block", block}, {"value", e.value}};
  };
  udp.set = [](Session& s, int port, const Json& v) {
    UDPModeEntry e{};
    std::string block = v["block"].get<std::string>();
    for (std::size_t i = 0; i < sizeof e.block; ++i) {
      e.block[i] = static_cast<std::uint8_t>(std::stoul(block.substr(2 * i, 2), nullptr, 16));
    }
    e.value = static_cast<std::uint16_t>(Int(v["value"]));
    s.Command("writing the UDP mode", [&](int h) { return dsc_SetUDPMode(h, port, &e); });
  };
  keys.push_back(std::move(udp));
}

// ---- identity and status ----

// A 16-bit status or switch read by a Get export taking (handle, int*).
template <class Call>
Json ReadInt(Session& s, const char* what, Call call) {
  int v = 0;
  s.Query(what, [&](int h) { return call(h, &v); });
  return v;
}

// A one-byte switch written by a Set export taking (handle, int).
template <class Call>
void WriteInt(Session& s, const char* what, const Json& v, Call call) {
  // The boolean branch serves on/off values, true becoming 1 and false 0; debug and console pass
  // plain numbers.
  s.Command(what, [&](int h) { return call(h, static_cast<int>(v.is_boolean() ? v.get<bool>() : Int(v))); });
}

void AddIdentityKeys(std::vector<Key>& keys) {
  Key name = DeviceKey("name", "identity", "the device's name", TextCodec(39));
  name.get = [](Session& s, int) -> Json {
    char text[40] = {};
    s.Query("reading the name", [&](int h) { return dsc_GetName(h, text); });
    return FieldText(text, sizeof text);
  };
  name.set = [](Session& s, int, const Json& v) {
    std::string text = v.get<std::string>();
    s.Command("writing the name", [&](int h) { return dsc_SetName(h, text.c_str()); });
  };
  keys.push_back(std::move(name));

  Key watchdog = DeviceKey("watchdog", "identity", "the watchdog", OnOffCodec());
  watchdog.get = [](Session& s, int) -> Json {
    int on = 0;
    s.Query("reading the watchdog", [&](int h) { return dsc_GetWatchdog(h, &on); });
    // Returned as a boolean instead of the number ReadInt would give, so that any non-zero answer
    // counts as on.
    return on != 0;
  };
  watchdog.set = [](Session& s, int, const Json& v) { WriteInt(s, "writing the watchdog", v, dsc_SetWatchdog); };
  keys.push_back(std::move(watchdog));

  Key debug = DeviceKey("debug", "identity", "debug setting, the device's byte value", IntegerCodec(0, 255));
  debug.get = [](Session& s, int) { return ReadInt(s, "reading the debug setting", dsc_GetDebug); };
  debug.set = [](Session& s, int, const Json& v) { WriteInt(s, "writing the debug setting", v, dsc_SetDebug); };
  keys.push_back(std::move(debug));

  Key console = DeviceKey("console", "identity", "console setting, the device's byte value", IntegerCodec(0, 255));
  console.get = [](Session& s, int) { return ReadInt(s, "reading the console setting", dsc_GetConsole); };
  console.set = [](Session& s, int, const Json& v) { WriteInt(s, "writing the console setting", v, dsc_SetConsole); };
  keys.push_back(std::move(console));

  Key apStatus = DeviceKey("ap.status", "identity", "user application status (read only)", IntegerCodec(0, 65535));
  apStatus.setting = false;
  apStatus.get = [](Session& s, int) { return ReadInt(s, "reading the application status", dsc_GetAPStatus); };
  keys.push_back(std::move(apStatus));

  Key env = DeviceKey("environment-mode", "identity", "environment mode (read only)", IntegerCodec(0, 65535));
  env.setting = false;
  env.get = [](Session& s, int) { return ReadInt(s, "reading the environment mode", dsc_GetEnvironmentMode); };
  keys.push_back(std::move(env));

  Key ap = DeviceKey("ap.info", "identity", "user application information (read only)",
                     RecordCodec("JSON object", [](const Json& v) -> Json { return v; }));
  ap.setting = false;
  ap.get = [](Session& s, int) -> Json {
    ApInfoRecord r{};
    s.Query("reading the application information", [&](int h) { return dsc_GetAPInfo(h, &r); });
    // The seven numbers stand in the order of the record's fields and have no names in the output;
    // a script finds them by position, so adding one in the middle would shift the rest.
    return Json{{"text", FieldText(r.text, sizeof r.text)},
                {"values", Json::array({r.dword40, r.word44, r.byte46, r.byte47, r.byte48, r.byte49, r.dword52})}};
  };
  keys.push_back(std::move(ap));

  Key kernel = DeviceKey(
      "kernel.info", "identity", "kernel information (read only)",
      ListCodec(
          {{"D0", 0, 0xFFFFFFFF}, {"D4", 0, 0xFFFFFFFF}, {"D8", 0, 0xFFFFFFFF}, {"W12", 0, 65535}, {"W14", 0, 65535}}));
  kernel.setting = false;
  kernel.get = [](Session& s, int) -> Json {
    KernelInfoRecord r{};
    s.Query("reading the kernel information", [&](int h) { return dsc_GetKernelInfo(h, &r); });
    return Json::array({r.dword0, r.dword4, r.dword8, r.word12, r.word14});
  };
  keys.push_back(std::move(kernel));
}

// ---- time ----

// Offset east of UTC in seconds, as UTC+05:30.
std::string ZoneText(long long offset) {
  // The sign is printed separately and the arithmetic uses the absolute value, because a negative
  // remainder would put a second minus into the minutes. For -12600, a is 12600, giving 3 hours
  // and 210 % 60 = 30 minutes: UTC-03:30. Seconds below a full minute are dropped.
  long long a = offset < 0 ? -offset : offset;
  return fmt::format("UTC{}{:02}:{:02}", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
}

// January and February count as months of the year before, which puts the leap day at the end of
// the counted year. For 2024-03-01 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 =
// 5, a Friday. month must be 1 to 12, as it indexes the table.
int DayOfWeek(int year, int month, int day) {  // 0 Sunday; Sakamoto's method
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + t[month - 1] + day) % 7;
}

// The year range is what the record can hold: it stores the year less 1900 in 16 bits. The month
// is tested before it indexes the day table. February gains a day in leap years, so 2000-02-29
// passes and 1900-02-29 fails, 1900 being divisible by 100 but not by 400.
bool ValidDate(int y, int mo, int d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1900 || y > 1900 + 65535 || mo < 1 || mo > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[mo - 1] + (mo == 2 && leap ? 1 : 0);
}

Codec ClockCodec() {
  Codec c;
  c.form = "YYYY-MM-DD HH:MM:SS, or now (the host's clock, UTC)";
  c.parse = [](const std::string& text) -> Json {
    std::string t = Trim(text);
    // now stays a word at this point and is turned into a time by clock.set, so each device gets
    // the moment at which it is written and not the moment the text was parsed.
    if (t == "now") return t;
    int y, mo, d, h, mi, s;
    char tail;
    // Exactly 6 conversions means that nothing follows the seconds; a seventh, into tail, is
    // leftover text and is refused. The count is tested first because the variables are unset when
    // a conversion fails. %2d also takes a sign, which is why the lower bounds are tested too.
    // Single digits are accepted and padded on output: 2024-2-5 7:3:0 becomes 2024-02-05 07:03:00.
    if (std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6 ||
        !ValidDate(y, mo, d) || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0) {
      throw UsageError(fmt::format("\"{}\" is not a date and time YYYY-MM-DD HH:MM:SS", text));
    }
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", y, mo, d, h, mi, s);
  };
  c.format = [](const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
  c.fromJson = ViaTextString(c.parse);
  return c;
}

void AddTimeKeys(std::vector<Key>& keys) {
  Key clock = DeviceKey("time", "time", "the device's clock", ClockCodec());
  clock.setting = false;  // the clock moves: never part of export and import
  clock.get = [](Session& s, int) -> Json {
    TimeRecord r{};
    s.Query("reading the time", [&](int h) { return dsc_GetTime(h, &r); });
    // The record counts years from 1900 and months from 0, so year 124 and month 1 print as
    // 2024-02.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", 1900 + r.year, r.month + 1, r.day, r.hour, r.minute,
                       r.second);
  };
  clock.set = [](Session& s, int, const Json& v) {
    std::string text = v.get<std::string>();
    if (text == "now") {
      std::time_t now = std::time(nullptr);
      std::tm utc{};
      if (std::tm* t = std::gmtime(&now)) utc = *t;
      text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                         utc.tm_hour, utc.tm_min, utc.tm_sec);
    }
    int y, mo, d, h, mi, sec;
    // Relies on the text being in the form that ClockCodec's parse or the branch above produced;
    // the variables would stay unset on anything else.
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec);
    TimeRecord r{};
    // Undoes the shifts made in get and adds the weekday, which is not part of the text. For
    // 2024-03-01 the record gets year 124, month 2, dayOfWeek 5 and day 1.
    r.year = static_cast<std::uint16_t>(y - 1900);
    r.month = static_cast<std::uint16_t>(mo - 1);
    r.dayOfWeek = static_cast<std::uint16_t>(DayOfWeek(y, mo, d));
    r.day = static_cast<std::uint16_t>(d);
    r.hour = static_cast<std::uint16_t>(h);
    r.minute = static_cast<std::uint16_t>(mi);
    r.second = static_cast<std::uint16_t>(sec);
    s.Command("writing the time", [&](int handle) { return dsc_SetTime(handle, &r); });
  };
  keys.push_back(std::move(clock));

  Key server = DeviceKey("time-server", "time", "name or address of the time server", TextCodec(39));
  server.get = [](Session& s, int) -> Json {
    char text[40] = {};
    s.Query("reading the time server", [&](int h) { return dsc_GetTimeServer(h, text); });
    return FieldText(text, sizeof text);
  };
  server.set = [](Session& s, int, const Json& v) {
    std::string text = v.get<std::string>();
    s.Command("writing the time server", [&](int h) { return dsc_SetTimeServer(h, text.c_str()); });
  };
  keys.push_back(std::move(server));

  Key zone = DeviceKey("time-zone", "time", "time zone: the device's zone number (the library sets its UTC offset)",
                       IntegerCodec(0, DSC_TIME_ZONES - 1));
  zone.get = [](Session& s, int) -> Json {
    int offset = 0, index = 0;
    // One call returns both the offset and the zone number. This key keeps the number, which can
    // be written; time-zone.offset makes the same call and keeps the offset.
    s.Query("reading the time zone", [&](int h) { return dsc_GetTimeZone(h, &offset, &index); });
    return index;
  };
  zone.set = [](Session& s, int, const Json& v) {
    s.Command("writing the time zone", [&](int h) { return dsc_Set_TimeZone_Index(h, static_cast<int>(Int(v))); });
  };
  keys.push_back(std::move(zone));

  Codec offsetCodec = IntegerCodec(-86400, 86400, "seconds east of UTC");
  // Replaces the codec's own text so that people see both forms: 19800 becomes UTC+05:30 (19800
  // s). A value that is not a whole number is shown as raw JSON.
  offsetCodec.format = [](const Json& v) {
    return v.is_number_integer() ? fmt::format("{} ({} s)", ZoneText(v.get<long long>()), v.get<long long>())
                                 : v.dump();
  };
  Key offset = DeviceKey("time-zone.offset", "time", "UTC offset of the time zone (read only)", offsetCodec);
  offset.setting = false;
  offset.get = [](Session& s, int) -> Json {
    int offset = 0, index = 0;
    s.Query("reading the time zone", [&](int h) { return dsc_GetTimeZone(h, &offset, &index); });
    return offset;
  };
  keys.push_back(std::move(offset));
}

// ---- network ----

int g_selector = -1;

// A selector that was set replaces the key's own default for the settings set: the address keys,
// ip-config and ip-location default to 0, dns to 1. g_selector is a plain int without a lock, so
// SetSelector has to be called before worker threads start using these keys.
int Selector(int own) { return g_selector >= 0 ? g_selector : own; }

// Dereferences the optional without a test, so v must be a text that ParseAddress accepts. The
// address codec of the key has to ensure that before set is called.
std::uint32_t AddressValue(const Json& v) { return *ParseAddress(v.get<std::string>()); }

// A key over one address of the selected settings set.
template <class Get, class Set>
Key AddressKey(const char* name, const char* help, bool host, Get get, Set set) {
  // Both lambdas keep copies of the name pointer and the library functions. name must therefore
  // outlive the key, which the string literals in AddNetworkKeys do. Selector is evaluated inside
  // the calls, so a selector set after the table was built still takes effect.
  Key k = DeviceKey(name, "network", help, AddressCodec(host));
  k.get = [name, get](Session& s, int) -> Json {
    std::uint32_t a = 0;
    std::string what = fmt::format("reading {}", name);
    s.Query(what.c_str(), [&](int h) { return get(h, Selector(0), &a); });
    return AddressText(a);
  };
  k.set = [name, set](Session& s, int, const Json& v) {
    std::string what = fmt::format("writing {}", name);
    s.Command(what.c_str(), [&](int h) { return set(h, Selector(0), AddressValue(v)); });
  };
  return k;
}

// Checks an ip-location record and fills gaps: {} becomes an empty text and the values 0 and 0.
// Both fields are then present for location.set, which does not test for them.
Json CheckLocation(const Json& v) {
  if (!v.is_object()) throw UsageError("wanted an object {\"text\": TEXT, \"values\": [A, B]}");
  for (const auto& [k, x] : v.items()) {
    if (k != "text" && k != "values") throw UsageError(fmt::format("unknown field \"{}\"", k));
  }
  Json text = v.value("text", Json(""));
  if (!text.is_string() || text.get<std::string>().size() > 39) throw UsageError("\"text\" is at most 39 characters");
  Json values = v.value("values", Json::array({0, 0}));
  if (!values.is_array() || values.size() != 2) throw UsageError("\"values\" must be a list of 2 numbers");
  for (const Json& n : values) {
    if (!n.is_number_integer() || Int(n) < 0 || Int(n) > 0xFFFF) throw UsageError("each value is 0 to 65535");
  }
  return Json{{"text", text}, {"values", values}};
}

Json CheckSnmp(const Json& v) {
  if (!v.is_object()) throw UsageError("wanted an object {\"value\": N, \"texts\": [4 texts]}");
  for (const auto& [k, x] : v.items()) {
    if (k != "value" && k != "texts") throw UsageError(fmt::format("unknown field \"{}\"", k));
  }
  Json value = v.value("value", Json(0));
  if (!value.is_number_integer() || Int(value) < 0 || Int(value) > 255) throw UsageError("\"value\" is 0 to 255");
  Json texts = v.value("texts", Json::array({"", "", "", ""}));
  if (!texts.is_array() || texts.size() != 4) throw UsageError("\"texts\" must be a list of 4 texts");
  for (const Json& t : texts) {
    if (!t.is_string() || t.get<std::string>().size() > 40) throw UsageError("each text is at most 40 characters");
  }
  return Json{{"value", value}, {"texts", texts}};
}

void AddNetworkKeys(std::vector<Key>& keys) {
  Key ip = AddressKey("ip", "the device's IPv4 address", true, dsc_GetIP, dsc_SetIP);
  ip.writeLast = true;
  ip.ownAddress = true;
  keys.push_back(std::move(ip));
  Key mask = AddressKey("netmask", "netmask", false, dsc_GetNetmask, dsc_SetNetmask);
  mask.writeLast = true;
  keys.push_back(std::move(mask));
  Key gateway = AddressKey("gateway", "default gateway", false, dsc_GetGateway, dsc_SetGateway);
  gateway.writeLast = true;
  keys.push_back(std::move(gateway));

  Key dns = DeviceKey("dns", "network", "the two name servers", AddressPairCodec());
  dns.get = [](Session& s, int) -> Json {
    std::uint32_t a = 0, b = 0;
    s.Query("reading the name servers", [&](int h) { return dsc_GetDNS(h, Selector(1), &a, &b); });
    return Json::array({AddressText(a), AddressText(b)});
  };
  dns.checkSet = [] {
    if (Selector(1) == 0) {
      throw UsageError("the name servers of settings set 0 cannot be written (--selector 1 to 64, 255)");
    }
  };
  dns.set = [](Session& s, int, const Json& v) {
    s.Command("writing the name servers", [&](int h) {
      return dsc_SetDNS(h, Selector(1), *ParseAddress(v[0].get<std::string>()), *ParseAddress(v[1].get<std::string>()));
    });
  };
  keys.push_back(std::move(dns));

  Key config = DeviceKey("ip-config", "network", "IP configuration, the device's byte value", IntegerCodec(0, 255));
  config.get = [](Session& s, int) -> Json {
    int v = 0;
    s.Query("reading the IP configuration", [&](int h) { return dsc_GetIPConfig(h, Selector(0), &v); });
    return v;
  };
  config.set = [](Session& s, int, const Json& v) {
    s.Command("writing the IP configuration",
              [&](int h) { return dsc_SetIPConfig(h, Selector(0), static_cast<int>(Int(v))); });
  };
  keys.push_back(std::move(config));

  Key location =
      DeviceKey("ip-location", "network", "where the device reports its address",
                RecordCodec("JSON {\"text\": at most 39 characters, \"values\": [2 x 0-65535]}", CheckLocation));
  location.get = [](Session& s, int) -> Json {
    IpLocationRecord r{};
    s.Query("reading the IP location", [&](int h) { return dsc_GetIPLocation(h, Selector(0), &r); });
    return Json{{"text", FieldText(r.text, sizeof r.text)}, {"values", Json::array({r.value1, r.value2})}};
  };
  location.set = [](Session& s, int, const Json& v) {
    IpLocationRecord r{};
    PutField(r.text, sizeof r.text, v["text"].get<std::string>());
    r.value1 = static_cast<std::uint16_t>(Int(v["values"][0]));
    r.value2 = static_cast<std::uint16_t>(Int(v["values"][1]));
    s.Command("writing the IP location", [&](int h) { return dsc_SetIPLocation(h, Selector(0), &r); });
  };
  keys.push_back(std::move(location));

  Key snmp = DeviceKey("snmp", "network", "SNMP settings",
                       RecordCodec("JSON {\"value\": 0-255, \"texts\": [4 texts of at most 40]}", CheckSnmp));
  snmp.get = [](Session& s, int) -> Json {
    SnmpRecord r{};
    s.Query("reading the SNMP settings", [&](int h) { return dsc_GetSNMP(h, &r); });
    return Json{{"value", r.value},
                {"texts", Json::array({FieldText(r.text1, 40), FieldText(r.text2, 40), FieldText(r.text3, 40),
                                       FieldText(r.text4, 40)})}};
  };
  snmp.set = [](Session& s, int, const Json& v) {
    SnmpRecord r{};
    r.value = static_cast<std::uint8_t>(Int(v["value"]));
    char* texts[4] = {r.text1, r.text2, r.text3, r.text4};
    for (int i = 0; i < 4; ++i) PutBlock(texts[i], 40, v["texts"][i].get<std::string>());
    s.Command("writing the SNMP settings", [&](int h) { return dsc_SetSNMP(h, &r); });
  };
  keys.push_back(std::move(snmp));

  Key phy = DeviceKey("phy.status", "network", "Ethernet physical layer status (read only)",
                      ListCodec({{"B0", 0, 255},
                                 {"B1", 0, 255},
                                 {"W2", 0, 65535},
                                 {"B4", 0, 255},
                                 {"B5", 0, 255},
                                 {"B6", 0, 255},
                                 {"B7", 0, 255}}));
  phy.setting = false;
  phy.get = [](Session& s, int) -> Json {
    PhyStatusRecord r{};
    s.Query("reading the physical layer status", [&](int h) { return dsc_GetPHYStatus(h, 0, &r); });
    return Json::array({r.byte0, r.byte1, r.word2, r.byte4, r.byte5, r.byte6, r.byte7});
  };
  keys.push_back(std::move(phy));

  Key mode = DeviceKey("phy.mode", "network", "Ethernet physical layer mode (write only)",
                       ListCodec({{"BYTE0", 0, 255}, {"BYTE1", 0, 255}}));
  mode.setting = false;
  mode.set = [](Session& s, int, const Json& v) {
    PhyModeRecord r{static_cast<std::uint8_t>(Int(v[0])), static_cast<std::uint8_t>(Int(v[1]))};
    s.Command("writing the physical layer mode", [&](int h) { return dsc_SetPhyMode(h, &r); });
  };
  keys.push_back(std::move(mode));

  Key ifs = DeviceKey("interfaces", "network", "the device's interface table (read only)",
                      RecordCodec("JSON list", [](const Json& v) -> Json { return v; }));
  ifs.setting = false;
  ifs.get = [](Session& s, int) -> Json {
    IfConfigEntry e[64] = {};
    int count = 0;
    s.Query("reading the interface table", [&](int h) { return dsc_GetIfConfig(h, 64, &count, e); });
    Json list = Json::array();
    for (int i = 0; i < count && i < 64; ++i) {
      list.push_back(
          Json::array({e[i].value16[0], e[i].value16[1], e[i].value32[0], e[i].value32[1], e[i].value32[2]}));
    }
    return list;
  };
  keys.push_back(std::move(ifs));
}

// ---- alerts ----

std::string HexBytes(const std::uint8_t* bytes, std::size_t n) {
  // Two lower-case digits per byte with leading zeros kept, so the bytes 0x0a and 0xff give 0aff
  // and the text has 2 * n characters. FromHex reads the same form back.
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

// Accepts exactly 2 * n digits in either case. Both tests come before the first write, so a
// refused text leaves out untouched, and substr and stoul get pairs they can convert.
bool FromHex(const std::string& hex, std::uint8_t* out, std::size_t n) {
  if (hex.size() != 2 * n || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return true;
}

Json CheckMailAlert(const Json& v) {
  if (!v.is_object()) throw UsageError("wanted an object {\"text\": T, \"value\": N, \"texts\": [5 texts]}");
  for (const auto& [k, x] : v.items()) {
    if (k != "text" && k != "value" && k != "texts") throw UsageError(fmt::format("unknown field \"{}\"", k));
  }
  Json text = v.value("text", Json(""));
  if (!text.is_string() || text.get<std::string>().size() > 40) throw UsageError("\"text\" is at most 40 characters");
  Json value = v.value("value", Json(0));
  if (!value.is_number_integer() || Int(value) < 0 || Int(value) > 0xFFFFFFFFll) {
    throw UsageError("\"value\" is 0 to 4294967295");
  }
  Json texts = v.value("texts", Json::array({"", "", "", "", ""}));
  if (!texts.is_array() || texts.size() != 5) throw UsageError("\"texts\" must be a list of 5 texts");
  for (const Json& t : texts) {
    if (!t.is_string() || t.get<std::string>().size() > 64) throw UsageError("each text is at most 64 characters");
  }
  return Json{{"text", text}, {"value", value}, {"texts", texts}};
}

// entries has no default, since a write hands over the whole table of 16 and a shorter list would
// leave the rest undecided. flag falls back to 0.
Json CheckIpFilter(const Json& v) {
  if (!v.is_object() || !v.contains("entries")) {
    throw UsageError("wanted an object {\"flag\": N, \"entries\": [16 x 24 hexadecimal digits]}");
  }
  for (const auto& [k, x] : v.items()) {
    if (k != "flag" && k != "entries") throw UsageError(fmt::format("unknown field \"{}\"", k));
  }
  Json flag = v.value("flag", Json(0));
  if (!flag.is_number_integer() || Int(flag) < 0 || Int(flag) > 255) throw UsageError("\"flag\" is 0 to 255");
  // Indexing a const object with an absent name is not allowed by the JSON library; the contains
  // test at the top makes this line valid.
  const Json& entries = v["entries"];
  if (!entries.is_array() || entries.size() != DSC_IPFILTER_ENTRIES) throw UsageError("\"entries\" holds 16 entries");
  Json out = Json::array();
  for (const Json& e : entries) {
    std::uint8_t bytes[12];
    if (!e.is_string() || !FromHex(e.get<std::string>(), bytes, 12)) {
      throw UsageError("each entry is 12 bytes as 24 hexadecimal digits");
    }
    // Going through bytes and back puts the digits in lower case, the spelling filter.get uses.
    out.push_back(HexBytes(bytes, 12));
  }
  return Json{{"flag", flag}, {"entries", out}};
}

void AddAlertKeys(std::vector<Key>& keys) {
  Key alert = DeviceKey("alert", "alerts", "device alert settings, three 16-bit values",
                        ListCodec({{"VALUE1", 0, 65535}, {"VALUE2", 0, 65535}, {"VALUE3", 0, 65535}}));
  alert.get = [](Session& s, int) -> Json {
    AlertRecord r{};
    s.Query("reading the alert settings", [&](int h) { return dsc_GetAlert(h, &r); });
    return Json::array({r.value[0], r.value[1], r.value[2]});
  };
  alert.set = [](Session& s, int, const Json& v) {
    AlertRecord r{};
    for (int i = 0; i < 3; ++i) r.value[i] = static_cast<std::uint16_t>(Int(v[i]));
    s.Command("writing the alert settings", [&](int h) { return dsc_SetAlert(h, &r); });
  };
  keys.push_back(std::move(alert));

  Key mail = DeviceKey(
      "mail.alert", "alerts", "mail alert settings",
      RecordCodec("JSON {\"text\": at most 40, \"value\": N, \"texts\": [5 texts of at most 64]}", CheckMailAlert));
  mail.get = [](Session& s, int) -> Json {
    MailAlertRecord r{};
    s.Query("reading the mail alert", [&](int h) { return dsc_GetMailAlert(h, &r); });
    Json texts = Json::array();
    for (const auto& t : r.texts) texts.push_back(FieldText(t, sizeof t));
    return Json{{"text", FieldText(r.text, sizeof r.text)}, {"value", r.value}, {"texts", texts}};
  };
  mail.set = [](Session& s, int, const Json& v) {
    MailAlertRecord r{};
    PutBlock(r.text, sizeof r.text, v["text"].get<std::string>());
    r.value = static_cast<std::uint32_t>(Int(v["value"]));
    for (int i = 0; i < 5; ++i) PutBlock(r.texts[i], sizeof r.texts[i], v["texts"][i].get<std::string>());
    s.Command("writing the mail alert", [&](int h) { return dsc_SetMailAlert(h, &r); });
  };
  keys.push_back(std::move(mail));

  Key filter = DeviceKey("ip-filter", "alerts", "IP filter: a flag and 16 entries of 12 bytes",
                         RecordCodec("JSON {\"flag\": 0-255, \"entries\": [16 x 24 hex digits]}", CheckIpFilter));
  // People see the entries in use; the JSON form has all 16.
  filter.codec.format = [](const Json& v) {
    if (!v.is_object() || !v.contains("entries")) return v.dump();
    std::string text = fmt::format("flag {}", v.value("flag", Json(0)).dump());
    int shown = 0;
    for (std::size_t i = 0; i < v["entries"].size(); ++i) {
      std::string e = v["entries"][i].is_string() ? v["entries"][i].get<std::string>() : "";
      if (e.find_first_not_of('0') == std::string::npos) continue;
      text += fmt::format("; {}: {}", i, e);
      ++shown;
    }
    return shown == 0 ? text + "; no entries" : text;
  };
  filter.get = [](Session& s, int) -> Json {
    IpFilterEntry e[DSC_IPFILTER_ENTRIES] = {};
    int flag = 0;
    s.Query("reading the IP filter", [&](int h) { return dsc_GetIPFilter(h, 0, &flag, e); });
    Json entries = Json::array();
    for (const IpFilterEntry& x : e) entries.push_back(HexBytes(x.bytes, sizeof x.bytes));
    return Json{{"flag", flag}, {"entries", entries}};
  };
  filter.set = [](Session& s, int, const Json& v) {
    IpFilterEntry e[DSC_IPFILTER_ENTRIES] = {};
    for (int i = 0; i < DSC_IPFILTER_ENTRIES; ++i) FromHex(v["entries"][i].get<std::string>(), e[i].bytes, 12);
    s.Command("writing the IP filter", [&](int h) { return dsc_SetIPFilter(h, static_cast<int>(Int(v["flag"])), e); });
  };
  keys.push_back(std::move(filter));

  Key port = PortKey("port.alert", "alerts", "alert setting of the port, three bytes",
                     ListCodec({{"BYTE1", 0, 255}, {"BYTE2", 0, 255}, {"BYTE3", 0, 255}}));
  port.get = [](Session& s, int p) -> Json {
    auto e = ReadPort<PortAlertEntry>(s, p, "reading the port alert", dsc_GetPortAlert);
    return Json::array({e.bytes[0], e.bytes[1], e.bytes[2]});
  };
  port.set = [](Session& s, int p, const Json& v) {
    PortAlertEntry e{};
    for (int i = 0; i < 3; ++i) e.bytes[i] = static_cast<std::uint8_t>(Int(v[i]));
    s.Command("writing the port alert", [&](int h) { return dsc_SetPortAlert(h, p, &e); });
  };
  keys.push_back(std::move(port));
}

// ---- digital I/O, dial-up, routing ----

// Lines of the device: 4 or 8, from its model code.
int DioLines(Session& s) {
  int lines = 8;
  s.Check(dsc_GetMaxDIO(s.handle(), &lines), "counting the DIO lines", CallKind::kNone);
  return lines;
}

template <class Call>
Json ReadLines(Session& s, const char* what, Call call) {
  // The number of lines is asked for first because it goes into the call as the length; values has
  // room for 8, the larger of the two counts. Any non-zero answer becomes 1.
  int lines = DioLines(s);
  int values[8] = {};
  s.Query(what, [&](int h) { return call(h, 0, lines, values); });
  Json list = Json::array();
  for (int i = 0; i < lines; ++i) list.push_back(values[i] != 0 ? 1 : 0);
  return list;
}

// Lines 0 to n - 1 from a list of 0 and 1; the device takes at most four.
Json CheckLines(const Json& v) {
  // The upper limit of 4 is also what keeps WriteLines inside its array of 4 elements. Booleans
  // are refused because is_number_integer is false for them.
  if (!v.is_array() || v.empty() || v.size() > 4) throw UsageError("wanted 1 to 4 values, lines 0 upwards");
  for (const Json& b : v) {
    if (!b.is_number_integer() || (Int(b) != 0 && Int(b) != 1)) throw UsageError("each line is 0 or 1");
  }
  return v;
}

// Codec for writing 1 to 4 lines and printing as many as were read. parse turns the text into a
// list and leaves the count to CheckLines, which also checks values from JSON. ParseInteger trims
// each item, so "1, 0" is accepted, while "1,,0" fails on the empty item. format does not call
// CheckLines, so a device with 8 lines prints in full.
Codec LinesCodec() {
  Codec c;
  c.form = "0 or 1 for lines 0 upwards, at most 4: 1,0,1";
  c.parse = [](const std::string& s) -> Json {
    Json list = Json::array();
    for (const std::string& p : Split(s, ',')) {
      std::optional<long long> v = ParseInteger(p, 0, 1);
      if (!v) throw UsageError(fmt::format("\"{}\" is not a list of 0 and 1", s));
      list.push_back(*v);
    }
    return CheckLines(list);
  };
  c.format = [](const Json& v) {
    std::string out;
    for (const Json& e : v) {
      if (!out.empty()) out += ',';
      out += e.dump();
    }
    return out;
  };
  c.fromJson = CheckLines;
  return c;
}

template <class Call>
void WriteLines(Session& s, const char* what, const Json& v, Call call) {
  int values[4] = {};
  int n = static_cast<int>(v.size());
  for (int i = 0; i < n; ++i) values[i] = static_cast<int>(Int(v[i]));
  s.Command(what, [&](int h) { return call(h, 0, n, values); });
}

void AddDioKeys(std::vector<Key>& keys) {
  Key mode = DeviceKey("dio.mode", "dio", "mode of the DIO lines, one 0 or 1 per line", LinesCodec());
  mode.setting = false;  // reads every line, writes at most four
  mode.get = [](Session& s, int) { return ReadLines(s, "reading the DIO modes", dsc_GetDIOMode); };
  mode.set = [](Session& s, int, const Json& v) { WriteLines(s, "writing the DIO modes", v, dsc_SetDIOMode); };
  keys.push_back(std::move(mode));

  Key state = DeviceKey("dio.state", "dio", "state of the DIO lines, one 0 or 1 per line", LinesCodec());
  state.setting = false;
  state.get = [](Session& s, int) { return ReadLines(s, "reading the DIO states", dsc_GetDIOState); };
  state.set = [](Session& s, int, const Json& v) { WriteLines(s, "writing the DIO states", v, dsc_SetDIOState); };
  keys.push_back(std::move(state));

  Key port = DeviceKey("dio.port", "dio", "the 32-bit DIO port value", HexCodec(0xFFFFFFFF));
  port.setting = false;
  port.get = [](Session& s, int) -> Json {
    std::uint32_t v = 0;
    s.Query("reading the DIO port", [&](int h) { return dsc_GetDIOPort(h, &v); });
    return v;
  };
  port.set = [](Session& s, int, const Json& v) {
    std::uint32_t value = static_cast<std::uint32_t>(Int(v));
    s.Command("writing the DIO port", [&](int h) { return dsc_SetDIOPort(h, &value); });
  };
  keys.push_back(std::move(port));
}

std::string HexBlock(const std::uint8_t* bytes, std::size_t n);

void AddDialupKeys(std::vector<Key>& keys) {
  Key cmd = DeviceKey("cmd-state", "dial-up", "command state, two 32-bit values",
                      ListCodec({{"VALUE1", 0, 0xFFFFFFFF}, {"VALUE2", 0, 0xFFFFFFFF}}));
  cmd.get = [](Session& s, int) -> Json {
    CmdStateRecord r{};
    s.Query("reading the command state", [&](int h) { return dsc_GetCmdState(h, &r); });
    return Json::array({r.value1, r.value2});
  };
  cmd.set = [](Session& s, int, const Json& v) {
    CmdStateRecord r{static_cast<std::uint32_t>(Int(v[0])), static_cast<std::uint32_t>(Int(v[1]))};
    s.Command("writing the command state", [&](int h) { return dsc_SetCmdState(h, &r); });
  };
  keys.push_back(std::move(cmd));

  Key modem = DeviceKey("modem", "dial-up", "modem setting, the device's byte value", IntegerCodec(0, 255));
  modem.get = [](Session& s, int) -> Json {
    std::uint8_t v = 0;
    s.Query("reading the modem setting", [&](int h) { return dsc_GetModemSetting(h, &v); });
    return v;
  };
  modem.set = [](Session& s, int, const Json& v) {
    s.Command("writing the modem setting", [&](int h) { return dsc_SetModemSetting(h, static_cast<int>(Int(v))); });
  };
  keys.push_back(std::move(modem));

  // One codec is passed by value to three keys, so each has its own copy, and the format assigned
  // to ppp.status further down does not reach routing.
  Codec hexRecord = RecordCodec("hexadecimal bytes", [](const Json& v) -> Json { return v; });
  Key status = PortKey("ppp.status", "dial-up", "PPP status of the port (read only)", hexRecord);
  status.setting = false;
  status.get = [](Session& s, int p) -> Json {
    auto e = ReadPort<PPPStatusEntry>(s, p, "reading the PPP status", dsc_GetPPPStatus);
    return HexBlock(e.data, sizeof e.data);
  };
  // dump would put a JSON text in quotes; taking the string itself prints the bare digits.
  status.codec.format = [](const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
  keys.push_back(std::move(status));

  Key stats = PortKey("ppp.statistics", "dial-up", "PPP statistics of the port (read only)", hexRecord);
  stats.setting = false;
  stats.get = [](Session& s, int p) -> Json {
    auto e = ReadPort<PPPStatisticEntry>(s, p, "reading the PPP statistics", dsc_GetPPPStatistic);
    return HexBlock(e.data, sizeof e.data);
  };
  stats.codec.format = [](const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
  keys.push_back(std::move(stats));

  Key routing = DeviceKey("routing", "dial-up", "the device's routing table (read only)", hexRecord);
  routing.setting = false;
  routing.get = [](Session& s, int) -> Json {
    RoutingEntry e[32] = {};
    int count = 0;
    s.Query("reading the routing table", [&](int h) { return dsc_GetRouting(h, &count, e); });
    Json list = Json::array();
    // Stops at the 32 entries of the buffer, whatever count says.
    for (int i = 0; i < count && i < 32; ++i) list.push_back(HexBlock(e[i].data, sizeof e[i].data));
    return list;
  };
  keys.push_back(std::move(routing));
}

std::string HexBlock(const std::uint8_t* bytes, std::size_t n) { return HexBytes(bytes, n); }

// The order of these calls is the order of Keys(). Names must be unique across the groups: FindKey
// returns the first match, so a second key with the same name could not be found.
std::vector<Key> MakeKeys() {
  std::vector<Key> keys;
  AddIdentityKeys(keys);
  AddTimeKeys(keys);
  AddNetworkKeys(keys);
  AddAlertKeys(keys);
  AddSerialKeys(keys);
  AddOpModeKeys(keys);
  AddDioKeys(keys);
  AddDialupKeys(keys);
  return keys;
}

}  // namespace

// Built at the first call and constant from then on; the language makes that first initialisation
// run once even with several threads. Pointers from FindKey stay valid because the vector does not
// change.
const std::vector<Key>& Keys() {
  static const std::vector<Key> keys = MakeKeys();
  return keys;
}

// Compares the full name, case included, going through the list in order. Returns null for an
// unknown name, which the caller has to test.
const Key* FindKey(std::string_view name) {
  for (const Key& k : Keys()) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

// Stores the number without a range check; ValidSelector is the test to make first. A negative
// number brings back each key's own default.
void SetSelector(int selector) { g_selector = selector; }

// Accepts 0 to 64, with 255 as a separate value: 65 and -1 are refused.
bool ValidSelector(int selector) { return (selector >= 0 && selector <= 64) || selector == 255; }

// Counts the entries that the library filled, since this call hands back no count. With 4 ports,
// entries 0 to 3 end in a zero byte and entry 4 still ends in 0xFF, so the loop stops at n = 4.
// The result lies between 0 and 16, the size of the array.
int PortCount(Session& s) {
  // Port 0 fills one entry per port the device reports and leaves the rest
  // as they were; a filled name entry always ends in a zero byte.
  SerialPortNameEntry names[16];
  // 0xFF instead of the usual zero fill: with zeros an unfilled entry would look filled, and the
  // count would always be 16.
  std::memset(names, 0xFF, sizeof names);
  s.Query("counting the serial ports", [&](int h) { return dsc_GetSerialPortName(h, 0, names); });
  int n = 0;
  while (n < 16 && names[n].name[15] == '\0') ++n;
  return n;
}

}  // namespace darvctl
