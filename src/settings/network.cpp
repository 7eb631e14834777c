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
constexpr std::size_t kIfConfigReply = kIfConfigFirst + kIfConfigMax * kIfConfigEntrySize;

// Wire offsets of the SNMP payload: texts two and three change places.
constexpr std::size_t kSnmpText1 = 4, kSnmpText3 = 44, kSnmpText2 = 84, kSnmpText4 = 124;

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

// The device sends one byte, widened here to a whole int, so the result is 0 to 255.
int DecodeIPConfigReply(const std::uint8_t* reply, std::size_t length, int* value) {
  if (!ReplyHolds(length, kIPConfigReply)) return kStatusRejected;
  *value = reply[kPayload];
  return kStatusOk;
}

// The full 44 bytes are required before anything is written, so the record is never half filled.
// Both 16-bit values are copied as raw bytes with no conversion, and ConfigIPLocation sends them
// back the same way.
int DecodeIPLocationReply(const std::uint8_t* reply, std::size_t length, IpLocationRecord* record) {
  if (!ReplyHolds(length, kIPLocationReply)) return kStatusRejected;
  CopyDeviceText(record->text, sizeof record->text, reply + kPayload, kTextField);
  std::memcpy(&record->value1, reply + kPayload + 40, 2);
  std::memcpy(&record->value2, reply + kPayload + 42, 2);
  return kStatusOk;
}

// The caller's array must have room for max entries, not just for those that arrive, since all of
// it is zeroed.
int DecodeIfConfigReply(const std::uint8_t* reply, std::size_t length, int max, int* count, IfConfigEntry* entries) {
  if (max < 1 || max > kIfConfigMax) return kStatusRejected;
  // Only the count field has to be present; a reply without entries is not an error in itself.
  if (!ReplyHolds(length, kPayload + 2)) return kStatusRejected;
  // The count stated by the device is not trusted alone: the bytes received and the caller's max
  // go into n as well, and n is what the caller gets as the count.
  const std::size_t n = EntriesReceived(length, kIfConfigFirst, kIfConfigEntrySize, GetLittleEndian16(reply + kPayload),
                                        static_cast<std::size_t>(max));
  // Zeroing comes before the copy, so entries from n up to max read as zero instead of keeping the
  // caller's old contents.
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

// Counterpart of DecodeSNMPReply, using the same offsets, so a change of layout has to reach both.
// The texts are copied as whole 40-byte fields without looking for a terminator.
void EncodeSNMP(const SnmpRecord& record, std::uint8_t payload[kSnmpPayload]) {
  std::memset(payload, 0, kSnmpPayload);
  payload[0] = record.value;
  std::memcpy(payload + kSnmpText1, record.text1, kTextField);
  std::memcpy(payload + kSnmpText2, record.text2, kTextField);
  std::memcpy(payload + kSnmpText3, record.text3, kTextField);
  std::memcpy(payload + kSnmpText4, record.text4, kTextField);
}

int DecodeDNSInto(const std::uint8_t* reply, std::size_t length, std::uint32_t* const* servers) {
  return DecodeDNSReply(reply, length, servers[0], servers[1]);
}

int QueryIfConfig(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options) {
  const int max = static_cast<int>(a);
  const IfConfigOut& out = *reinterpret_cast<const IfConfigOut*>(b);
  std::uint8_t payload[2];
  PutBigEndian16(payload, static_cast<std::size_t>(max));
  std::uint8_t reply[kIfConfigReply];
  std::size_t length = 0;
  int status = QueryCall(kQueryIfConfig, set, target, record, payload, reply, options, &length);
  if (status != kStatusOk) return status;
  return DecodeIfConfigReply(reply, length, max, out.count, out.entries);
}

void LayAddress(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  const std::uint32_t value = static_cast<std::uint32_t>(b);
  std::memcpy(payload, &value, 4);  // octets in network order, as the caller holds them
  PutLittleEndian16(payload + 4, static_cast<std::uint32_t>(a));
}

void LayIPConfig(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  PutLittleEndian16(payload, static_cast<std::uint32_t>(a));
  payload[2] = static_cast<std::uint8_t>(b);
}

void LayIPLocation(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  const IpLocationRecord& record = *reinterpret_cast<const IpLocationRecord*>(b);
  PutLittleEndian16(payload, static_cast<std::uint32_t>(a));
  PutText(payload + 4, kTextField, record.text);  // the export made sure it fits with its terminator
  std::memcpy(payload + 44, &record.value1, 2);
  std::memcpy(payload + 46, &record.value2, 2);
}

void LayDNS(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b) {
  const std::uint32_t* servers = reinterpret_cast<const std::uint32_t*>(b);
  PutLittleEndian16(payload, static_cast<std::uint32_t>(a));
  std::memcpy(payload + 4, &servers[0], 4);
  std::memcpy(payload + 8, &servers[1], 4);
}

void LaySNMP(std::uint8_t* payload, std::uintptr_t, std::uintptr_t b) {
  EncodeSNMP(*reinterpret_cast<const SnmpRecord*>(b), payload);
}

void LayPhyMode(std::uint8_t* payload, std::uintptr_t, std::uintptr_t b) {
  std::memcpy(payload, reinterpret_cast<const PhyModeRecord*>(b), sizeof(PhyModeRecord));
}

}  // namespace darv

using namespace darv;

namespace {

// Going through unsigned stops sign extension: where uintptr_t has 64 bits, -1 becomes 0xFFFFFFFF
// and not all ones. Handlers narrow the result again to the width they send.
std::uintptr_t Value(int v) { return static_cast<std::uintptr_t>(static_cast<unsigned>(v)); }

}  // namespace

extern "C" {

// The lambda tests the original int, not the packed copy, so a negative index is seen as negative:
// 0, 64 and 255 pass, -1 and 65 do not.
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
  IfConfigOut out{count, entries};
  return QueryFrame(handle, NonNull(count, entries), kQueryIfConfig, Value(max), Arg(&out),
                    [&](const DeviceSlot&) { return max >= 1 && max <= 64; });
}

DARV_API int DARV_CALL dsc_GetDNS(int handle, int index, std::uint32_t* dns1, std::uint32_t* dns2) {
  // Packs both outputs into the one argument left beside the selector; QueryDNS takes them apart
  // by position.
  std::uint32_t* servers[2] = {dns1, dns2};
  return QueryFrame(handle, NonNull(dns1, dns2), kQueryDNS, Value(index), Arg(servers),
                    [&](const DeviceSlot&) { return SelectorValid(index); });
}

DARV_API int DARV_CALL dsc_GetSNMP(int handle, SnmpRecord* record) {
  return QueryFrame(handle, NonNull(record), kQuerySNMP, 0, Arg(record));
}

DARV_API int DARV_CALL dsc_GetPHYStatus(int handle, int selector, PhyStatusRecord* record) {
  return QueryFrame(handle, NonNull(record), kQueryPHYStatus, Value(selector), Arg(record));
}

DARV_API int DARV_CALL dsc_SetIP(int handle, int index, std::uint32_t address) {
  return ConfigFrame(handle, kNoPointers, kConfigIP, Value(index), address,
                     [&](const DeviceSlot&) { return SelectorValid(index) && HostAddressUsable(address); });
}

DARV_API int DARV_CALL dsc_SetNetmask(int handle, int index, std::uint32_t address) {
  return ConfigFrame(handle, kNoPointers, kConfigNetmask, Value(index), address,
                     [&](const DeviceSlot&) { return SelectorValid(index); });
}

DARV_API int DARV_CALL dsc_SetGateway(int handle, int index, std::uint32_t address) {
  return ConfigFrame(handle, kNoPointers, kConfigGateway, Value(index), address,
                     [&](const DeviceSlot&) { return SelectorValid(index); });
}

// The value itself is not range-tested; ConfigIPConfig sends its low byte.
DARV_API int DARV_CALL dsc_SetIPConfig(int handle, int index, int value) {
  return ConfigFrame(handle, kNoPointers, kConfigIPConfig, Value(index), Value(value),
                     [&](const DeviceSlot&) { return SelectorValid(index); });
}

DARV_API int DARV_CALL dsc_SetIPLocation(int handle, int index, const IpLocationRecord* record) {
  // The record is tested with the handle range, before the login test.
  return ConfigFrame(handle, NonNull(record), kConfigIPLocation, Value(index), Arg(record), [&](const DeviceSlot&) {
    // One less than the array leaves room for the terminator that ConfigIPLocation relies on.
    // Reading record->text here depends on the NonNull test having come first.
    return SelectorValid(index) && TextFits(record->text, sizeof record->text - 1);
  });
}

// Selector 0 is refused here although dsc_GetDNS accepts it.
DARV_API int DARV_CALL dsc_SetDNS(int handle, int index, std::uint32_t dns1, std::uint32_t dns2) {
  const std::uint32_t servers[2] = {dns1, dns2};
  return ConfigFrame(handle, kNoPointers, kConfigDNS, Value(index), Arg(servers),
                     [&](const DeviceSlot&) { return DnsSelectorValid(index); });
}

DARV_API int DARV_CALL dsc_SetSNMP(int handle, const SnmpRecord* record) {
  return ConfigFrame(handle, kNoPointers, kConfigSNMP, 0, Arg(record),
                     [&](const DeviceSlot&) { return record != nullptr; });
}

DARV_API int DARV_CALL dsc_SetPhyMode(int handle, const PhyModeRecord* record) {
  return ConfigFrame(handle, kNoPointers, kConfigPhyMode, 0, Arg(record),
                     [&](const DeviceSlot&) { return record != nullptr; });
}

}  // extern "C"
