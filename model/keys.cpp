// The one table of settings keys: each key's fields where its record holds
// them, and the dsc_ calls that read and write it. Fields whose meaning the
// device decides are named by their place (value1, value2, ...).
#include <fmt/format.h>

#include <cstddef>
#include <cstring>

#include "darv.h"
#include "model.h"

namespace darv::model {
namespace {

Field Num(std::string name, std::size_t offset, std::size_t size, bool isSigned = false) {
  Field f;
  f.name = std::move(name);
  f.type = Type::kInteger;
  f.offset = offset;
  f.size = size;
  f.isSigned = isSigned;
  if (isSigned) {
    f.min = -(1ll << (8 * size - 1));
    f.max = (1ll << (8 * size - 1)) - 1;
  } else {
    f.min = 0;
    f.max = static_cast<long long>((1ull << (8 * size)) - 1);
  }
  return f;
}
Field U8(std::string name, std::size_t offset) { return Num(std::move(name), offset, 1); }
Field U16(std::string name, std::size_t offset) { return Num(std::move(name), offset, 2); }
Field U32(std::string name, std::size_t offset) { return Num(std::move(name), offset, 4); }

Field Secret(Field f) {
  f.secret = true;
  return f;
}

Field RO(Field f) {
  f.readOnly = true;
  return f;
}
Field Max(Field f, long long max, std::string help = "") {
  f.max = max;
  f.help = std::move(help);
  return f;
}

Field Text(std::string name, std::size_t offset, std::size_t width, bool block = false, long long maxBytes = 0) {
  Field f;
  f.name = std::move(name);
  f.type = Type::kText;
  f.offset = offset;
  f.size = width;
  f.block = block;
  f.max = maxBytes;
  return f;
}

Field Bytes(std::string name, std::size_t offset, std::size_t width) {
  Field f;
  f.name = std::move(name);
  f.type = Type::kBytes;
  f.offset = offset;
  f.size = width;
  return f;
}

Field Address(std::string name, std::size_t offset, Type type = Type::kAddress, bool host = false) {
  Field f;
  f.name = std::move(name);
  f.type = type;
  f.offset = offset;
  f.size = 4;
  f.host = host;
  return f;
}

Field Bool(std::string name, std::size_t offset, std::size_t size) {
  Field f = Num(std::move(name), offset, size);
  f.type = Type::kBool;
  return f;
}

Field Lines(std::string name) {
  Field f = U8(std::move(name), 0);
  f.type = Type::kFlags;
  for (int i = 0; i < DSC_DIO_LINES; ++i) f.names.push_back({i, fmt::format("line{}", i)});
  f.writeMask = 0x0F;  // the library writes lines 0 to 3 only
  f.help = "set lines; lines 4 to 7 are read only";
  return f;
}

Key Make(std::string name, std::string area, std::string help, std::vector<Field> fields, std::size_t size) {
  Key k;
  k.name = std::move(name);
  k.area = std::move(area);
  k.help = std::move(help);
  k.fields = std::move(fields);
  k.size = size;
  return k;
}

Key Port(Key k) {
  k.perPort = true;
  return k;
}

Key Status(Key k) {  // read only: a status, not part of export and import
  k.exported = false;
  return k;
}

template <class T>
void Put(std::uint8_t* rec, const T& value) {
  std::memcpy(rec, &value, sizeof value);
}
template <class T>
T Take(const std::uint8_t* rec) {
  T value;
  std::memcpy(&value, rec, sizeof value);
  return value;
}

// A per-port query filling an array of T (room for every port).
template <class T, class Call>
ReadFn PortRead(Call call) {
  return [call](int h, int port, int, std::uint8_t* rec) {
    T entries[DSC_MAX_PORTS] = {};
    int rc = call(h, port, entries);
    if (rc == DSC_OK) Put(rec, entries[0]);
    return rc;
  };
}

// A device query filling one record T.
template <class T, class Call>
ReadFn DeviceRead(Call call) {
  return [call](int h, int, int, std::uint8_t* rec) {
    T value{};
    int rc = call(h, &value);
    if (rc == DSC_OK) Put(rec, value);
    return rc;
  };
}

template <class T, class Call>
WriteFn DeviceWrite(Call call) {
  return [call](int h, int, int, const std::uint8_t* rec) {
    T value = Take<T>(rec);
    return call(h, &value);
  };
}

template <class T, class Call>
WriteFn PortWrite(Call call) {
  return [call](int h, int port, int, const std::uint8_t* rec) {
    T value = Take<T>(rec);
    return call(h, port, &value);
  };
}

// ---- identity and status ----

void Identity(std::vector<Key>& keys) {
  Key name = Make("name", "identity", "the device's name", {Text("name", 0, DSC_TEXT_FIELD)}, DSC_TEXT_FIELD);
  name.read = [](int h, int, int, std::uint8_t* rec) {
    char text[DSC_TEXT_FIELD] = {};
    int rc = dsc_GetName(h, text);
    if (rc == DSC_OK) std::memcpy(rec, text, sizeof text - 1);
    return rc;
  };
  name.write = [](int h, int, int, const std::uint8_t* rec) {
    char text[DSC_TEXT_FIELD + 1] = {};
    std::memcpy(text, rec, DSC_TEXT_FIELD);
    return dsc_SetName(h, text);
  };
  keys.push_back(std::move(name));

  Key watchdog = Make("watchdog", "identity", "the watchdog", {Bool("watchdog", 0, 4)}, 4);
  watchdog.read = DeviceRead<int>([](int h, int* v) { return dsc_GetWatchdog(h, v); });
  watchdog.write = [](int h, int, int, const std::uint8_t* rec) { return dsc_SetWatchdog(h, Take<int>(rec)); };
  keys.push_back(std::move(watchdog));

  struct Switch {
    const char* name;
    const char* help;
    int(DARV_CALL* get)(int, int*);
    int(DARV_CALL* set)(int, int);
  };
  for (const Switch& s :
       {Switch{"debug", "debug setting: read as 16 bits, written as one byte", dsc_GetDebug, dsc_SetDebug},
        Switch{"console", "console setting: read as 16 bits, written as one byte", dsc_GetConsole, dsc_SetConsole}}) {
    Key k = Make(s.name, "identity", s.help, {Max(Num(s.name, 0, 4), 255, "written as one byte")}, 4);
    auto get = s.get;
    auto set = s.set;
    k.read = [get](int h, int, int, std::uint8_t* rec) {
      int v = 0;
      int rc = get(h, &v);
      if (rc == DSC_OK) Put(rec, v);
      return rc;
    };
    k.write = [set](int h, int, int, const std::uint8_t* rec) { return set(h, Take<int>(rec)); };
    keys.push_back(std::move(k));
  }

  Key apStatus = Status(Make("ap.status", "identity", "user application status", {U16("ap.status", 0)}, 4));
  apStatus.read = DeviceRead<int>([](int h, int* v) { return dsc_GetAPStatus(h, v); });
  keys.push_back(std::move(apStatus));

  Key env = Status(Make("environment-mode", "identity", "environment mode", {U16("environment-mode", 0)}, 4));
  env.read = DeviceRead<int>([](int h, int* v) { return dsc_GetEnvironmentMode(h, v); });
  keys.push_back(std::move(env));

  Key ap = Status(
      Make("ap.info", "identity", "user application information",
           {Text("text1", offsetof(ApInfoRecord, text), DSC_TEXT_FIELD), U32("value1", offsetof(ApInfoRecord, dword40)),
            U16("value2", offsetof(ApInfoRecord, word44)), U8("value3", offsetof(ApInfoRecord, byte46)),
            U8("value4", offsetof(ApInfoRecord, byte47)), U8("value5", offsetof(ApInfoRecord, byte48)),
            U8("value6", offsetof(ApInfoRecord, byte49)), U32("value7", offsetof(ApInfoRecord, dword52))},
           sizeof(ApInfoRecord)));
  ap.read = DeviceRead<ApInfoRecord>([](int h, ApInfoRecord* r) { return dsc_GetAPInfo(h, r); });
  keys.push_back(std::move(ap));

  Key kernel = Status(Make("kernel.info", "identity", "kernel information",
                           {U32("value1", 0), U32("value2", 4), U32("value3", 8), U16("value4", 12), U16("value5", 14)},
                           sizeof(KernelInfoRecord)));
  kernel.read = DeviceRead<KernelInfoRecord>([](int h, KernelInfoRecord* r) { return dsc_GetKernelInfo(h, r); });
  keys.push_back(std::move(kernel));

  Key fs = Status(Make("fs.info", "identity", "file system information", {Bytes("fs.info", 0, sizeof(FsInfoRecord))},
                       sizeof(FsInfoRecord)));
  fs.read = DeviceRead<FsInfoRecord>([](int h, FsInfoRecord* r) { return dsc_GetFsInfo(h, r); });
  keys.push_back(std::move(fs));

  Key netstat = Status(Make("netstat", "identity", "the device's network status table",
                            {U32("value1", 0), U32("value2", 4), U16("value3", 8), U16("value4", 10), U8("value5", 12),
                             U8("value6", 13), U8("value7", 14)},
                            4 + DSC_NETSTAT_MAX * sizeof(NetstatEntry)));
  netstat.table = true;
  netstat.stride = sizeof(NetstatEntry);
  netstat.maxEntries = DSC_NETSTAT_MAX;
  netstat.read = [](int h, int, int, std::uint8_t* rec) {
    std::vector<NetstatEntry> e(DSC_NETSTAT_MAX);
    int count = 0;
    int rc = dsc_GetNetstat_ex(h, DSC_NETSTAT_MAX, &count, e.data());
    if (rc != DSC_OK) return rc;
    std::uint32_t n = static_cast<std::uint32_t>(std::clamp(count, 0, DSC_NETSTAT_MAX));
    Put(rec, n);
    std::memcpy(rec + 4, e.data(), n * sizeof(NetstatEntry));
    return rc;
  };
  keys.push_back(std::move(netstat));

  Key password = Make("password", "identity", "the device's password (write only)",
                      {Secret(Text("password", 0, DSC_PORT_NAME_FIELD))}, DSC_PORT_NAME_FIELD);
  password.exported = false;
  password.leftOut = "a secret the device never gives back";
  password.write = [](int h, int, int, const std::uint8_t* rec) {
    char text[DSC_PORT_NAME_FIELD + 1] = {};
    std::memcpy(text, rec, DSC_PORT_NAME_FIELD);
    return dsc_SetPassword(h, text);
  };
  keys.push_back(std::move(password));

  Key key = Make("private-key", "identity", "the device's private key (write only)",
                 {Secret(Text("private-key", 0, DSC_PORT_NAME_FIELD, false, 14))}, DSC_PORT_NAME_FIELD);
  key.exported = false;
  key.leftOut = "a secret the device never gives back";
  key.write = [](int h, int, int, const std::uint8_t* rec) {
    char text[DSC_PORT_NAME_FIELD + 1] = {};
    std::memcpy(text, rec, DSC_PORT_NAME_FIELD);
    return dsc_SetPrivateKey(h, text);
  };
  keys.push_back(std::move(key));

  Key sdk = Make("sdk-dev-flag", "identity", "SDK development flag (write only)", {U8("sdk-dev-flag", 0)}, 1);
  sdk.exported = false;
  sdk.leftOut = "write only: the device never gives it back";
  sdk.write = [](int h, int, int, const std::uint8_t* rec) { return dsc_SetSDKDevFlag(h, rec[0]); };
  keys.push_back(std::move(sdk));

  Field mode = U8("mode", 0);
  mode.type = Type::kEnum;
  mode.names = {{0, "save-and-restart"}, {2, "restart"}};
  mode.max = 2;
  Key restart =
      Make("restart", "identity", "restarts the device, saving its configuration first or not (write only)", {mode}, 1);
  restart.exported = false;
  restart.write = [](int h, int, int, const std::uint8_t* rec) {
    if (rec[0] == 0) return dsc_SaveAndRestart(h);
    if (rec[0] == 2) return dsc_Restart(h);
    return DSC_EINVAL;
  };
  keys.push_back(std::move(restart));
}

// ---- time ----

void Time(std::vector<Key>& keys) {
  Field clock;
  clock.name = "time";
  clock.type = Type::kDateTime;
  clock.size = sizeof(TimeRecord);
  clock.help = "YYYY-MM-DD HH:MM:SS, or now (the host's clock, UTC)";
  Key time = Make("time", "time", "the device's clock", {clock}, sizeof(TimeRecord));
  time.exported = false;
  time.leftOut = "the clock moves: set it with time=now";
  time.read = DeviceRead<TimeRecord>([](int h, TimeRecord* r) { return dsc_GetTime(h, r); });
  time.write = DeviceWrite<TimeRecord>([](int h, TimeRecord* r) { return dsc_SetTime(h, r); });
  keys.push_back(std::move(time));

  Key server = Make("time-server", "time", "name or address of the time server",
                    {Text("time-server", 0, DSC_TEXT_FIELD)}, DSC_TEXT_FIELD);
  server.read = [](int h, int, int, std::uint8_t* rec) {
    char text[DSC_TEXT_FIELD] = {};
    int rc = dsc_GetTimeServer(h, text);
    if (rc == DSC_OK) std::memcpy(rec, text, sizeof text - 1);
    return rc;
  };
  server.write = [](int h, int, int, const std::uint8_t* rec) {
    char text[DSC_TEXT_FIELD + 1] = {};
    std::memcpy(text, rec, DSC_TEXT_FIELD);
    return dsc_SetTimeServer(h, text);
  };
  keys.push_back(std::move(server));

  // Record: index at 0, offset at 4, and at 8 whether the offset was given
  // (else the library sets the offset of the index from its zone table).
  Field index = Num("index", 0, 4, true);
  index.min = 0;
  index.max = DSC_TIME_ZONES - 1;
  index.help = "the device's zone number";
  Field offset = Num("offset", 4, 4, true);
  offset.type = Type::kDuration;
  offset.unit = "s";
  offset.utcOffset = true;
  offset.min = -86400;
  offset.max = 86400;
  offset.help = "seconds east of UTC; follows the index when only the index is given";
  Key zone = Make("time-zone", "time", "time zone: the device's zone number and its UTC offset", {index, offset}, 9);
  zone.read = [](int h, int, int, std::uint8_t* rec) {
    int off = 0, idx = 0;
    int rc = dsc_GetTimeZone(h, &off, &idx);
    if (rc == DSC_OK) {
      Put(rec, idx);
      Put(rec + 4, off);
      rec[8] = 0;
    }
    return rc;
  };
  zone.complete = [](std::uint8_t* rec, const std::vector<std::string>& given) {
    rec[8] = std::find(given.begin(), given.end(), "offset") != given.end() ? 1 : 0;
  };
  zone.write = [](int h, int, int, const std::uint8_t* rec) {
    int idx = Take<int>(rec);
    return rec[8] ? dsc_SetTimeZone(h, Take<int>(rec + 4), idx) : dsc_Set_TimeZone_Index(h, idx);
  };
  keys.push_back(std::move(zone));

  Field only = offset;
  only.name = "time-zone.offset";
  only.offset = 0;
  Key zoneOffset = Status(Make("time-zone.offset", "time", "UTC offset of the time zone", {only}, 4));
  zoneOffset.read = [](int h, int, int, std::uint8_t* rec) {
    int off = 0, idx = 0;
    int rc = dsc_GetTimeZone(h, &off, &idx);
    if (rc == DSC_OK) Put(rec, off);
    return rc;
  };
  keys.push_back(std::move(zoneOffset));
}

// ---- network ----

Key Selected(Key k, int defaultSelector = 0) {
  k.selector = true;
  k.defaultSelector = defaultSelector;
  return k;
}

void Network(std::vector<Key>& keys) {
  using GetAddress = int(DARV_CALL*)(int, int, std::uint32_t*);
  using SetAddress = int(DARV_CALL*)(int, int, std::uint32_t);
  struct One {
    const char* name;
    const char* help;
    Type type;
    bool host;
    GetAddress get;
    SetAddress set;
  };
  for (const One& o : {One{"ip", "the device's IPv4 address", Type::kAddress, true, dsc_GetIP, dsc_SetIP},
                       One{"netmask", "netmask", Type::kNetmask, false, dsc_GetNetmask, dsc_SetNetmask},
                       One{"gateway", "default gateway", Type::kAddress, false, dsc_GetGateway, dsc_SetGateway}}) {
    Key k = Selected(Make(o.name, "network", o.help, {Address(o.name, 0, o.type, o.host)}, 4));
    auto get = o.get;
    auto set = o.set;
    k.read = [get](int h, int, int sel, std::uint8_t* rec) {
      std::uint32_t a = 0;
      int rc = get(h, sel, &a);
      if (rc == DSC_OK) Put(rec, a);
      return rc;
    };
    k.write = [set](int h, int, int sel, const std::uint8_t* rec) { return set(h, sel, Take<std::uint32_t>(rec)); };
    k.ownAddress = std::string(o.name) == "ip";
    keys.push_back(std::move(k));
  }

  Key config = Selected(
      Make("ip-config", "network", "IP configuration value: read and written as one byte", {U8("ip-config", 0)}, 1));
  config.read = [](int h, int, int sel, std::uint8_t* rec) {
    int v = 0;
    int rc = dsc_GetIPConfig(h, sel, &v);
    if (rc == DSC_OK) rec[0] = static_cast<std::uint8_t>(v);
    return rc;
  };
  config.write = [](int h, int, int sel, const std::uint8_t* rec) { return dsc_SetIPConfig(h, sel, rec[0]); };
  keys.push_back(std::move(config));

  Key location = Selected(Make("ip-location", "network", "where the device reports its address",
                               {Text("text1", 0, DSC_TEXT_FIELD), U16("value1", offsetof(IpLocationRecord, value1)),
                                U16("value2", offsetof(IpLocationRecord, value2))},
                               sizeof(IpLocationRecord)));
  location.read = [](int h, int, int sel, std::uint8_t* rec) {
    IpLocationRecord r{};
    int rc = dsc_GetIPLocation(h, sel, &r);
    if (rc == DSC_OK) Put(rec, r);
    return rc;
  };
  location.write = [](int h, int, int sel, const std::uint8_t* rec) {
    IpLocationRecord r = Take<IpLocationRecord>(rec);
    return dsc_SetIPLocation(h, sel, &r);
  };
  keys.push_back(std::move(location));

  Key dns = Selected(Make("dns", "network", "the two name servers", {Address("dns1", 0), Address("dns2", 4)}, 8), 1);
  dns.read = [](int h, int, int sel, std::uint8_t* rec) {
    std::uint32_t a = 0, b = 0;
    int rc = dsc_GetDNS(h, sel, &a, &b);
    if (rc == DSC_OK) {
      Put(rec, a);
      Put(rec + 4, b);
    }
    return rc;
  };
  dns.write = [](int h, int, int sel, const std::uint8_t* rec) {
    return dsc_SetDNS(h, sel, Take<std::uint32_t>(rec), Take<std::uint32_t>(rec + 4));
  };
  dns.minWriteSelector = 1;  // the device refuses set 0
  keys.push_back(std::move(dns));

  Key snmp =
      Make("snmp", "network", "SNMP settings; the texts are 40-byte blocks",
           {U8("value1", offsetof(SnmpRecord, value)), Text("text1", offsetof(SnmpRecord, text1), DSC_TEXT_FIELD, true),
            Text("text2", offsetof(SnmpRecord, text2), DSC_TEXT_FIELD, true),
            Text("text3", offsetof(SnmpRecord, text3), DSC_TEXT_FIELD, true),
            Text("text4", offsetof(SnmpRecord, text4), DSC_TEXT_FIELD, true)},
           sizeof(SnmpRecord));
  snmp.read = DeviceRead<SnmpRecord>([](int h, SnmpRecord* r) { return dsc_GetSNMP(h, r); });
  snmp.write = DeviceWrite<SnmpRecord>([](int h, SnmpRecord* r) { return dsc_SetSNMP(h, r); });
  keys.push_back(std::move(snmp));

  Key phy = Status(Make("phy.status", "network", "Ethernet physical layer status",
                        {U8("value1", 0), U8("value2", 1), U16("value3", 2), U8("value4", 4), U8("value5", 5),
                         U8("value6", 6), U8("value7", 7)},
                        sizeof(PhyStatusRecord)));
  phy.read = DeviceRead<PhyStatusRecord>([](int h, PhyStatusRecord* r) { return dsc_GetPHYStatus(h, 0, r); });
  keys.push_back(std::move(phy));

  Key mode = Make("phy.mode", "network", "Ethernet physical layer mode (write only)",
                  {U8("value1", 0), U8("value2", 1)}, sizeof(PhyModeRecord));
  mode.exported = false;
  mode.leftOut = "write only: the device never gives it back";
  mode.write = DeviceWrite<PhyModeRecord>([](int h, PhyModeRecord* r) { return dsc_SetPhyMode(h, r); });
  keys.push_back(std::move(mode));

  Key ifs = Status(Make("interfaces", "network", "the device's interface table",
                        {U16("value1", 0), U16("value2", 2), U32("value3", 4), U32("value4", 8), U32("value5", 12)},
                        4 + DSC_IFCONFIG_ENTRIES * sizeof(IfConfigEntry)));
  ifs.table = true;
  ifs.stride = sizeof(IfConfigEntry);
  ifs.maxEntries = DSC_IFCONFIG_ENTRIES;
  ifs.read = [](int h, int, int, std::uint8_t* rec) {
    IfConfigEntry e[DSC_IFCONFIG_ENTRIES] = {};
    int count = 0;
    int rc = dsc_GetIfConfig(h, DSC_IFCONFIG_ENTRIES, &count, e);
    if (rc != DSC_OK) return rc;
    std::uint32_t n = static_cast<std::uint32_t>(std::clamp(count, 0, DSC_IFCONFIG_ENTRIES));
    Put(rec, n);
    std::memcpy(rec + 4, e, n * sizeof(IfConfigEntry));
    return rc;
  };
  keys.push_back(std::move(ifs));
}

// ---- alerts ----

void Alerts(std::vector<Key>& keys) {
  Key alert = Make("alert", "alerts", "device alert settings", {U16("value1", 0), U16("value2", 2), U16("value3", 4)},
                   sizeof(AlertRecord));
  alert.read = DeviceRead<AlertRecord>([](int h, AlertRecord* r) { return dsc_GetAlert(h, r); });
  alert.write = DeviceWrite<AlertRecord>([](int h, AlertRecord* r) { return dsc_SetAlert(h, r); });
  keys.push_back(std::move(alert));

  std::vector<Field> mailFields{Text("text1", 0, DSC_TEXT_FIELD, true),
                                U32("value1", offsetof(MailAlertRecord, value))};
  for (int i = 0; i < 5; ++i) {
    mailFields.push_back(Text(fmt::format("text{}", i + 2),
                              offsetof(MailAlertRecord, texts) + static_cast<std::size_t>(i) * DSC_MAIL_TEXT_FIELD,
                              DSC_MAIL_TEXT_FIELD, true));
  }
  Key mail = Make("mail.alert", "alerts", "mail alert settings; the texts are blocks of 40 and 64 bytes", mailFields,
                  sizeof(MailAlertRecord));
  mail.read = DeviceRead<MailAlertRecord>([](int h, MailAlertRecord* r) { return dsc_GetMailAlert(h, r); });
  mail.write = DeviceWrite<MailAlertRecord>([](int h, MailAlertRecord* r) { return dsc_SetMailAlert(h, r); });
  keys.push_back(std::move(mail));

  // Record: the flag at 0, the 16 entries from 4.
  std::vector<Field> filterFields{U8("flag", 0)};
  for (int i = 0; i < DSC_IPFILTER_ENTRIES; ++i) {
    filterFields.push_back(Bytes(fmt::format("entry{}", i + 1), 4 + static_cast<std::size_t>(i) * sizeof(IpFilterEntry),
                                 sizeof(IpFilterEntry)));
  }
  Key filter = Make("ip-filter", "alerts", "IP filter: the filter flag and 16 entries of 12 device-defined bytes",
                    filterFields, 4 + DSC_IPFILTER_ENTRIES * sizeof(IpFilterEntry));
  filter.read = [](int h, int, int, std::uint8_t* rec) {
    IpFilterEntry e[DSC_IPFILTER_ENTRIES] = {};
    int flag = 0;
    int rc = dsc_GetIPFilter(h, 0, &flag, e);
    if (rc == DSC_OK) {
      rec[0] = static_cast<std::uint8_t>(flag);
      std::memcpy(rec + 4, e, sizeof e);
    }
    return rc;
  };
  filter.write = [](int h, int, int, const std::uint8_t* rec) {
    IpFilterEntry e[DSC_IPFILTER_ENTRIES];
    std::memcpy(e, rec + 4, sizeof e);
    return dsc_SetIPFilter(h, rec[0], e);
  };
  keys.push_back(std::move(filter));

  Key port =
      Port(Make("port.alert", "alerts", "alert setting of the port; value4 is read only",
                {U8("value1", 0), U8("value2", 1), U8("value3", 2), RO(U8("value4", 3))}, sizeof(PortAlertEntry)));
  port.read = PortRead<PortAlertEntry>([](int h, int p, PortAlertEntry* e) { return dsc_GetPortAlert(h, p, e); });
  port.write = PortWrite<PortAlertEntry>([](int h, int p, PortAlertEntry* e) { return dsc_SetPortAlert(h, p, e); });
  keys.push_back(std::move(port));

  Key account = Make("mail.account", "alerts", "the mail account: user name and password (read over the login)",
                     {Text("user", 0, DSC_MAIL_ACCOUNT_FIELD),
                      Secret(Text("password", DSC_MAIL_ACCOUNT_FIELD, DSC_MAIL_ACCOUNT_FIELD))},
                     2 * DSC_MAIL_ACCOUNT_FIELD);
  account.exported = false;
  account.leftOut = "holds a secret (the account's password) and is read over the login";
  account.loginToRead = true;
  account.read = [](int h, int, int, std::uint8_t* rec) {
    char user[DSC_MAIL_ACCOUNT_FIELD] = {}, pass[DSC_MAIL_ACCOUNT_FIELD] = {};
    int rc = dsc_RetriveMailAcount(h, user, pass);
    if (rc == DSC_OK) {
      user[DSC_MAIL_ACCOUNT_FIELD - 1] = pass[DSC_MAIL_ACCOUNT_FIELD - 1] = '\0';
      std::memcpy(rec, user, sizeof user);
      std::memcpy(rec + DSC_MAIL_ACCOUNT_FIELD, pass, sizeof pass);
    }
    return rc;
  };
  account.write = [](int h, int, int, const std::uint8_t* rec) {
    char user[DSC_MAIL_ACCOUNT_FIELD + 1] = {}, pass[DSC_MAIL_ACCOUNT_FIELD + 1] = {};
    std::memcpy(user, rec, DSC_MAIL_ACCOUNT_FIELD);
    std::memcpy(pass, rec + DSC_MAIL_ACCOUNT_FIELD, DSC_MAIL_ACCOUNT_FIELD);
    return dsc_SetMailAcount(h, user, pass);
  };
  keys.push_back(std::move(account));
}

// ---- serial ports ----

void Serial(std::vector<Key>& keys) {
  Key name = Port(Make("serial.name", "serial", "name of the port", {Text("serial.name", 0, DSC_PORT_NAME_FIELD)},
                       DSC_PORT_NAME_FIELD));
  name.read = PortRead<SerialPortNameEntry>(
      [](int h, int p, SerialPortNameEntry* e) { return dsc_GetSerialPortName(h, p, e); });
  name.write = [](int h, int p, int, const std::uint8_t* rec) {
    char text[DSC_PORT_NAME_FIELD + 1] = {};
    std::memcpy(text, rec, DSC_PORT_NAME_FIELD);
    return dsc_SetSerialPortName(h, p, text);
  };
  keys.push_back(std::move(name));

  using GetByte = int(DARV_CALL*)(int, int, int, std::uint8_t*);
  using SetByte = int(DARV_CALL*)(int, int, int);
  struct Byte {
    const char* name;
    const char* help;
    GetByte get;
    SetByte set;
  };
  for (const Byte& b :
       {Byte{"serial.fifo", "FIFO setting of the port", dsc_GetSerialFIFO, dsc_SetSerialFIFO},
        Byte{"serial.interface", "serial interface of the port", dsc_GetSerialInterface, dsc_SetSerialInterface}}) {
    Key k = Port(Make(b.name, "serial", b.help, {U8(b.name, 0)}, 1));
    auto get = b.get;
    auto set = b.set;
    k.read = [get](int h, int p, int, std::uint8_t* rec) {
      std::uint8_t v[DSC_MAX_PORTS] = {};
      int rc = get(h, p, 0, v);
      if (rc == DSC_OK) rec[0] = v[0];
      return rc;
    };
    k.write = [set](int h, int p, int, const std::uint8_t* rec) { return set(h, p, rec[0]); };
    keys.push_back(std::move(k));
  }

  // The query reports a 32-bit value and two bytes; the command carries
  // three bytes, the first standing for the 32-bit value.
  Key ioctl =
      Port(Make("serial.ioctl", "serial", "serial I/O control: value1 is written as one byte",
                {Max(U32("value1", 0), 255, "read as 32 bits, written as one byte"), U8("value2", 4), U8("value3", 5)},
                sizeof(SerialIOCtlEntry)));
  ioctl.read =
      PortRead<SerialIOCtlEntry>([](int h, int p, SerialIOCtlEntry* e) { return dsc_GetSerialIOCtl(h, p, 0, e); });
  ioctl.write = [](int h, int p, int, const std::uint8_t* rec) {
    SerialIOCtlEntry e = Take<SerialIOCtlEntry>(rec);
    return dsc_SetSerialIOCtl(h, p, static_cast<int>(e.value), e.first, e.second);
  };
  keys.push_back(std::move(ioctl));

  Key line = Status(
      Port(Make("serial.line-status", "serial", "line status bits of the port", {U8("serial.line-status", 0)}, 1)));
  line.read = PortRead<std::uint8_t>([](int h, int p, std::uint8_t* v) { return dsc_GetSerialLineStatus(h, p, v); });
  keys.push_back(std::move(line));

  Key count = Status(Port(Make("serial.data-count", "serial", "the port's four data counters",
                               {U32("value1", 0), U32("value2", 4), U32("value3", 8), U32("value4", 12)},
                               sizeof(SerialDataCountEntry))));
  count.read = PortRead<SerialDataCountEntry>(
      [](int h, int p, SerialDataCountEntry* e) { return dsc_GetSerialDataCount(h, p, e); });
  keys.push_back(std::move(count));
}

// ---- operating modes ----

void OpModes(std::vector<Key>& keys) {
  Key mode = Port(
      Make("port.op-mode", "mode", "operating mode of the port, the device's mode byte", {U8("port.op-mode", 0)}, 1));
  mode.read = [](int h, int p, int, std::uint8_t* rec) {
    std::int32_t v[DSC_MAX_PORTS] = {};
    int rc = dsc_GetOpMode(h, p, v);
    if (rc == DSC_OK) rec[0] = static_cast<std::uint8_t>(v[0]);  // the library sign-extends the byte
    return rc;
  };
  mode.write = [](int h, int p, int, const std::uint8_t* rec) { return dsc_SetOPMode(h, p, rec[0]); };
  keys.push_back(std::move(mode));

  Key packing =
      Port(Make("port.packing", "mode", "data packing",
                {U8("value1", 0), U8("value2", 1), U8("value3", 2), U32("value4", 4)}, sizeof(DataPackingEntry)));
  packing.read =
      PortRead<DataPackingEntry>([](int h, int p, DataPackingEntry* e) { return dsc_GetDataPacking(h, p, e); });
  packing.write =
      PortWrite<DataPackingEntry>([](int h, int p, DataPackingEntry* e) { return dsc_SetDataPacking(h, p, e); });
  keys.push_back(std::move(packing));

  using Get16 = int(DARV_CALL*)(int, int, std::uint16_t*);
  using Set16 = int(DARV_CALL*)(int, int, int);
  struct Word {
    const char* name;
    const char* help;
    Get16 get;
    Set16 set;
  };
  for (const Word& w : {Word{"port.inactivity", "inactivity time of the port, in the device's unit",
                             dsc_GetInactivityTime, dsc_SetInactivityTime},
                        Word{"port.tcp-alive", "TCP alive time of the port, in the device's unit", dsc_GetTCPAliveTime,
                             dsc_SetTCPAlive}}) {
    Key k = Port(Make(w.name, "mode", w.help, {U16(w.name, 0)}, 2));
    auto get = w.get;
    auto set = w.set;
    k.read = PortRead<std::uint16_t>([get](int h, int p, std::uint16_t* v) { return get(h, p, v); });
    k.write = [set](int h, int p, int, const std::uint8_t* rec) { return set(h, p, Take<std::uint16_t>(rec)); };
    keys.push_back(std::move(k));
  }

  Key driver = Port(Make("port.driver-mode", "mode", "driver mode of the port", {U8("port.driver-mode", 0)}, 1));
  driver.read = PortRead<std::uint8_t>([](int h, int p, std::uint8_t* v) { return dsc_GetDriverMode(h, p, v); });
  driver.write = [](int h, int p, int, const std::uint8_t* rec) { return dsc_SetDriverMode(h, p, rec); };
  keys.push_back(std::move(driver));

  Key server = Port(Make("port.tcp-server", "mode", "TCP server mode",
                         {U16("value1", 0), U16("value2", 2), U8("value3", 4)}, sizeof(TCPServerModeEntry)));
  server.read =
      PortRead<TCPServerModeEntry>([](int h, int p, TCPServerModeEntry* e) { return dsc_GetTCPServerMode(h, p, e); });
  server.write =
      PortWrite<TCPServerModeEntry>([](int h, int p, TCPServerModeEntry* e) { return dsc_SetTCPSvrMode(h, p, e); });
  keys.push_back(std::move(server));

  std::vector<Field> clientFields;
  for (int i = 0; i < 4; ++i) {
    clientFields.push_back(
        Text(fmt::format("text{}", i + 1), static_cast<std::size_t>(i) * DSC_TEXT_FIELD, DSC_TEXT_FIELD));
  }
  for (int i = 0; i < 4; ++i) {
    clientFields.push_back(
        U16(fmt::format("value{}", i + 1), offsetof(TCPClientModeRecord, value1) + 2 * static_cast<std::size_t>(i)));
  }
  clientFields.push_back(U8("value5", offsetof(TCPClientModeRecord, byte)));
  Key client = Port(Make("port.tcp-client", "mode", "TCP client mode", clientFields, sizeof(TCPClientModeRecord)));
  client.read = [](int h, int p, int, std::uint8_t* rec) {
    TCPClientModeRecord r{};
    int rc = dsc_GetTCPClientMode(h, p, &r);
    if (rc == DSC_OK) Put(rec, r);
    return rc;
  };
  client.write =
      PortWrite<TCPClientModeRecord>([](int h, int p, TCPClientModeRecord* r) { return dsc_SetTCPCliMode(h, p, r); });
  keys.push_back(std::move(client));

  Key udp = Port(Make("port.udp", "mode", "UDP mode: a 48-byte device-defined block and a 16-bit value",
                      {Bytes("value1", offsetof(UDPModeEntry, block), sizeof(UDPModeEntry{}.block)),
                       U16("value2", offsetof(UDPModeEntry, value))},
                      sizeof(UDPModeEntry)));
  udp.read = PortRead<UDPModeEntry>([](int h, int p, UDPModeEntry* e) { return dsc_GetUDPMode(h, p, e); });
  udp.write = PortWrite<UDPModeEntry>([](int h, int p, UDPModeEntry* e) { return dsc_SetUDPMode(h, p, e); });
  keys.push_back(std::move(udp));
}

// ---- digital I/O ----

using GetLines = int(DARV_CALL*)(int, int, int, int*);
using SetLines = int(DARV_CALL*)(int, int, int, const int*);

Key LineKey(const char* name, const char* help, GetLines get, SetLines set) {
  Key k = Make(name, "dio", help, {Lines(name)}, 1);
  k.read = [get](int h, int, int, std::uint8_t* rec) {
    int lines = DSC_DIO_LINES;
    int rc = dsc_GetMaxDIO(h, &lines);
    if (rc != DSC_OK) return rc;
    lines = std::clamp(lines, 0, DSC_DIO_LINES);
    int values[DSC_DIO_LINES] = {};
    rc = get(h, 0, lines, values);
    if (rc != DSC_OK) return rc;
    std::uint8_t bits = 0;
    for (int i = 0; i < lines; ++i) bits |= values[i] != 0 ? static_cast<std::uint8_t>(1u << i) : 0;
    rec[0] = bits;
    return rc;
  };
  // The library writes at most lines 0 to 3 (first line + count <= 4).
  k.write = [set](int h, int, int, const std::uint8_t* rec) {
    int values[4];
    for (int i = 0; i < 4; ++i) values[i] = (rec[0] >> i) & 1;
    return set(h, 0, 4, values);
  };
  return k;
}

void Dio(std::vector<Key>& keys) {
  keys.push_back(
      LineKey("dio.mode", "mode of the DIO lines: the lines whose bit is set", dsc_GetDIOMode, dsc_SetDIOMode));
  Key state = LineKey("dio.state", "state of the DIO lines: the lines that are set", dsc_GetDIOState, dsc_SetDIOState);
  state.exported = false;
  state.leftOut = "the lines' levels, not a setting";
  keys.push_back(std::move(state));

  Key port = Make("dio.port", "dio", "the 32-bit DIO port value", {U32("dio.port", 0)}, 4);
  port.exported = false;
  port.leftOut = "the port's present value, not a setting";
  port.read = DeviceRead<std::uint32_t>([](int h, std::uint32_t* v) { return dsc_GetDIOPort(h, v); });
  port.write = DeviceWrite<std::uint32_t>([](int h, std::uint32_t* v) { return dsc_SetDIOPort(h, v); });
  keys.push_back(std::move(port));
}

// ---- dial-up ----

void Dialup(std::vector<Key>& keys) {
  Key cmd = Make("cmd-state", "dial-up", "command state", {U32("value1", 0), U32("value2", 4)}, sizeof(CmdStateRecord));
  cmd.read = DeviceRead<CmdStateRecord>([](int h, CmdStateRecord* r) { return dsc_GetCmdState(h, r); });
  cmd.write = DeviceWrite<CmdStateRecord>([](int h, CmdStateRecord* r) { return dsc_SetCmdState(h, r); });
  keys.push_back(std::move(cmd));

  Key modem = Make("modem", "dial-up", "modem setting", {U8("modem", 0)}, 1);
  modem.read = DeviceRead<std::uint8_t>([](int h, std::uint8_t* v) { return dsc_GetModemSetting(h, v); });
  modem.write = [](int h, int, int, const std::uint8_t* rec) { return dsc_SetModemSetting(h, rec[0]); };
  keys.push_back(std::move(modem));

  Key status = Status(Port(Make("ppp.status", "dial-up", "PPP status of the port, 12 device-defined bytes",
                                {Bytes("ppp.status", 0, sizeof(PPPStatusEntry))}, sizeof(PPPStatusEntry))));
  status.read = PortRead<PPPStatusEntry>([](int h, int p, PPPStatusEntry* e) { return dsc_GetPPPStatus(h, p, e); });
  keys.push_back(std::move(status));

  Key stats = Status(Port(Make("ppp.statistics", "dial-up", "PPP statistics of the port, 16 device-defined bytes",
                               {Bytes("ppp.statistics", 0, sizeof(PPPStatisticEntry))}, sizeof(PPPStatisticEntry))));
  stats.read =
      PortRead<PPPStatisticEntry>([](int h, int p, PPPStatisticEntry* e) { return dsc_GetPPPStatistic(h, p, e); });
  keys.push_back(std::move(stats));

  Key routing =
      Status(Make("routing", "dial-up", "the device's routing table, 20 device-defined bytes an entry",
                  {Bytes("value1", 0, sizeof(RoutingEntry))}, 4 + DSC_ROUTING_ENTRIES * sizeof(RoutingEntry)));
  routing.table = true;
  routing.stride = sizeof(RoutingEntry);
  routing.maxEntries = DSC_ROUTING_ENTRIES;
  routing.read = [](int h, int, int, std::uint8_t* rec) {
    RoutingEntry e[DSC_ROUTING_ENTRIES] = {};
    int count = 0;
    int rc = dsc_GetRouting(h, &count, e);
    if (rc != DSC_OK) return rc;
    std::uint32_t n = static_cast<std::uint32_t>(std::clamp(count, 0, DSC_ROUTING_ENTRIES));
    Put(rec, n);
    std::memcpy(rec + 4, e, n * sizeof(RoutingEntry));
    return rc;
  };
  keys.push_back(std::move(routing));

  Key ppp = Port(Make(
      "ppp.config", "dial-up", "PPP configuration of the port (read over the login; holds a secret)",
      {U8("value1", 0), U8("value2", 1), U8("value3", 2), U8("value4", 3),
       Bytes("value5", offsetof(PPPConfigRecord, field), sizeof(PPPConfigRecord{}.field)),
       Secret(Text("secret", offsetof(PPPConfigRecord, secret), DSC_PPP_SECRET_FIELD)),
       U32("value6", offsetof(PPPConfigRecord, value)), U32("value7", offsetof(PPPConfigRecord, value) + 4),
       U32("value8", offsetof(PPPConfigRecord, value) + 8), U32("value9", offsetof(PPPConfigRecord, value) + 12),
       U8("value10", offsetof(PPPConfigRecord, byteValue)), U8("value11", offsetof(PPPConfigRecord, byteValue) + 1),
       Bytes("value12", offsetof(PPPConfigRecord, block1), sizeof(PPPConfigRecord{}.block1)),
       Bytes("value13", offsetof(PPPConfigRecord, block2), sizeof(PPPConfigRecord{}.block2))},
      sizeof(PPPConfigRecord)));
  ppp.exported = false;
  ppp.leftOut = "holds a secret (the PPP secret) and is read over the login";
  ppp.loginToRead = true;
  ppp.read = [](int h, int p, int, std::uint8_t* rec) {
    PPPConfigRecord r{};
    int rc = dsc_GetPPPConfig(h, p, &r);
    if (rc == DSC_OK) Put(rec, r);
    return rc;
  };
  ppp.write = PortWrite<PPPConfigRecord>([](int h, int p, PPPConfigRecord* r) { return dsc_SetPPPConfig(h, p, r); });
  keys.push_back(std::move(ppp));
}

std::vector<Key> MakeKeys() {
  std::vector<Key> keys;
  Identity(keys);
  Time(keys);
  Network(keys);
  Alerts(keys);
  Serial(keys);
  OpModes(keys);
  Dio(keys);
  Dialup(keys);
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

std::vector<const Key*> MatchKeys(std::string_view pattern) {
  std::vector<const Key*> out;
  if (pattern.size() > 2 && pattern.ends_with(".*")) {
    std::string_view stem = pattern.substr(0, pattern.size() - 2);
    for (const Key& k : Keys()) {
      bool prefix =
          k.name.size() > stem.size() && k.name.compare(0, stem.size(), stem) == 0 && k.name[stem.size()] == '.';
      if (k.area == stem || prefix) out.push_back(&k);
    }
    return out;
  }
  if (const Key* k = FindKey(pattern)) out.push_back(k);
  return out;
}

}  // namespace darv::model
