// Handlers of the network settings commands, in the two command tables.
#pragma once

#include "config/transport.h"
#include "query/transport.h"

namespace darv {

int QueryIP(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t b,
            const LibOptions& options);
int QueryNetmask(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options);
int QueryGateway(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options);
int QueryIPConfig(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options);
int QueryIPLocation(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                    std::uintptr_t b, const LibOptions& options);
int QueryIfConfig(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                  std::uintptr_t b, const LibOptions& options);
int QueryDNS(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t b,
             const LibOptions& options);
int QuerySNMP(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t b,
              const LibOptions& options);
int QueryPHYStatus(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                   std::uintptr_t b, const LibOptions& options);
int ConfigIP(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigNetmask(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigGateway(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigIPConfig(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigIPLocation(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigDNS(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigSNMP(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigPhyMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

// Settings-set selectors: 0 to 64 and 255; the name-server command takes
// 1 to 64 and 255.
inline bool SelectorValid(int index) { return (index >= 0 && index <= 64) || index == 255; }
inline bool DnsSelectorValid(int index) { return index != 0 && SelectorValid(index); }
// An address whose last octet (network order) is 0 or 255 is no host's.
bool HostAddressUsable(std::uint32_t address);

// Arguments of dsc_GetIfConfig, passed as one.
struct IfConfigArgs {
  int max;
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

}  // namespace darv
