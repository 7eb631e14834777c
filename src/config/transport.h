// Configuration protocol transport: the login connection to a device's TCP
// port 4900 and one framed command at a time on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/state.h"

namespace darv {

constexpr std::size_t kConfigHeaderSize = 4;
constexpr std::uint32_t kConnectProgressCode = 0x80000001u;

int ConfigConnect(std::uint32_t address, plat::Socket* socket, const LibOptions& options);
// Sends one request and takes one reply into `reply` (header included).
int ConfigExchange(int command, plat::Socket socket, const void* request, std::size_t requestLength,
                   std::uint8_t* reply, std::size_t replyCapacity, const LibOptions& options,
                   std::size_t* replyLength = nullptr);
int ConfigClose(plat::Socket socket);

// The longest request payload of any command (the PPP authentication
// table: 648 bytes).
constexpr std::size_t kMaxConfigPayload = 648;

// The one command of every handler: the frame header, then `payload`; the
// reply into `reply` (header included; its size is the capacity), or, when
// `reply` is empty, a reply of the header alone. *length is what arrived.
// A payload longer than kMaxConfigPayload is refused (status 0) and nothing
// is sent. The request's copy is wiped afterwards: some carry secrets.
int ConfigCall(int command, plat::Socket socket, std::span<const std::uint8_t> payload, std::span<std::uint8_t> reply,
               const LibOptions& options, std::size_t* length = nullptr);

// The exchange status a reply's status byte gives for `command`.
int ConfigStatusOf(int command, std::uint8_t statusByte);

// What a reply of `received` bytes (a closed connection or failed receive
// is 0 or less) means for `command`: rejected unless it repeats the code and
// its length field counts the bytes after the header; else its status byte.
int ConfigReplyStatus(int command, const std::uint8_t* reply, int received);

// Header of a request frame: code, status 1, big-endian payload length.
void ConfigFrameHeader(std::uint8_t* buffer, int command, std::size_t payloadLength);

using ConfigHandler = int (*)(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

struct ConfigCommand {
  std::uint32_t code;
  ConfigHandler handler;
};

// Every configuration code's handler but the transfers', ended by an
// all-zero entry; in commands/config.cpp, above the transport and the areas.
extern const ConfigCommand kConfigCommandTable[];

}  // namespace darv
