// Handlers of the port operating modes commands, in the two command tables,
// and the decoders of their replies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/transport.h"
#include "query/transport.h"

namespace darv {

int QueryOpMode(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                std::uintptr_t b, const LibOptions& options);
int QueryDataPacking(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                     std::uintptr_t b, const LibOptions& options);
int QueryInactivityTime(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                        std::uintptr_t b, const LibOptions& options);
int QueryTCPAliveTime(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                      std::uintptr_t b, const LibOptions& options);
int QueryDriverMode(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                    std::uintptr_t b, const LibOptions& options);
int QueryTCPServerMode(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                       std::uintptr_t b, const LibOptions& options);
int QueryTCPClientMode(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                       std::uintptr_t b, const LibOptions& options);
int QueryUDPMode(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                 std::uintptr_t b, const LibOptions& options);
int ConfigOpMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigDataPacking(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigInactivityTime(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigTCPAlive(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigDriverMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigTCPServerMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigTCPClientMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigUDPMode(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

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

}  // namespace darv
