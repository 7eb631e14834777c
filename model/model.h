// The settings model: every setting the darv library reads or writes,
// described once (key, area, fields with types, units, names and bounds),
// with its read and write through the dsc_ exports and its text and JSON
// forms. darvctl and the C interface (include/darv_model.h) are built on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "darv.h"
#include "darv_model.h"
#include "text.h"

namespace darv::model {

enum class Type {
  kAddress,     // IPv4 address, four octets in network order
  kNetmask,     // IPv4 netmask, contiguous ones when written
  kPortNumber,  // a serial port number, 1 to 16
  kDuration,    // a number of `unit`
  kEnum,        // a number with names
  kFlags,       // bits with names
  kText,        // a text of `size` bytes: terminated (at most size - 1) or a block
  kBytes,       // bytes as hex
  kInteger,     // a plain number, signed or unsigned as the record holds it
  kBool,        // on or off
  kDateTime,    // the device's 16-byte date and time record
};

const char* TypeName(Type type);

struct Named {
  long long value;  // kEnum: the value; kFlags: the bit number
  std::string name;
};

struct Field {
  std::string name;
  Type type = Type::kInteger;
  std::size_t offset = 0;  // in the key's record
  std::size_t size = 0;    // bytes in the record
  bool isSigned = false;
  long long min = 0, max = 0;  // bounds of a written number
  std::string unit;
  std::vector<Named> names;
  bool block = false;        // kText: may fill its width without a terminator
  bool readOnly = false;     // shown, never written
  unsigned writeMask = ~0u;  // kFlags: the bits a write may change
  bool utcOffset = false;    // kDuration in seconds shown as UTC+hh:mm
  bool secret = false;       // never shown, exported or taken with other values
  bool host = false;         // kAddress: the device's own host address
  std::string help;
};

// A failure found before anything is sent (a model result code) or a
// settings document that does not fit.
struct Error : std::runtime_error {
  Error(int code, const std::string& message, std::string field = "", std::string key = "")
      : std::runtime_error(message), code(code), field(std::move(field)), key(std::move(key)) {}
  int code;
  std::string field;
  std::string key;
  Json ToJson() const;
};

using Record = std::vector<std::uint8_t>;
// Reads one port's (or the device's) record; the library's result code.
using ReadFn = std::function<int(int handle, int port, int selector, std::uint8_t* record)>;
using WriteFn = std::function<int(int handle, int port, int selector, const std::uint8_t* record)>;
// Reads every port's record with one port-0 query: port p's record at
// records + (p - 1) * size, room for DSC_MAX_PORTS; carried[p - 1] false
// where the reply held no entry for port p (the library leaves those as
// they were). The library's result code.
using ReadPortsFn = std::function<int(int handle, std::uint8_t* records, bool* carried)>;

struct Key {
  std::string name;
  std::string area;
  std::string help;
  bool perPort = false;
  bool selector = false;  // takes a settings set
  int defaultSelector = 0;
  int minWriteSelector = 0;  // the lowest settings set a write takes
  bool exported = true;      // part of export and import
  bool loginToRead = false;
  bool ownAddress = false;  // imported only to its own device, or on request, and last
  std::string leftOut;      // why a writable key is not exported (empty: exported, or not a setting)
  // A table: the record is a 32-bit count, then `maxEntries` entries of
  // `stride` bytes; `fields` are those of one entry.
  bool table = false;
  std::size_t stride = 0;
  std::size_t maxEntries = 0;
  std::vector<Field> fields;
  std::size_t size = 0;
  ReadFn read;            // empty: write only
  ReadPortsFn readPorts;  // empty: no port-0 form, every port read on its own
  WriteFn write;          // empty: read only
  // Adjusts a record before it is written, knowing the fields given.
  std::function<void(std::uint8_t* record, const std::vector<std::string>& given)> complete;

  bool scalar() const { return !table && fields.size() == 1; }
  bool secret() const;  // has a secret field
  bool readable() const { return static_cast<bool>(read); }
  bool writable() const { return static_cast<bool>(write); }
  const Field* FindField(std::string_view name) const;
};

const std::vector<Key>& Keys();
const Key* FindKey(std::string_view name);
// Keys matching a name or a pattern "AREA.*" / "PREFIX.*" (an area's keys,
// or the keys whose names begin with PREFIX.); empty when none does.
std::vector<const Key*> MatchKeys(std::string_view pattern);

Json Describe(const Key& key);
Json DescribeAll();

// ---- the two forms of a record ----

// The JSON of a record as the device holds it; never fails.
Json Decode(const Key& key, const std::uint8_t* record);
// Writes a value (whole, or a partial object) into `record`, leaving the
// fields not given as they are; throws Error. `given` receives the names of
// the fields given.
void Apply(const Key& key, const Json& value, std::uint8_t* record, std::vector<std::string>* given = nullptr);
// Checks a value against the key's fields without a device: the canonical
// JSON of what was given (a partial object stays partial); throws Error.
// `strict`: the bounds of a write; else those of what the record holds
// (numbers read wider than they are written, as in a settings document).
Json Check(const Key& key, const Json& value, bool strict = true);
// Refuses (Error) a record holding a number its write cannot carry.
void CheckWritable(const Key& key, const std::uint8_t* record);
// Text form to JSON (partial records give partial objects); throws Error.
Json ParseText(const Key& key, std::string_view text);
// JSON to text: a whole or partial value; throws Error for a value that
// does not fit the key. Never holds a control character.
std::string FormatText(const Key& key, const Json& value);

// ---- devices ----

// Port and selector arguments as the C interface takes them; throws Error.
void CheckArguments(const Key& key, int port, int selector);
// As CheckArguments, for a write: the key writable, the settings set one it takes.
void CheckWriteArguments(const Key& key, int port, int selector);
int PortCount(int handle, int* count);

// A port key's port argument of a write that means every port the device
// reports. Port 0 means every port only for reads: a write names its port,
// or every port, explicitly.
constexpr int kEveryPort = DARV_MODEL_EVERY_PORT;

// Reads a key (port 0 or kEveryPort of a port key: an array, one value per
// port). Secret fields are left out of what it gives.
int Read(const Key& key, int handle, int port, int selector, Json* out);

// One port's outcome in ReadPorts.
struct PortValue {
  int code = DSC_EFAIL;
  Json value;  // when code is DSC_OK
};
// Reads a port key for ports 1 to `ports` (a count PortCount gave): one
// port-0 query where the key has one, and a query of its own for each port
// that reply did not carry, or for every port when the library refused the
// reply (a port table shorter than its count) or the device refused it.
// Returns a failure after which nothing more is read from the device (no
// answer, network, abort), else DSC_OK with each port's code in `out`.
int ReadPorts(const Key& key, int handle, int ports, int selector, std::vector<PortValue>* out);
// Read of every port with the port count known: an array, or the first
// port's failure.
int ReadEveryPort(const Key& key, int handle, int ports, int selector, Json* out);
// The same as Read gives it for port 0: [{"port": N, "value": ...}].
int ReadEveryPortEntries(const Key& key, int handle, int ports, int selector, Json* out);
// Current records of port keys for a plan: each key's port-0 table read
// once, the first time one of its ports is asked for, and the ports it did
// not carry read on their own. After a table the library or the device
// refused, every later key is read port by port. Wipes what it held.
class PortRecords {
 public:
  PortRecords() = default;
  PortRecords(const PortRecords&) = delete;
  PortRecords& operator=(const PortRecords&) = delete;
  ~PortRecords();
  // Port `port`'s record of `k`; `table` false (or a key without a port-0
  // form): the port's own query. Fails as the reads do.
  int Read(const Key& k, int handle, int port, int selector, bool table, Record* rec);

 private:
  struct Table {
    Record all;
    std::array<bool, DSC_MAX_PORTS> carried{};
  };
  std::map<const Key*, Table> tables_;
  bool cut_ = false;
};

// Reads port keys for every port: the port count once (its port-0 query of
// the names also gives serial.name), then ReadPorts for each other key.
// `values[i]` holds keys[i]'s ports. Fails as PortCount and ReadPorts do.
int ReadPortKeys(const std::vector<const Key*>& keys, int handle, int selector, int* ports,
                 std::vector<std::vector<PortValue>>* values);
// Reads, modifies and writes; checks everything before anything is sent
// (throws Error). `written` receives the whole value written, secret fields
// left out. Refuses secret fields (their own operation is SetSecret).
int Write(const Key& key, int handle, int port, int selector, const Json& value, Json* written);

// ---- secrets ----

// The value without its secret fields (a secret key's whole value: null).
Json Redact(const Key& key, const Json& value);
// The field a key's secret operation writes; throws Error for a key that
// holds no secret.
const Field& SecretField(const Key& key);
// Checks a new secret: its field's bounds, and not empty unless
// `allowEmpty`; throws Error.
void CheckSecret(const Key& key, std::string_view value, bool allowEmpty);
// Writes a secret alone (the key's other fields keep the device's values).
int SetSecret(const Key& key, int handle, int port, std::string_view value, bool allowEmpty);

// ---- settings documents ----

struct Wanted {
  const Key* key;
  int port;  // 0 for a device key
  Json value;
};

struct Document {
  std::string mac;             // the device it came from, when it says
  std::vector<Wanted> values;  // in the fixed write order
};

// {"format": "darv-settings", "version": 1, "device": {...}, "settings": {...},
//  "ports": [{"port": 1, KEY: VALUE}, ...]}
// `record` (may be null) is the handle's device record: it gives the
// document's "device" section.
int Export(int handle, const DSINFO* record, Json* out);
// Throws Error (DARV_MODEL_EDOCUMENT and the value codes).
Document ParseDocument(const Json& document);

struct Change {
  const Key* key;
  int port;
  Json from;          // the device's value
  Json to;            // the value to write (whole)
  Json value;         // what was asked, when not the whole `to` (null: `to`)
  int selector = -1;  // DARV_MODEL_DEFAULT_SELECTOR: the key's own
};

// A key (and port) of a plan or report, with why when it is not written.
struct Item {
  const Key* key;
  int port;
  std::string reason;
};

struct Plan {
  std::vector<Change> changes;                               // in the fixed write order
  std::vector<std::pair<std::string, std::string>> skipped;  // key, reason
  std::vector<Item> unchanged;                               // the device holds the value already
  std::vector<Item> notWritable;                             // a value the write cannot carry, with why
};

// Reads every key the document names and keeps those that differ. The
// device's own address is planned when the document came from `record`'s
// device (same Ethernet address) or with `withAddress`.
int MakePlan(int handle, const DSINFO* record, const Document& document, bool withAddress, Plan* plan);
// {"changes": [{"key", "port", "from", "to"}], "unchanged": [...],
//  "not_writable": [...], "skipped": [...]}; secret fields left out; "port"
// only for port keys.
Json PlanJson(const Plan& plan);
// A plan given back as PlanJson made it (or with "value" for a partial
// write); throws Error.
Plan ParsePlan(const Json& plan);

// ---- operations: check, plan, apply and report ----

struct WriteRequest {
  const Key* key;
  int port;  // 0 for a device key; 1 to 16, or kEveryPort, for a port key
  Json value;
};

struct Request {
  std::vector<WriteRequest> writes;
  int selector = DARV_MODEL_DEFAULT_SELECTOR;
  int devices = 1;  // how many devices the writes go to
};

// {"writes": [{"key", "port": N | "all", "value": JSON | "text": TEXT}],
//  "selector": N, "devices": N}; throws Error.
Request ParseRequest(const Json& request);
// Everything a write can be refused for without a device: the key, its
// access, the port rule, secrets, the values and their bounds, one device
// address to several devices, a host address against a netmask written
// with it. Throws Error; the same for a dry run and a real run.
void CheckRequest(const Request& request);
Json RequestJson(const Request& request);
// Reads what the request writes and lists from -> to; unchanged values and
// values the write cannot carry are listed, not planned. A host address is
// checked against the netmask it will have. Throws Error for a refusal.
int PlanWrites(int handle, const Request& request, Plan* plan);
// As PlanWrites for a settings document's values: a number wider than its
// write takes (as a device may hold) is planned as not writable.
int PlanDocumentWrites(int handle, const Request& request, Plan* plan);

// One device's outcome: every planned change ends in exactly one list.
struct Report {
  std::vector<Item> written, unconfirmed, notWritten, unchanged, notWritable;
  std::vector<std::pair<std::string, std::string>> skipped;
  int code = DSC_OK;    // the write that stopped it, or DSC_OK
  std::string message;  // its failure in words
  // Every change written and nothing left that could not be.
  bool complete() const { return code == DSC_OK && notWritable.empty(); }
  Json ToJson() const;
  // "written: a, b (port 1); not written: c" for people (the lists that are
  // not empty).
  std::string Summary() const;
};

// Whether a write that ended with `code` may have reached the device (no
// answer, a broken connection, an abort).
bool MayHaveBeenWritten(int code);
// Runs one write; darvctl wraps it to trace and keep the system's error
// text. Returns the library's result code.
using WriteHook = std::function<int(const Change& change, const std::function<int()>& write)>;
// Writes the plan's changes in order and stops at the first failure.
Report ApplyPlan(int handle, const Plan& plan, const WriteHook& hook = {});

// ---- values from people ----

// A command line's value: JSON when it starts with "{", else the text form;
// a bare text for a record of several fields is refused naming the fields.
// Throws Error.
Json ParseValue(const Key& key, std::string_view text);
// Parses JSON text within kJsonMostDepth and kJsonMostBytes; throws Error
// with `code` naming `what` ("settings.json: it is nested deeper ...").
Json ParseJsonOrThrow(std::string_view text, int code, const std::string& what);

// ---- upgrade files ----

struct UpgradeFile {
  std::string kind;  // firmware, image, application or file
  std::uint64_t bytes = 0;
};
// Refuses (Error DARV_MODEL_EFILE) a file no upgrade should send: not a
// regular file, unreadable, empty, or (kind image) no two-section image the
// library would send. `kind` "auto": image for *FRM files, else firmware.
UpgradeFile CheckUpgradeFile(const std::string& path, const std::string& kind);
// The same rules for bytes already in memory (an upload), `name` naming them.
UpgradeFile CheckUpgradeBytes(std::string_view bytes, const std::string& kind, const std::string& name);

// ---- exports ----

// The writable keys an export leaves out, with why: [{"key", "reason"}].
Json LeftOut();

// A search stops when it has found this many devices; one that found as
// many may have missed others.
constexpr std::size_t kSearchLimit = DARV_MODEL_SEARCH_LIMIT;

std::string MacText(const std::uint8_t mac[6]);
std::string AddressText(std::uint32_t address);
// A device record in the one JSON form of every front end: mac, address
// (the device's own), target_address (where it is reached), host_address,
// product and model as hexadecimal texts ("0x00011234", "0x0102"), direct.
Json RecordJson(const DSINFO& record);
// An IP location report's items by name: mac, address, netmask, product,
// model, value and text (the text as TextJson keeps it).
Json ReportJson(const IPLocationReport& report);
// The one address parser: four dotted decimal numbers 0 to 255, no leading
// zeros (which some programs read as octal), no hexadecimal, no short forms.
std::optional<std::uint32_t> ParseAddress(std::string_view text);
// Why `text` is not an address in that form ("leading zeros ..."); empty
// when it is one.
std::string AddressProblem(std::string_view text);
// Whether a name could be taken for an address by some program (digits and
// dots, hexadecimal or octal forms): such a name is refused as a device name.
bool LooksLikeAddress(std::string_view text);
// Why `name` cannot name a device (empty, an address in some program's
// reading, an Ethernet address, a list or group character); nullopt when it
// can.
std::optional<std::string> DeviceNameProblem(std::string_view name);
// Throws Error (DARV_MODEL_EVALUE, naming `field`) for an address that is
// never a host's (0.0.0.0, loopback, multicast, reserved, broadcast) and,
// with a netmask, for its network's own and broadcast addresses.
void CheckHostAddress(const std::string& field, std::uint32_t address, std::optional<std::uint32_t> netmask);
const char* ResultName(int code);
const char* ResultText(int code);

}  // namespace darv::model
