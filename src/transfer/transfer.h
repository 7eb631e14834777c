// Transfers over the login connection: files to the device (upgrades),
// memory to and from its configuration banks, and the log and application
// configuration from it. Each runs its own loops (transfer/stream.h) rather
// than one framed command.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/transport.h"
#include "core/state.h"
#include "route/route.h"
#include "transfer/stream.h"

namespace darv {

// ---- Upgrades from files ----

// Announces `count` bytes with `command` (5, 6 or 8), sends them from the
// file's current position and waits upgradeTimeoutMs + 2 s for the verdict.
int UpgradeTransfer(int command, Link& link, plat::File file, std::uint32_t count, const LibOptions& options);

constexpr std::size_t kImageHeaderSize = 96;  // magic, 60 bytes unread, two section descriptors
constexpr std::size_t kImageNameSize = 44;    // the name area that may open the first section

struct ImageSection {
  int command = 0;  // the transfer command of the section's kind
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// The transfer command of a section kind (low 16 bits): 1 → 5, 2 → 6,
// 3 → 8; 0 for any other kind.
int ImageKindCommand(std::uint32_t kind);

// Decodes the header of a two-section image from the first `length` bytes
// of a file of `fileLength` bytes. False for an image of the wrong form: a
// header shorter than 96 bytes, no "*FRM" magic, a section kind outside the
// table, or a section that does not lie within the file.
bool DecodeFirmwareImage(const std::uint8_t* bytes, std::size_t length, std::uint64_t fileLength,
                         ImageSection sections[2]);

// Whether the name at the start of a first section (`length` bytes, up to
// the first zero) equals as many characters at the start of `expected`. An
// empty name passes. Reads `expected` no further than its terminator.
bool ImageNameMatches(const std::uint8_t* nameArea, std::size_t length, const char* expected);

// The two sections' shares of the processing time `total`: ⌊size × total /
// (sizeA + sizeB)⌋ each; both keep `total` when the sections are empty.
void SplitUpgradeTimeout(std::uint32_t total, std::uint32_t sizeA, std::uint32_t sizeB, std::uint32_t* a,
                         std::uint32_t* b);

// ---- Configuration banks and the application configuration ----

constexpr std::uint32_t kBankSize = 32768;
constexpr std::uint32_t kBankProgressCode = 0x80000015u;  // both bank directions report as command 21
constexpr std::uint32_t kBankReplyExtraMs = 1000;         // added to T for the bank upload's reply

// Sends the start of `command` (11 or 30) and `count` bytes from memory,
// then waits upgradeTimeoutMs for the verdict.
int BufferTransfer(int command, Link& link, const std::uint8_t* data, std::uint32_t count, const LibOptions& options);

// Command 20: `length` bytes into a bank; `bankField` is the 4 bytes the
// request carries for the bank number.
int BankUpload(Link& link, const std::uint8_t bankField[4], const std::uint8_t* data, std::uint32_t length,
               const LibOptions& options);

// Command 21 with the 12 request payload bytes `words`. Of the bytes the
// device announces, the first `room` go to `buffer` and the rest are read
// and dropped; *kept is how many were kept. Data waits last `dataWaitMs`.
int BankDownload(Link& link, const std::uint8_t words[12], std::uint8_t* buffer, std::uint32_t room,
                 std::uint32_t dataWaitMs, std::uint32_t* kept, const LibOptions& options);

// The count a command 21 reply announces: its header and payload (`length`
// bytes) must hold status byte 0 and at least the 4-byte count. False
// (refused) otherwise.
bool DecodeBankReply(const std::uint8_t header[4], const std::uint8_t* payload, std::size_t length,
                     std::uint32_t* count);

// ---- Log and application configuration retrieval ----

// Command 12 or 13: the device announces S bytes (stored in *total as soon
// as known); the first `capacity` go to `buffer`, the rest are dropped.
int ReceiveTransfer(int command, Link& link, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* total,
                    const LibOptions& options);

// The exchange status of a command 12 or 13 start reply and, on success,
// the count it announces (the payload must hold 4 bytes).
int DecodeReceiveStart(int command, const std::uint8_t header[4], const std::uint8_t* payload, std::size_t length,
                       std::uint32_t* count);

// ---- Running a transfer ----

// Runs `run(link)` on the slot's login connection between RouteSetUp and
// RouteTearDown. When it leaves the connection out of step, closes it
// there: the handle is logged out and the device sees the transfer end.
template <typename Run>
int OnLoginConnection(DeviceSlot& slot, Run run) {
  RouteScope route(*slot.record);
  Link link;
  link.socket = slot.loginSocket;
  int status = run(link);
  if (link.outOfStep) {
    ConfigClose(slot.loginSocket);
    slot.loginSocket = plat::kNoSocket;
  }
  return status;
}

}  // namespace darv
