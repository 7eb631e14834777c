// Handlers of the serial port settings commands, in the two command tables,
// and the decoders of their replies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/transport.h"
#include "query/transport.h"

namespace darv {

int QuerySerialIOCtl(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                     std::uintptr_t b, const LibOptions& options);
int QuerySerialFIFO(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                    std::uintptr_t b, const LibOptions& options);
int QuerySerialDataCount(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                         std::uintptr_t b, const LibOptions& options);
int QuerySerialLineStatus(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                          std::uintptr_t b, const LibOptions& options);
int QuerySerialInterface(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                         std::uintptr_t b, const LibOptions& options);
int QuerySerialPortName(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                        std::uintptr_t b, const LibOptions& options);
int ConfigSerialIOCtl(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigSerialFIFO(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigSerialInterface(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigSerialPortName(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

// Decoders of the replies, over the bytes received (header included) for a
// request of `port`: the entries written to `out`, or -1 when the reply is
// refused whole and nothing is written.
int DecodeSerialIOCtl(const std::uint8_t* reply, std::size_t received, int port, SerialIOCtlEntry* out);
// FIFO, interface and line status: one byte per port.
int DecodeSerialBytes(const std::uint8_t* reply, std::size_t received, int port, std::uint8_t* out);
int DecodeSerialDataCount(const std::uint8_t* reply, std::size_t received, int port, SerialDataCountEntry* out);
int DecodeSerialPortName(const std::uint8_t* reply, std::size_t received, int port, SerialPortNameEntry* out);

}  // namespace darv
