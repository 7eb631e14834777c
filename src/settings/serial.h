// Rows and handlers of the serial port settings commands, in the two command tables,
// and the decoders of their replies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/transport.h"
#include "query/transport.h"
#include "settings/rows.h"

namespace darv {

// Decoders of the replies, over the bytes received (header included) for a
// request of `port`: the entries written to `out`, or -1 when the reply is
// refused whole and nothing is written.
int DecodeSerialIOCtl(const std::uint8_t* reply, std::size_t received, int port, SerialIOCtlEntry* out);
// FIFO, interface and line status: one byte per port.
int DecodeSerialBytes(const std::uint8_t* reply, std::size_t received, int port, std::uint8_t* out);
int DecodeSerialDataCount(const std::uint8_t* reply, std::size_t received, int port, SerialDataCountEntry* out);
int DecodeSerialPortName(const std::uint8_t* reply, std::size_t received, int port, SerialPortNameEntry* out);

// Entry copies of the port tables and payload layers of the commands, from
// `a` (the port) and `b`.
void CopyIOCtl(const std::uint8_t* entries, int n, SerialIOCtlEntry* out);
void CopyDataCount(const std::uint8_t* entries, int n, SerialDataCountEntry* out);
void CopyPortName(const std::uint8_t* entries, int n, SerialPortNameEntry* out);
void LaySerialIOCtl(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LayPortByte(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);
void LaySerialPortName(std::uint8_t* payload, std::uintptr_t a, std::uintptr_t b);

constexpr std::size_t kIOCtlEntry = 8;
constexpr std::size_t kDataCountEntry = 16;
constexpr std::size_t kNameEntry = 16;
constexpr std::size_t kNamePayload = 20;

inline constexpr PortTableRow<SerialIOCtlEntry> kSerialIOCtlQuery{PortRequest::kPortOption, kIOCtlEntry, CopyIOCtl};
inline constexpr PortTableRow<std::uint8_t> kPortBytesWithOptionQuery{PortRequest::kPortOption, 1,
                                                                      CopyEntries<std::uint8_t>};
inline constexpr PortTableRow<std::uint8_t> kPortBytesQuery{PortRequest::kPort, 1, CopyEntries<std::uint8_t>};
inline constexpr PortTableRow<SerialDataCountEntry> kSerialDataCountQuery{PortRequest::kPort, kDataCountEntry,
                                                                          CopyDataCount};
inline constexpr PortTableRow<SerialPortNameEntry> kSerialPortNameQuery{PortRequest::kPort, kNameEntry, CopyPortName};
// The port and three setting bytes.
inline constexpr CommandRow kSerialIOCtlCommand{4, LaySerialIOCtl};
// The port and one byte.
inline constexpr CommandRow kPortByteCommand{2, LayPortByte};
inline constexpr CommandRow kSerialPortNameCommand{kNamePayload, LaySerialPortName};

}  // namespace darv
