// Network settings: addresses of the settings sets, IP location record,
// interface table, name servers, SNMP record and the physical layer.
#include "settings/network.h"

#include <cstring>

#include "config/commands.h"
#include "core/codes.h"
#include "core/fields.h"
#include "core/frame.h"
#include "query/commands.h"

namespace darv {
namespace {

constexpr std::size_t kPayload = kQueryHeaderSize;  // first payload byte of a query reply
constexpr std::size_t kTextField = 40;
constexpr std::size_t kIfConfigEntrySize = 16;
constexpr int kIfConfigMax = 64;
constexpr std::size_t kIfConfigFirst = kPayload + 4;
constexpr std::size_t kIPLocationPayload = 48;

// Reply capacities: the most a handler accepts, header included.
constexpr std::size_t kAddressReply = kPayload + 4;
constexpr std::size_t kIPConfigReply = kPayload + 1;
constexpr std::size_t kIPLocationReply = kPayload + 44;
constexpr std::size_t kIfConfigReply = kIfConfigFirst + kIfConfigMax * kIfConfigEntrySize;
constexpr std::size_t kDNSReply = kPayload + 8;
constexpr std::size_t kSNMPReply = kPayload + kSnmpPayload;
constexpr std::size_t kPHYStatusReply = kPayload + 12;

// Wire offsets of the SNMP payload: texts two and three change places.
constexpr std::size_t kSnmpText1 = 4, kSnmpText3 = 44, kSnmpText2 = 84, kSnmpText4 = 124;

// One query with a payload of at most 2 bytes; *length is what arrived.
int Ask(int command, const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, const std::uint8_t* payload,
        std::size_t payloadLength, std::uint8_t* reply, std::size_t capacity, const LibOptions& options,
        std::size_t* length) {
  std::uint8_t request[kQueryHeaderSize + 2];
  QueryHeader(request, command, kQueryHeaderSize + payloadLength, record);
  if (payloadLength > 0) std::memcpy(request + kQueryHeaderSize, payload, payloadLength);
  return QueryExchange(command, set, target, request, kQueryHeaderSize + payloadLength, reply, capacity, options,
                       length);
}

// A query whose payload is the settings-set selector, 16 bits little-endian.
int AskSelector(int command, const QuerySocketSet& set, std::uint32_t target, const DSINFO& record,
                std::uintptr_t index, std::uint8_t* reply, std::size_t capacity, const LibOptions& options,
                std::size_t* length) {
  std::uint8_t payload[2];
  PutLittleEndian16(payload, static_cast<std::uint32_t>(index));
  return Ask(command, set, target, record, payload, sizeof payload, reply, capacity, options, length);
}

int QueryAddress(int command, const QuerySocketSet& set, std::uint32_t target, const DSINFO& record,
                 std::uintptr_t index, std::uintptr_t out, const LibOptions& options) {
  std::uint8_t reply[kAddressReply];
  std::size_t length = 0;
  int status = AskSelector(command, set, target, record, index, reply, sizeof reply, options, &length);
  if (status != kStatusOk) return status;
  return DecodeAddressReply(reply, length, reinterpret_cast<std::uint32_t*>(out));
}

// One command whose reply carries no payload.
int Tell(int command, plat::Socket socket, const std::uint8_t* payload, std::size_t payloadLength,
         const LibOptions& options) {
  std::uint8_t request[kConfigHeaderSize + kSnmpPayload];
  ConfigFrameHeader(request, command, payloadLength);
  if (payloadLength > 0) std::memcpy(request + kConfigHeaderSize, payload, payloadLength);
  std::uint8_t reply[kConfigHeaderSize];
  return ConfigExchange(command, socket, request, kConfigHeaderSize + payloadLength, reply, sizeof reply, options);
}

// Commands 33 to 35: the address first, the selector behind it.
int TellAddress(int command, plat::Socket socket, std::uintptr_t address, std::uintptr_t index,
                const LibOptions& options) {
  std::uint8_t payload[6];
  const std::uint32_t value = static_cast<std::uint32_t>(address);
  std::memcpy(payload, &value, 4);  // octets in network order, as the caller holds them
  PutLittleEndian16(payload + 4, static_cast<std::uint32_t>(index));
  return Tell(command, socket, payload, sizeof payload, options);
}

}  // namespace

bool HostAddressUsable(std::uint32_t address) {
  std::uint8_t octets[4];
  std::memcpy(octets, &address, 4);
  return octets[3] != 0 && octets[3] != 255;
}

int DecodeAddressReply(const std::uint8_t* reply, std::size_t length, std::uint32_t* address) {
  if (!ReplyHolds(length, kAddressReply)) return kStatusRejected;
  std::memcpy(address, reply + kPayload, 4);
  return kStatusOk;
}

int DecodeIPConfigReply(const std::uint8_t* reply, std::size_t length, int* value) {
  if (!ReplyHolds(length, kIPConfigReply)) return kStatusRejected;
  *value = reply[kPayload];
  return kStatusOk;
}

int DecodeIPLocationReply(const std::uint8_t* reply, std::size_t length, IpLocationRecord* record) {
  if (!ReplyHolds(length, kIPLocationReply)) return kStatusRejected;
  CopyDeviceText(record->text, sizeof record->text, reply + kPayload, kTextField);
  std::memcpy(&record->value1, reply + kPayload + 40, 2);
  std::memcpy(&record->value2, reply + kPayload + 42, 2);
  return kStatusOk;
}

int DecodeIfConfigReply(const std::uint8_t* reply, std::size_t length, int max, int* count, IfConfigEntry* entries) {
  if (max < 1 || max > kIfConfigMax) return kStatusRejected;
  if (!ReplyHolds(length, kPayload + 2)) return kStatusRejected;
  const std::size_t n = EntriesReceived(length, kIfConfigFirst, kIfConfigEntrySize, GetLittleEndian16(reply + kPayload),
                                        static_cast<std::size_t>(max));
  std::memset(entries, 0, static_cast<std::size_t>(max) * sizeof(IfConfigEntry));
  std::memcpy(entries, reply + kIfConfigFirst, n * kIfConfigEntrySize);
  *count = static_cast<int>(n);
  return kStatusOk;
}

int DecodeDNSReply(const std::uint8_t* reply, std::size_t length, std::uint32_t* dns1, std::uint32_t* dns2) {
  if (!ReplyHolds(length, kDNSReply)) return kStatusRejected;
  std::memcpy(dns1, reply + kPayload, 4);
  std::memcpy(dns2, reply + kPayload + 4, 4);
  return kStatusOk;
}

int DecodeSNMPReply(const std::uint8_t* reply, std::size_t length, SnmpRecord* record) {
  if (!ReplyHolds(length, kSNMPReply)) return kStatusRejected;
  const std::uint8_t* p = reply + kPayload;
  record->value = p[0];
  // Blocks, not strings: a text may fill its 40 bytes, and whatever follows
  // a terminator goes back unchanged on the next write.
  std::memcpy(record->text1, p + kSnmpText1, kTextField);
  std::memcpy(record->text2, p + kSnmpText2, kTextField);
  std::memcpy(record->text3, p + kSnmpText3, kTextField);
  std::memcpy(record->text4, p + kSnmpText4, kTextField);
  return kStatusOk;
}

int DecodePHYStatusReply(const std::uint8_t* reply, std::size_t length, PhyStatusRecord* record) {
  if (!ReplyHolds(length, kPayload + sizeof(PhyStatusRecord))) return kStatusRejected;
  std::memcpy(record, reply + kPayload, sizeof(PhyStatusRecord));
  return kStatusOk;
}

void EncodeSNMP(const SnmpRecord& record, std::uint8_t payload[kSnmpPayload]) {
  std::memset(payload, 0, kSnmpPayload);
  payload[0] = record.value;
  std::memcpy(payload + kSnmpText1, record.text1, kTextField);
  std::memcpy(payload + kSnmpText2, record.text2, kTextField);
  std::memcpy(payload + kSnmpText3, record.text3, kTextField);
  std::memcpy(payload + kSnmpText4, record.text4, kTextField);
}

int QueryIP(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t b,
            const LibOptions& options) {
  return QueryAddress(kQueryIP, set, target, record, a, b, options);
}

int QueryNetmask(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options) {
  return QueryAddress(kQueryNetmask, set, target, record, a, b, options);
}

int QueryGateway(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options) {
  return QueryAddress(kQueryGateway, set, target, record, a, b, options);
}

int QueryIPConfig(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options) {
  std::uint8_t reply[kIPConfigReply];
  std::size_t length = 0;
  int status = AskSelector(kQueryIPConfig, set, target, record, a, reply, sizeof reply, options, &length);
  if (status != kStatusOk) return status;
  return DecodeIPConfigReply(reply, length, reinterpret_cast<int*>(b));
}

int QueryIPLocation(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                    std::uintptr_t b, const LibOptions& options) {
  std::uint8_t reply[kIPLocationReply];
  std::size_t length = 0;
  int status = AskSelector(kQueryIPLocation, set, target, record, a, reply, sizeof reply, options, &length);
  if (status != kStatusOk) return status;
  return DecodeIPLocationReply(reply, length, reinterpret_cast<IpLocationRecord*>(b));
}

int QueryIfConfig(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t, const LibOptions& options) {
  const IfConfigArgs& args = *reinterpret_cast<const IfConfigArgs*>(a);
  std::uint8_t payload[2];
  PutBigEndian16(payload, static_cast<std::size_t>(args.max));
  std::uint8_t reply[kIfConfigReply];
  std::size_t length = 0;
  int status = Ask(kQueryIfConfig, set, target, record, payload, sizeof payload, reply, sizeof reply, options, &length);
  if (status != kStatusOk) return status;
  return DecodeIfConfigReply(reply, length, args.max, args.count, args.entries);
}

int QueryDNS(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t b,
             const LibOptions& options) {
  std::uint8_t reply[kDNSReply];
  std::size_t length = 0;
  int status = AskSelector(kQueryDNS, set, target, record, a, reply, sizeof reply, options, &length);
  if (status != kStatusOk) return status;
  std::uint32_t* const* out = reinterpret_cast<std::uint32_t* const*>(b);
  return DecodeDNSReply(reply, length, out[0], out[1]);
}

int QuerySNMP(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t,
              const LibOptions& options) {
  std::uint8_t reply[kSNMPReply];
  std::size_t length = 0;
  int status = Ask(kQuerySNMP, set, target, record, nullptr, 0, reply, sizeof reply, options, &length);
  if (status != kStatusOk) return status;
  return DecodeSNMPReply(reply, length, reinterpret_cast<SnmpRecord*>(a));
}

int QueryPHYStatus(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                   std::uintptr_t b, const LibOptions& options) {
  const std::uint8_t payload[1] = {static_cast<std::uint8_t>(a)};
  std::uint8_t reply[kPHYStatusReply];
  std::size_t length = 0;
  int status =
      Ask(kQueryPHYStatus, set, target, record, payload, sizeof payload, reply, sizeof reply, options, &length);
  if (status != kStatusOk) return status;
  return DecodePHYStatusReply(reply, length, reinterpret_cast<PhyStatusRecord*>(b));
}

int ConfigIP(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  return TellAddress(kConfigIP, socket, a, b, options);
}

int ConfigNetmask(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  return TellAddress(kConfigNetmask, socket, a, b, options);
}

int ConfigGateway(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  return TellAddress(kConfigGateway, socket, a, b, options);
}

int ConfigIPConfig(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  std::uint8_t payload[3];
  PutLittleEndian16(payload, static_cast<std::uint32_t>(a));
  payload[2] = static_cast<std::uint8_t>(b);
  return Tell(kConfigIPConfig, socket, payload, sizeof payload, options);
}

int ConfigIPLocation(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  const IpLocationRecord& record = *reinterpret_cast<const IpLocationRecord*>(b);
  std::uint8_t payload[kIPLocationPayload] = {};
  PutLittleEndian16(payload, static_cast<std::uint32_t>(a));
  PutText(payload + 4, kTextField, record.text);  // the export made sure it fits with its terminator
  std::memcpy(payload + 44, &record.value1, 2);
  std::memcpy(payload + 46, &record.value2, 2);
  return Tell(kConfigIPLocation, socket, payload, sizeof payload, options);
}

int ConfigDNS(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options) {
  const std::uint32_t* servers = reinterpret_cast<const std::uint32_t*>(b);
  std::uint8_t payload[12] = {};
  PutLittleEndian16(payload, static_cast<std::uint32_t>(a));
  std::memcpy(payload + 4, &servers[0], 4);
  std::memcpy(payload + 8, &servers[1], 4);
  return Tell(kConfigDNS, socket, payload, sizeof payload, options);
}

int ConfigSNMP(plat::Socket socket, std::uintptr_t a, std::uintptr_t, const LibOptions& options) {
  std::uint8_t payload[kSnmpPayload];
  EncodeSNMP(*reinterpret_cast<const SnmpRecord*>(a), payload);
  return Tell(kConfigSNMP, socket, payload, sizeof payload, options);
}

int ConfigPhyMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t, const LibOptions& options) {
  std::uint8_t payload[sizeof(PhyModeRecord)];
  std::memcpy(payload, reinterpret_cast<const PhyModeRecord*>(a), sizeof payload);
  return Tell(kConfigPhyMode, socket, payload, sizeof payload, options);
}

}  // namespace darv

using namespace darv;

namespace {

std::uintptr_t Value(int v) { return static_cast<std::uintptr_t>(static_cast<unsigned>(v)); }

}  // namespace

extern "C" {

DARV_API int DARV_CALL dsc_GetIP(int handle, int index, std::uint32_t* address) {
  return QueryFrame(handle, NonNull(address), kQueryIP, Value(index), Arg(address),
                    [&](const DeviceSlot&) { return SelectorValid(index); });
}

DARV_API int DARV_CALL dsc_GetNetmask(int handle, int index, std::uint32_t* address) {
  return QueryFrame(handle, NonNull(address), kQueryNetmask, Value(index), Arg(address),
                    [&](const DeviceSlot&) { return SelectorValid(index); });
}

DARV_API int DARV_CALL dsc_GetGateway(int handle, int index, std::uint32_t* address) {
  return QueryFrame(handle, NonNull(address), kQueryGateway, Value(index), Arg(address),
                    [&](const DeviceSlot&) { return SelectorValid(index); });
}

DARV_API int DARV_CALL dsc_GetIPConfig(int handle, int index, int* value) {
  return QueryFrame(handle, NonNull(value), kQueryIPConfig, Value(index), Arg(value),
                    [&](const DeviceSlot&) { return SelectorValid(index); });
}

DARV_API int DARV_CALL dsc_GetIPLocation(int handle, int index, IpLocationRecord* record) {
  return QueryFrame(handle, NonNull(record), kQueryIPLocation, Value(index), Arg(record),
                    [&](const DeviceSlot&) { return SelectorValid(index); });
}

DARV_API int DARV_CALL dsc_GetIfConfig(int handle, int max, int* count, IfConfigEntry* entries) {
  IfConfigArgs args{max, count, entries};
  return QueryFrame(handle, NonNull(count, entries), kQueryIfConfig, Arg(&args), 0,
                    [&](const DeviceSlot&) { return max >= 1 && max <= 64; });
}

DARV_API int DARV_CALL dsc_GetDNS(int handle, int index, std::uint32_t* dns1, std::uint32_t* dns2) {
  std::uint32_t* servers[2] = {dns1, dns2};
  return QueryFrame(handle, NonNull(dns1, dns2), kQueryDNS, Value(index), Arg(servers),
                    [&](const DeviceSlot&) { return SelectorValid(index); });
}

DARV_API int DARV_CALL dsc_GetSNMP(int handle, SnmpRecord* record) {
  return QueryFrame(handle, NonNull(record), kQuerySNMP, Arg(record), 0);
}

DARV_API int DARV_CALL dsc_GetPHYStatus(int handle, int selector, PhyStatusRecord* record) {
  return QueryFrame(handle, NonNull(record), kQueryPHYStatus, Value(selector), Arg(record));
}

DARV_API int DARV_CALL dsc_SetIP(int handle, int index, std::uint32_t address) {
  return ConfigFrame(handle, kNoPointers, kConfigIP, address, Value(index),
                     [&](const DeviceSlot&) { return SelectorValid(index) && HostAddressUsable(address); });
}

DARV_API int DARV_CALL dsc_SetNetmask(int handle, int index, std::uint32_t address) {
  return ConfigFrame(handle, kNoPointers, kConfigNetmask, address, Value(index),
                     [&](const DeviceSlot&) { return SelectorValid(index); });
}

DARV_API int DARV_CALL dsc_SetGateway(int handle, int index, std::uint32_t address) {
  return ConfigFrame(handle, kNoPointers, kConfigGateway, address, Value(index),
                     [&](const DeviceSlot&) { return SelectorValid(index); });
}

DARV_API int DARV_CALL dsc_SetIPConfig(int handle, int index, int value) {
  return ConfigFrame(handle, kNoPointers, kConfigIPConfig, Value(index), Value(value),
                     [&](const DeviceSlot&) { return SelectorValid(index); });
}

DARV_API int DARV_CALL dsc_SetIPLocation(int handle, int index, const IpLocationRecord* record) {
  // The record is tested with the handle range, before the login test.
  return ConfigFrame(handle, NonNull(record), kConfigIPLocation, Value(index), Arg(record), [&](const DeviceSlot&) {
    return SelectorValid(index) && TextFits(record->text, sizeof record->text - 1);
  });
}

DARV_API int DARV_CALL dsc_SetDNS(int handle, int index, std::uint32_t dns1, std::uint32_t dns2) {
  const std::uint32_t servers[2] = {dns1, dns2};
  return ConfigFrame(handle, kNoPointers, kConfigDNS, Value(index), Arg(servers),
                     [&](const DeviceSlot&) { return DnsSelectorValid(index); });
}

DARV_API int DARV_CALL dsc_SetSNMP(int handle, const SnmpRecord* record) {
  return ConfigFrame(handle, kNoPointers, kConfigSNMP, Arg(record), 0,
                     [&](const DeviceSlot&) { return record != nullptr; });
}

DARV_API int DARV_CALL dsc_SetPhyMode(int handle, const PhyModeRecord* record) {
  return ConfigFrame(handle, kNoPointers, kConfigPhyMode, Arg(record), 0,
                     [&](const DeviceSlot&) { return record != nullptr; });
}

}  // extern "C"
