// Reading and writing keys on a device, and settings documents.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "darv.h"
#include "model.h"

namespace darv::model {
namespace {

// Any negative selector becomes the key's own default, while 0 and above pass through unchanged,
// so settings set 0 can still be named.
int EffectiveSelector(const Key& k, int selector) { return selector < 0 ? k.defaultSelector : selector; }

// The buffer is sized and zeroed before the call, so nothing from an earlier key or port remains
// when the caller reuses one Record. The bytes mean something only when DSC_OK comes back.
int ReadRecord(const Key& k, int handle, int port, int selector, Record* rec) {
  rec->assign(k.size, 0);
  return k.read(handle, port, EffectiveSelector(k, selector), rec->data());
}

// Failures after which nothing more is to be read from the device.
bool Fatal(int code) {
  // DSC_OK is not in the list, so callers may test Fatal without testing for success first. A
  // failure not listed counts as a refusal by one key or port, and reading goes on.
  return code == DSC_ETIMEOUT || code == DSC_ENET || code == DSC_EABORT || code == DSC_ENOLOGIN || code == DSC_EINVAL;
}

std::vector<std::string> WritableFields(const Key& k) {
  std::vector<std::string> out;
  for (const Field& f : k.fields) {
    if (!f.readOnly) out.push_back(f.name);
  }
  return out;
}

// A value read from a document: read-only fields dropped (they describe the
// device the document came from), the rest checked.
Json WantedValue(const Key& k, Json value) {
  // The value is taken by copy, so erasing fields here leaves the parsed document as it was. A
  // scalar key's value is not an object of its fields and passes on whole.
  if (!k.scalar() && value.is_object()) {
    for (const Field& f : k.fields) {
      if (f.readOnly) value.erase(f.name);
    }
  }
  // The loose check lets through a number outside the field's min and max if its bytes can hold
  // it, and a host address that CheckHostAddress would refuse.
  return Check(k, value, false);
}

}  // namespace

const char* ResultName(int code) {
// Each code list expands this macro once per code, and #name turns the identifier itself into the
// returned string. Both lists land in one switch, so a code value present in both stops the build
// as a duplicate case.
#define DARV_MODEL_NAME_CASE(value, name, text) \
  case name:                                    \
    return #name;
  switch (code) {
    DARV_RESULT_CODES(DARV_MODEL_NAME_CASE)
    DARV_MODEL_RESULT_CODES(DARV_MODEL_NAME_CASE)
    default:
      return "unknown";
  }
#undef DARV_MODEL_NAME_CASE
}

const char* ResultText(int code) {
// This walks the same two lists as ResultName but takes the third argument, so a code added to a
// list gains its name and its text together.
#define DARV_MODEL_TEXT_CASE(value, name, text) \
  case name:                                    \
    return text;
  switch (code) {
    DARV_RESULT_CODES(DARV_MODEL_TEXT_CASE)
    DARV_MODEL_RESULT_CODES(DARV_MODEL_TEXT_CASE)
    default:
      return "unknown result code";
  }
#undef DARV_MODEL_TEXT_CASE
}

// Throws before anything is sent to the device. Port 0 of a port key passes here: Read takes it as
// every port, and CheckWriteArguments refuses it afterwards.
void CheckArguments(const Key& k, int port, int selector) {
  if ((port < 0 && port != kEveryPort) || port > DSC_MAX_PORTS) {
    throw Error(DARV_MODEL_EPORT, fmt::format("port {} is outside 0 to {}", port, DSC_MAX_PORTS), "", k.name);
  }
  if (!k.perPort && port != 0) {
    throw Error(DARV_MODEL_EPORT, fmt::format("{} is a device setting and takes no port", k.name), "", k.name);
  }
  if (selector != DARV_MODEL_DEFAULT_SELECTOR) {
    if (!k.selector) {
      throw Error(DARV_MODEL_EPORT, fmt::format("{} takes no settings set", k.name), "", k.name);
    }
    // 255 stands apart from the run of 0 to 64, so 64 and 255 pass while 65 and 254 are refused.
    if (!((selector >= 0 && selector <= 64) || selector == 255)) {
      throw Error(DARV_MODEL_EPORT, fmt::format("settings set {} is outside 0 to 64 and 255", selector), "", k.name);
    }
  }
}

namespace {

// The port count from the names' port table (PortCount), or when the
// library refuses that table, from the ports that answer on their own
// (`table` false). `names` receives the first *count ports' names.
int CountPorts(int handle, int* count, SerialPortNameEntry names[DSC_MAX_PORTS], bool* table) {
  // Port 0 fills one entry per port the device reports and leaves the rest
  // as they were; a filled name entry always ends in a zero byte.
  std::memset(names, 0xFF, DSC_MAX_PORTS * sizeof names[0]);
  *table = false;
  int rc = dsc_GetSerialPortName(handle, 0, names);
  if (rc == DSC_OK) {
    // The count stops at the first entry whose last byte is not zero. With three ports filled in,
    // entries 0 to 2 end in zero, entry 3 still ends in 0xFF from the memset, and n is 3.
    int n = 0;
    while (n < DSC_MAX_PORTS && names[n].name[DSC_PORT_NAME_FIELD - 1] == '\0') ++n;
    *count = n;
    *table = true;
    return rc;
  }
  if (Fatal(rc)) return rc;
  // The port table refused (shorter than its count): the ports that answer
  // on their own, from port 1 up to the first that does not.
  int n = 0;
  SerialPortNameEntry one[DSC_MAX_PORTS];
  while (n < DSC_MAX_PORTS) {
    int got = dsc_GetSerialPortName(handle, n + 1, one);
    if (got != DSC_OK) {
      // A fatal failure partway leaves *count unset although some ports answered, so a short count
      // is not mistaken for the whole device.
      if (Fatal(got)) return got;
      break;
    }
    // The reply for a single port is taken from entry 0, whatever port was asked for. Storing port
    // 1 at index 0 and so on gives the layout the port table would have given.
    names[n++] = one[0];
  }
  // When no port answered, the caller gets the table's own refusal, not the code of the failed
  // port 1.
  if (n == 0) return rc;
  *count = n;
  return DSC_OK;
}

}  // namespace

// *count is written only on DSC_OK, so a caller that goes on after a failure must set it
// beforehand, as Export does.
int PortCount(int handle, int* count) {
  SerialPortNameEntry names[DSC_MAX_PORTS];
  bool table = false;
  return CountPorts(handle, count, names, &table);
}

namespace {

// The key's port-0 table: DSC_OK with the ports it carried, a fatal failure,
// or another failure with no port carried (each is then asked on its own).
int ReadTable(const Key& k, int handle, Record* all, bool* carried) {
  std::fill(carried, carried + DSC_MAX_PORTS, false);
  // DSC_EFAIL is not among the codes Fatal names, so a key without a table reader falls through to
  // the port by port way.
  if (!k.readPorts) return DSC_EFAIL;
  // There is room for DSC_MAX_PORTS records however many ports the device has. Port p's record
  // starts at byte (p - 1) * k.size.
  all->assign(k.size * DSC_MAX_PORTS, 0);
  int rc = k.readPorts(handle, all->data(), carried);
  // Ports marked before the failure are dropped as well, so a half-read table is not used.
  if (rc != DSC_OK) std::fill(carried, carried + DSC_MAX_PORTS, false);
  return rc;
}

// ReadPorts; `table` false: every port asked on its own.
int ReadPortsOf(const Key& k, int handle, int ports, int selector, bool table, std::vector<PortValue>* out) {
  // Port 0 stands in here because the real ports come from the loop below; this call is for the
  // selector.
  CheckArguments(k, 0, selector);
  if (!k.readable()) throw Error(DARV_MODEL_EACCESS, fmt::format("{} can only be written", k.name), "", k.name);
  if (!k.perPort)
    throw Error(DARV_MODEL_EPORT, fmt::format("{} is a device setting and takes no port", k.name), "", k.name);
  // The clamp keeps p - 1 inside carried and the table. A negative count becomes 0 and gives an
  // empty list with DSC_OK.
  ports = std::clamp(ports, 0, DSC_MAX_PORTS);
  out->assign(static_cast<std::size_t>(ports), PortValue{});
  Record all;
  bool carried[DSC_MAX_PORTS] = {};
  if (table && ports > 0) {
    int rc = ReadTable(k, handle, &all, carried);
    // Other failures need no handling, since ReadTable then leaves no port carried and the loop
    // asks for each one.
    if (Fatal(rc)) return rc;
  }
  Record rec;
  for (int p = 1; p <= ports; ++p) {
    PortValue& v = (*out)[static_cast<std::size_t>(p - 1)];
    if (carried[p - 1]) {
      v.code = DSC_OK;
      v.value = Redact(k, Decode(k, all.data() + static_cast<std::size_t>(p - 1) * k.size));
      continue;
    }
    v.code = ReadRecord(k, handle, p, selector, &rec);
    if (v.code == DSC_OK) {
      v.value = Redact(k, Decode(k, rec.data()));
    } else if (Fatal(v.code)) {
      // A port's ordinary refusal stays in its own code and the loop goes on. A fatal one ends it,
      // with later ports left at their defaults, so out is complete only when DSC_OK is returned.
      return v.code;
    }
  }
  return DSC_OK;
}

}  // namespace

PortRecords::~PortRecords() {
  for (auto& [key, t] : tables_) {
    // Stores to memory that is about to be freed may be dropped by the compiler; writing through a
    // volatile pointer keeps them. This clears the held tables, not the records Read has copied
    // out to callers.
    volatile std::uint8_t* p = t.all.data();
    for (std::size_t i = 0; i < t.all.size(); ++i) p[i] = 0;
  }
}

// The first call for a key reads its whole table, and later calls for other ports are answered
// from memory. Tables are found by the key's address, so callers must pass the same Key object,
// not a copy.
int PortRecords::Read(const Key& k, int handle, int port, int selector, bool table, Record* rec) {
  if (table && k.readPorts && port >= 1 && port <= DSC_MAX_PORTS) {
    auto it = tables_.find(&k);
    if (it == tables_.end()) {
      Table t;
      int rc = cut_ ? DSC_EFAIL : ReadTable(k, handle, &t.all, t.carried.data());
      // A fatal failure is returned before anything is stored, so the next call for this key asks
      // the device again.
      if (Fatal(rc)) return rc;
      // A device that cut one table cuts the others: the rest port by port.
      if (rc != DSC_OK) cut_ = true;
      it = tables_.emplace(&k, std::move(t)).first;
    }
    const Table& t = it->second;
    if (t.carried[static_cast<std::size_t>(port - 1)]) {
      const auto* from = t.all.data() + static_cast<std::size_t>(port - 1) * k.size;
      // One record is copied out of the table: with records of 16 bytes, port 3 is bytes 32 to 47.
      rec->assign(from, from + k.size);
      return DSC_OK;
    }
  }
  return ReadRecord(k, handle, port, selector, rec);
}

int ReadPorts(const Key& k, int handle, int ports, int selector, std::vector<PortValue>* out) {
  return ReadPortsOf(k, handle, ports, selector, true, out);
}

// All or nothing, unlike ReadPorts: the first port that failed gives its code and *out stays as it
// was. This lets element i stand for port i + 1 with no gaps.
int ReadEveryPort(const Key& k, int handle, int ports, int selector, Json* out) {
  std::vector<PortValue> values;
  int rc = ReadPorts(k, handle, ports, selector, &values);
  if (rc != DSC_OK) return rc;
  Json all = Json::array();
  for (PortValue& v : values) {
    if (v.code != DSC_OK) return v.code;
    all.push_back(std::move(v.value));
  }
  *out = std::move(all);
  return DSC_OK;
}

// The ports are counted once for all keys. (*values)[i] belongs to keys[i], and port p is its
// element p - 1. One port's ordinary refusal is found in its PortValue, not in the returned code.
int ReadPortKeys(const std::vector<const Key*>& keys, int handle, int selector, int* ports,
                 std::vector<std::vector<PortValue>>* values) {
  SerialPortNameEntry names[DSC_MAX_PORTS];
  bool table = false;
  int rc = CountPorts(handle, ports, names, &table);
  if (rc != DSC_OK) return rc;
  values->assign(keys.size(), {});
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Key& k = *keys[i];
    // CountPorts has already fetched the names, so this key needs no second read. The size test
    // makes sure that a name entry is as long as the record Decode expects.
    if (k.name == "serial.name" && k.size == sizeof names[0]) {
      for (int p = 0; p < *ports; ++p) {
        (*values)[i].push_back(
            PortValue{DSC_OK, Redact(k, Decode(k, reinterpret_cast<const std::uint8_t*>(names[p].name)))});
      }
      continue;
    }
    // A device that cut its names' table cuts the others too: each port on
    // its own from the start.
    rc = ReadPortsOf(k, handle, *ports, selector, table, &(*values)[i]);
    if (rc != DSC_OK) return rc;
  }
  return DSC_OK;
}

int ReadEveryPortEntries(const Key& k, int handle, int ports, int selector, Json* out) {
  Json values;
  int rc = ReadEveryPort(k, handle, ports, selector, &values);
  if (rc != DSC_OK) return rc;
  // The one form of a port key's values in every front end.
  Json all = Json::array();
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Values "a" and "b" become {"port": 1, "value": "a"} and {"port": 2, "value": "b"}.
    all.push_back(Json{{"port", static_cast<int>(i) + 1}, {"value", std::move(values[i])}});
  }
  *out = std::move(all);
  return DSC_OK;
}

int Read(const Key& k, int handle, int port, int selector, Json* out) {
  CheckArguments(k, port, selector);
  if (!k.readable()) throw Error(DARV_MODEL_EACCESS, fmt::format("{} can only be written", k.name), "", k.name);
  Record rec;
  // For a port key, port 0 and kEveryPort both give a list of port entries, while a single port
  // gives the bare value below.
  if (k.perPort && (port == 0 || port == kEveryPort)) {
    int ports = 0;
    int rc = PortCount(handle, &ports);
    if (rc != DSC_OK) return rc;
    return ReadEveryPortEntries(k, handle, ports, selector, out);
  }
  int rc = ReadRecord(k, handle, port, selector, &rec);
  if (rc == DSC_OK) *out = Redact(k, Decode(k, rec.data()));
  return rc;
}

namespace {

// Reads the record, changes the given fields and writes it back whole, so fields not named keep
// what the device holds.
int WriteOne(const Key& k, int handle, int port, int selector, const Json& value, Json* written) {
  Record rec(k.size, 0);
  // A key that cannot be read starts from zeros, which is why Write first asks for every writable
  // field of such a record.
  if (k.readable()) {
    int rc = ReadRecord(k, handle, port, selector, &rec);
    // Going on after a failed read would send zeros for every field the caller did not give.
    if (rc != DSC_OK) return rc;
  }
  std::vector<std::string> given;
  // Apply sees the device's own record here, so it can refuse a read-only field or a fixed flag
  // bit that differs from what the device holds.
  Apply(k, value, rec.data(), &given);
  CheckWritable(k, rec.data());
  if (k.complete) k.complete(rec.data(), given);
  int rc = k.write(handle, port, EffectiveSelector(k, selector), rec.data());
  // If the completed record cannot be read back, the write has still been done, so DSC_OK is
  // returned and *written stays as it was.
  if (rc == DSC_OK && written) {
    // Where the library completes the record (the zone's offset), what the
    // device now holds is what was written.
    if (k.complete && k.readable() && ReadRecord(k, handle, port, selector, &rec) != DSC_OK) return DSC_OK;
    *written = Redact(k, Decode(k, rec.data()));
  }
  return rc;
}

}  // namespace

void CheckWriteArguments(const Key& k, int port, int selector) {
  CheckArguments(k, port, selector);
  // Reading takes port 0 as every port, but a write must say so with kEveryPort, so a port left at
  // 0 cannot change them all.
  if (k.perPort && port == 0) {
    throw Error(DARV_MODEL_EPORT,
                fmt::format("{} is a port setting: name its port (1 to {}) or every port", k.name, DSC_MAX_PORTS),
                "port", k.name);
  }
  if (!k.writable()) throw Error(DARV_MODEL_EACCESS, fmt::format("{} is read only", k.name), "", k.name);
  // The test uses the selector after the default is filled in, so a default below the limit is
  // refused too. With a minimum of 1, set 0 fails and 255 passes.
  if (k.selector && EffectiveSelector(k, selector) < k.minWriteSelector) {
    throw Error(DARV_MODEL_EPORT,
                fmt::format("{} of settings set {} cannot be written (settings sets {} to 64, 255)", k.name,
                            EffectiveSelector(k, selector), k.minWriteSelector),
                "", k.name);
  }
}

int Write(const Key& k, int handle, int port, int selector, const Json& value, Json* written) {
  CheckWriteArguments(k, port, selector);
  Json checked = Check(k, value);  // everything the device's record does not decide, before anything is sent
  // A scalar key is exempt because its one value is the whole record. Check leaves read-only
  // fields out of its result, so the writable names are the ones to look for.
  if (!k.readable() && !k.scalar()) {
    for (const std::string& name : WritableFields(k)) {
      if (!checked.contains(name)) {
        throw Error(DARV_MODEL_EVALUE, fmt::format("{} cannot be read: give every field ({} is missing)", k.name, name),
                    name, k.name);
      }
    }
  }
  if (k.perPort && port == kEveryPort) {
    int ports = 0;
    int rc = PortCount(handle, &ports);
    if (rc != DSC_OK) return rc;
    Json all = Json::array();
    for (int p = 1; p <= ports; ++p) {
      Json one;
      // The caller's value is passed on, not `checked`, because Check drops the read-only fields
      // that Apply compares with the device. Ports are written in turn: a failure at port 3 leaves
      // 1 and 2 changed.
      rc = WriteOne(k, handle, p, selector, value, &one);
      if (rc != DSC_OK) return rc;
      all.push_back(Json{{"port", p}, {"value", std::move(one)}});
    }
    if (written) *written = std::move(all);
    return DSC_OK;
  }
  return WriteOne(k, handle, port, selector, value, written);
}

// ---- settings documents ----

int Export(int handle, const DSINFO* r, Json* out) {
  int rc;
  Json doc{{"format", "darv-settings"}, {"version", 1}};
  if (r) {
    const Json all = RecordJson(*r);
    doc["device"] =
        Json{{"mac", all["mac"]}, {"address", all["address"]}, {"product", all["product"]}, {"model", all["model"]}};
  }
  Json settings = Json::object();
  Json unavailable = Json::array();
  // Port 0 marks a device key and is left out of the entry.
  auto note = [&](const Key& k, int port, int code) {
    Json u{{"key", k.name}, {"code", code}, {"name", ResultName(code)}};
    if (port) u["port"] = port;
    unavailable.push_back(std::move(u));
  };
  Record rec;
  for (const Key& k : Keys()) {
    // These are the same conditions ImportableKey tests, so a key exported here is one that
    // ParseDocument takes back.
    if (k.perPort || !k.exported || !k.readable() || !k.writable() || k.loginToRead) continue;
    rc = ReadRecord(k, handle, 0, DARV_MODEL_DEFAULT_SELECTOR, &rec);
    if (rc == DSC_OK) {
      settings[k.name] = Decode(k, rec.data());
    } else if (Fatal(rc)) {
      return rc;
    } else {
      note(k, 0, rc);
    }
  }
  doc["settings"] = std::move(settings);
  int ports = 0;
  rc = PortCount(handle, &ports);
  // A refusal that is not fatal leaves ports at 0, and the document then has an empty port list.
  if (rc != DSC_OK && Fatal(rc)) return rc;
  Json list = Json::array();
  // The entries are made before any key is read, so list[i] is port i + 1 and matches the order of
  // ReadPorts.
  for (int p = 1; p <= ports; ++p) list.push_back(Json{{"port", p}});
  std::vector<PortValue> values;
  for (const Key& k : Keys()) {
    if (!k.perPort || !k.exported || !k.readable() || !k.writable() || k.loginToRead) continue;
    rc = ReadPorts(k, handle, ports, DARV_MODEL_DEFAULT_SELECTOR, &values);
    if (rc != DSC_OK) return rc;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i].code == DSC_OK) {
        list[i][k.name] = std::move(values[i].value);
      } else {
        note(k, static_cast<int>(i + 1), values[i].code);
      }
    }
  }
  doc["ports"] = std::move(list);
  if (!unavailable.empty()) doc["unavailable"] = std::move(unavailable);
  doc["left_out"] = LeftOut();
  *out = std::move(doc);
  return DSC_OK;
}

namespace {

// Tells the three refusals apart: an unknown name, a key that documents do not carry, and a key
// placed in the wrong section.
const Key& ImportableKey(const std::string& name, bool perPort, const std::string& where) {
  const Key* k = FindKey(name);
  if (!k) throw Error(DARV_MODEL_EKEY, fmt::format("{}: no key \"{}\"", where, Escape(name)), "", name);
  if (!k->exported || !k->writable() || !k->readable() || k->loginToRead) {
    throw Error(DARV_MODEL_EACCESS, fmt::format("{}: {} is not imported", where, name), "", name);
  }
  if (k->perPort != perPort) {
    throw Error(DARV_MODEL_EDOCUMENT, fmt::format("{}: {} is a {} key", where, name, k->perPort ? "port" : "device"),
                "", name);
  }
  return *k;
}

// The subtraction holds only for a pointer into the Keys() table itself; a copied Key has no
// position.
std::size_t Position(const Key* k) { return static_cast<std::size_t>(k - Keys().data()); }

}  // namespace

// Works on the document alone and does not touch the device. Whatever is wrong is thrown as an
// Error, so a returned Document has had every value checked.
Document ParseDocument(const Json& doc) {
  auto bad = [](const std::string& m) { throw Error(DARV_MODEL_EDOCUMENT, m); };
  if (!doc.is_object()) bad("a settings document is one JSON object");
  for (const auto& [name, v] : doc.items()) {
    if (name != "format" && name != "version" && name != "device" && name != "settings" && name != "ports" &&
        name != "unavailable" && name != "left_out") {
      bad(fmt::format("unknown section \"{}\" (format, version, device, settings, ports)", Escape(name)));
    }
  }
  // Both marks may be absent; they are compared only when present.
  if (doc.contains("format") && doc["format"] != "darv-settings") bad("\"format\" is not \"darv-settings\"");
  if (doc.contains("version") && doc["version"] != 1) bad("only version 1 settings documents are known");
  Document out;
  if (doc.contains("device")) {
    const Json& d = doc["device"];
    if (!d.is_object()) bad("\"device\" is an object");
    if (d.contains("mac")) {
      if (!d["mac"].is_string()) bad("\"device\".\"mac\" is a text");
      out.mac = d["mac"].get<std::string>();
    }
  }
  // Puts the place in front of the message, such as "port 2 NAME", while keeping the error's code
  // and field.
  auto checked = [](const Key& k, const Json& v, const std::string& where) {
    try {
      return WantedValue(k, v);
    } catch (const Error& e) {
      throw Error(e.code, fmt::format("{}: {}", where, e.what()), e.field, k.name);
    }
  };
  if (doc.contains("settings")) {
    const Json& s = doc["settings"];
    if (!s.is_object()) bad("\"settings\" is an object of KEY: VALUE");
    for (const auto& [name, v] : s.items()) {
      const Key& k = ImportableKey(name, false, "settings");
      out.values.push_back({&k, 0, checked(k, v, "settings." + name)});
    }
  }
  if (doc.contains("ports")) {
    const Json& ports = doc["ports"];
    if (!ports.is_array()) bad("\"ports\" is a list of {\"port\": N, KEY: VALUE}");
    std::vector<int> seen;
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const Json& entry = ports[i];
      std::string where = fmt::format("ports[{}]", i);
      if (!entry.is_object() || !entry.contains("port") || !entry["port"].is_number_integer()) {
        bad(where + ": each entry is an object with \"port\": N");
      }
      // The range is tested on the wide number before it is narrowed to int, so a huge one cannot
      // wrap round to a valid port.
      long long p = entry["port"].get<long long>();
      if (p < 1 || p > DSC_MAX_PORTS) bad(fmt::format("{}: port {} is outside 1 to {}", where, p, DSC_MAX_PORTS));
      if (std::find(seen.begin(), seen.end(), p) != seen.end()) bad(fmt::format("{}: port {} given twice", where, p));
      seen.push_back(static_cast<int>(p));
      for (const auto& [name, v] : entry.items()) {
        if (name == "port") continue;
        const Key& k = ImportableKey(name, true, where);
        out.values.push_back({&k, static_cast<int>(p), checked(k, v, fmt::format("port {} {}", p, name))});
      }
    }
  }
  // The fixed order: the key table, device keys before port keys, ports in
  // turn, and the device's own address last of all.
  std::stable_sort(out.values.begin(), out.values.end(), [](const Wanted& a, const Wanted& b) {
    auto rank = [](const Wanted& w) {
      // Tuples compare from the left: a device key ranks (0, 0, 0, position), a port key of port 2
      // ranks (0, 1, 2, position), and an own address starts with 1 and so follows both.
      return std::make_tuple(w.key->ownAddress ? 1 : 0, w.key->perPort ? 1 : 0, w.port, Position(w.key));
    };
    return rank(a) < rank(b);
  });
  return out;
}

int MakePlan(int handle, const DSINFO* r, const Document& doc, bool withAddress, Plan* plan) {
  // Without a device record or a MAC in the document, the document counts as another device's. The
  // text must match MacText's lower-case form exactly.
  bool sameDevice = r && !doc.mac.empty() && doc.mac == MacText(r->macAddress);
  Request request;
  std::vector<std::pair<std::string, std::string>> skipped;
  for (const Wanted& w : doc.values) {
    if (w.key->ownAddress && !sameDevice && !withAddress) {
      skipped.push_back({w.key->name, "the document came from another device (with-address writes it)"});
      continue;
    }
    request.writes.push_back({w.key, w.port, w.value});
  }
  int rc = PlanDocumentWrites(handle, request, plan);
  // PlanDocumentWrites fills its own skipped list, so the addresses left out above are joined to
  // it afterwards, in front, whatever rc is.
  skipped.insert(skipped.end(), plan->skipped.begin(), plan->skipped.end());
  plan->skipped = std::move(skipped);
  return rc;
}

}  // namespace darv::model
