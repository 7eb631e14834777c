// Rows and handlers of the network settings commands, in the two command tables.
#pragma once

#include "config/transport.h"
#include "query/transport.h"
#include "settings/rows.h"

namespace darv {

int QueryIfConfig(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options);

// Settings-set selectors: 0 to 64 and 255; the name-server command takes
// 1 to 64 and 255.
inline bool SelectorValid(int index) { return (index >= 0 && index <= 64) || index == 255; }
inline bool DnsSelectorValid(int index) { return index != 0 && SelectorValid(index); }
// An address whose last octet (network order) is 0 or 255 is no host's.
bool HostAddressUsable(std::uint32_t address);

// Outputs of dsc_GetIfConfig (`a` is its max).
struct IfConfigOut {
  int* count;
  IfConfigEntry* entries;
};

// Reply decoders, over a whole reply of `length` bytes (header included).
// Each writes its outputs only when it returns kStatusOk; a reply too short
// for what it reads is kStatusRejected.
int DecodeAddressReply(const std::uint8_t* reply, std::size_t length, std::uint32_t* address);
int DecodeIPConfigReply(const std::uint8_t* reply, std::size_t length, int* value);
int DecodeIPLocationReply(const std::uint8_t* reply, std::size_t length, IpLocationRecord* record);
int DecodeIfConfigReply(const std::uint8_t* reply, std::size_t length, int max, int* count, IfConfigEntry* entries);
int DecodeDNSReply(const std::uint8_t* reply, std::size_t length, std::uint32_t* dns1, std::uint32_t* dns2);
int DecodeSNMPReply(const std::uint8_t* reply, std::size_t length, SnmpRecord* record);
int DecodePHYStatusReply(const std::uint8_t* reply, std::size_t length, PhyStatusRecord* record);

// The 164-byte wire form of an SNMP record: texts two and three change
// places, bytes 1 to 3 zero.
constexpr std::size_t kSnmpPayload = 164;
void EncodeSNMP(const SnmpRecord& record, std::uint8_t payload[kSnmpPayload]);

// The name servers' decoder for the outputs of dsc_GetDNS, as two pointers.
int DecodeDNSInto(const std::uint8_t* reply, std::size_t length, std::uint32_t* const* servers);

// Payload layers of the commands, from `a` (the selector) and `b`.
void LayAddress(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LayIPConfig(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LayIPLocation(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LayDNS(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LaySNMP(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LayPhyMode(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);

constexpr std::size_t kAddressReply = kQueryHeaderSize + 4;
constexpr std::size_t kIPConfigReply = kQueryHeaderSize + 1;
constexpr std::size_t kIPLocationReply = kQueryHeaderSize + 44;
constexpr std::size_t kDNSReply = kQueryHeaderSize + 8;
constexpr std::size_t kSNMPReply = kQueryHeaderSize + kSnmpPayload;
constexpr std::size_t kPHYStatusReply = kQueryHeaderSize + 12;
constexpr std::size_t kIPLocationPayload = 48;

// Addresses, IP configuration, IP location and name servers by settings
// set; the SNMP record; the physical layer by its selector byte.
inline constexpr QueryRow<std::uint32_t> kAddressQuery{Request::kSelector16, kAddressReply, DecodeAddressReply};
inline constexpr QueryRow<int> kIPConfigQuery{Request::kSelector16, kIPConfigReply, DecodeIPConfigReply};
inline constexpr QueryRow<IpLocationRecord> kIPLocationQuery{Request::kSelector16, kIPLocationReply,
                                                             DecodeIPLocationReply};
inline constexpr QueryRow<std::uint32_t* const> kDNSQuery{Request::kSelector16, kDNSReply, DecodeDNSInto};
inline constexpr QueryRow<SnmpRecord> kSNMPQuery{Request::kNone, kSNMPReply, DecodeSNMPReply};
inline constexpr QueryRow<PhyStatusRecord> kPHYStatusQuery{Request::kByte, kPHYStatusReply, DecodePHYStatusReply};
// Commands 33 to 35: the address first, the selector behind it.
inline constexpr CommandRow kAddressCommand{6, LayAddress};
inline constexpr CommandRow kIPConfigCommand{3, LayIPConfig};
inline constexpr CommandRow kIPLocationCommand{kIPLocationPayload, LayIPLocation};
inline constexpr CommandRow kDNSCommand{12, LayDNS};
inline constexpr CommandRow kSNMPCommand{kSnmpPayload, LaySNMP};
inline constexpr CommandRow kPhyModeCommand{sizeof(PhyModeRecord), LayPhyMode};

}  // namespace darv
