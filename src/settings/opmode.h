// Rows and handlers of the port operating modes commands, in the two command tables,
// and the decoders of their replies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/transport.h"
#include "query/transport.h"
#include "settings/rows.h"

namespace darv {

int ConfigTCPClientMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

// Decoders of the replies, over the bytes received (header included) for a
// request of `port`: the entries written to `out`, or -1 when the reply is
// refused whole and nothing is written.
int DecodeOpMode(const std::uint8_t* reply, std::size_t received, int port, std::int32_t* out);
int DecodeDataPacking(const std::uint8_t* reply, std::size_t received, int port, DataPackingEntry* out);
// Inactivity time and TCP alive time: the low 16 bits of each 32-bit entry.
int DecodePortTime(const std::uint8_t* reply, std::size_t received, int port, std::uint16_t* out);
int DecodeDriverMode(const std::uint8_t* reply, std::size_t received, int port, std::uint8_t* out);
int DecodeTCPServerMode(const std::uint8_t* reply, std::size_t received, int port, TCPServerModeEntry* out);
// One record at offset 24 whatever byte 21 says: 1, or -1 for a reply
// without the whole record.
int DecodeTCPClientMode(const std::uint8_t* reply, std::size_t received, TCPClientModeRecord* out);
int DecodeUDPMode(const std::uint8_t* reply, std::size_t received, int port, UDPModeEntry* out);

// Entry copies of the port tables and payload layers of the commands, from
// `a` (the port) and `b`.
void CopyOpMode(const std::uint8_t* entries, int n, std::int32_t* out);
void CopyPacking(const std::uint8_t* entries, int n, DataPackingEntry* out);
void CopyTime(const std::uint8_t* entries, int n, std::uint16_t* out);
void CopyServer(const std::uint8_t* entries, int n, TCPServerModeEntry* out);
void CopyClient(const std::uint8_t* entries, int n, TCPClientModeRecord* out);
void CopyUDP(const std::uint8_t* entries, int n, UDPModeEntry* out);
void LayOpMode(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LayDataPacking(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LayPortTime(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LayDriverMode(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LayTCPServerMode(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LayUDPMode(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);

constexpr std::size_t kPackingEntry = 8;
constexpr std::size_t kTimeEntry = 4;
constexpr std::size_t kServerEntry = 8;
constexpr std::size_t kClientRecord = 172;
constexpr std::size_t kUDPEntry = 52;
constexpr std::size_t kUDPBlock = 48;

inline constexpr PortTableRow<std::int32_t> kOpModeQuery{PortRequest::kPort, 1, CopyOpMode};
// Its request carries the option byte, which the export leaves 0.
inline constexpr PortTableRow<DataPackingEntry> kDataPackingQuery{PortRequest::kPortOption, kPackingEntry, CopyPacking};
inline constexpr PortTableRow<std::uint16_t> kPortTimeQuery{PortRequest::kPort, kTimeEntry, CopyTime};
inline constexpr PortTableRow<std::uint8_t> kDriverModeQuery{PortRequest::kPort, 1, CopyEntries<std::uint8_t>};
inline constexpr PortTableRow<TCPServerModeEntry> kTCPServerModeQuery{PortRequest::kPort, kServerEntry, CopyServer};
// One port only (the export refuses 0), so the one-entry rule applies: the
// record at offset 24, byte 21 not read.
inline constexpr PortTableRow<TCPClientModeRecord> kTCPClientModeQuery{PortRequest::kPort, kClientRecord, CopyClient};
inline constexpr PortTableRow<UDPModeEntry> kUDPModeQuery{PortRequest::kPort, kUDPEntry, CopyUDP};
// The port and the mode byte, two zeros.
inline constexpr CommandRow kOpModeCommand{4, LayOpMode};
inline constexpr CommandRow kDataPackingCommand{8, LayDataPacking};
// The port, three zeros and a 32-bit time whose upper 16 bits are zero.
inline constexpr CommandRow kPortTimeCommand{8, LayPortTime};
inline constexpr CommandRow kDriverModeCommand{2, LayDriverMode};
inline constexpr CommandRow kTCPServerModeCommand{9, LayTCPServerMode};
inline constexpr CommandRow kUDPModeCommand{4 + kUDPBlock + 2, LayUDPMode};

}  // namespace darv
