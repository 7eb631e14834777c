// Handlers of the serial port settings commands, in the two command tables.
#pragma once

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

}  // namespace darv
