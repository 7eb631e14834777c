// The table of settings keys. Adding a key is one entry: its name, group,
// scope, codec and the library calls that read and write it.
#include "keys.h"

#include <fmt/format.h>

#include <cstring>

#include "errors.h"
#include "format.h"

namespace darvctl {
namespace {

// A zero-terminated text in a fixed field, never read past the field.
std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

void PutField(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

long long Int(const Json& v) { return v.get<long long>(); }

// One port's entry through a Get export taking (handle, port, out).
template <class T, class Call>
T ReadPort(Session& s, int port, const char* what, Call call) {
  T value{};
  s.Query(what, [&](int h) { return call(h, port, &value); });
  return value;
}

Key DeviceKey(std::string name, std::string section, std::string help, Codec codec) {
  Key k;
  k.name = std::move(name);
  k.section = std::move(section);
  k.help = std::move(help);
  k.codec = std::move(codec);
  return k;
}

Key PortKey(std::string name, std::string section, std::string help, Codec codec) {
  Key k = DeviceKey(std::move(name), std::move(section), std::move(help), std::move(codec));
  k.scope = Scope::kPort;
  return k;
}

// ---- serial ports ----

void AddSerialKeys(std::vector<Key>& keys) {
  Key name = PortKey("serial.name", "serial", "name of the port", TextCodec(15));
  name.get = [](Session& s, int port) -> Json {
    auto e = ReadPort<SerialPortNameEntry>(s, port, "reading the port name", dsc_GetSerialPortName);
    return FieldText(e.name, sizeof e.name);
  };
  name.set = [](Session& s, int port, const Json& v) {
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
  if (!v.is_object()) throw UsageError("wanted an object {\"texts\": [4 texts], \"values\": [4 numbers], \"byte\": N}");
  for (const auto& [k, x] : v.items()) {
    if (k != "texts" && k != "values" && k != "byte") throw UsageError(fmt::format("unknown field \"{}\"", k));
  }
  Json out;
  Json texts = v.value("texts", Json::array({"", "", "", ""}));
  if (!texts.is_array() || texts.size() != 4) throw UsageError("\"texts\" must be a list of 4 texts");
  for (const Json& t : texts) {
    if (!t.is_string() || t.get<std::string>().size() > 39) throw UsageError("each text is at most 39 characters");
  }
  Json values = v.value("values", Json::array({0, 0, 0, 0}));
  if (!values.is_array() || values.size() != 4) throw UsageError("\"values\" must be a list of 4 numbers");
  for (const Json& n : values) {
    if (!n.is_number_integer() || Int(n) < 0 || Int(n) > 0xFFFF) throw UsageError("each value is 0 to 65535");
  }
  Json byte = v.value("byte", Json(0));
  if (!byte.is_number_integer() || Int(byte) < 0 || Int(byte) > 255) throw UsageError("\"byte\" is 0 to 255");
  out["texts"] = texts;
  out["values"] = values;
  out["byte"] = byte;
  return out;
}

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
    for (int i = 0; i < 4; ++i) PutField(texts[i], 40, v["texts"][i].get<std::string>());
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

std::vector<Key> MakeKeys() {
  std::vector<Key> keys;
  AddSerialKeys(keys);
  AddOpModeKeys(keys);
  return keys;
}

}  // namespace

const std::vector<Key>& Keys() {
  static const std::vector<Key> keys = MakeKeys();
  return keys;
}

const Key* FindKey(std::string_view name) {
  for (const Key& k : Keys()) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

int PortCount(Session& s) {
  // Port 0 fills one entry per port the device reports and leaves the rest
  // as they were; a filled name entry always ends in a zero byte.
  SerialPortNameEntry names[16];
  std::memset(names, 0xFF, sizeof names);
  s.Query("counting the serial ports", [&](int h) { return dsc_GetSerialPortName(h, 0, names); });
  int n = 0;
  while (n < 16 && names[n].name[15] == '\0') ++n;
  return n;
}

}  // namespace darvctl
