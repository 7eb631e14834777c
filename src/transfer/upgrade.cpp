// Firmware, application and file upgrades from the host's disk, and the
// firmware selection command.
#include <cstring>

#include "config/commands.h"
#include "core/codes.h"
#include "core/fields.h"
#include "core/frame.h"
#include "transfer/transfer.h"

namespace darv {
namespace {

// The start frame is the header followed by the 4-byte count of data bytes to come.
constexpr std::size_t kStartSize = kConfigHeaderSize + 4;
// The two descriptors lie at 64 and 80 and end at 96, which is kImageHeaderSize.
constexpr std::size_t kFirstDescriptor = 64;
constexpr std::size_t kDescriptorSize = 16;
constexpr std::uint64_t kMostAnnounced = 0xFFFFFFFFu;

// Bytes read from the file at a time: one read per 64 chunks instead of one
// per chunk, which is what kept uploads below the wire's pace.
constexpr std::size_t kFileBlock = 64 * kTransferChunk;

// The file through one block on the caller's stack; it is never loaded
// whole, and no byte past the transfer's `left` is read, so the file stands
// where the transfer ends (the second section of an image seeks anyway).
struct FileChunks {
  plat::File file;
  std::uint32_t left;  // bytes of the transfer not yet read from the file
  std::size_t at = 0;
  std::size_t have = 0;
  std::uint8_t block[kFileBlock];

  static const std::uint8_t* Next(void* context, std::size_t length) {
    FileChunks* self = static_cast<FileChunks*>(context);
    if (self->have - self->at < length) {
      // Only after a short read does a chunk straddle two reads.
      std::memmove(self->block, self->block + self->at, self->have - self->at);
      self->have -= self->at;
      self->at = 0;
      while (self->have < length) {
        std::size_t want = sizeof self->block - self->have;
        if (want > self->left) want = self->left;
        if (want == 0) return nullptr;
        int n = plat::FileRead(self->file, self->block + self->have, want);
        if (n <= 0) return nullptr;  // shorter than announced, or unreadable
        self->have += static_cast<std::size_t>(n);
        self->left -= static_cast<std::uint32_t>(n);
      }
    }
    const std::uint8_t* chunk = self->block + self->at;
    self->at += length;
    return chunk;
  }
};

// Reads exactly `length` bytes; false on a short read or an error.
bool ReadExactly(plat::File file, std::uint8_t* out, std::size_t length) {
  std::size_t have = 0;
  while (have < length) {
    int n = plat::FileRead(file, out + have, length - have);
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  return true;
}

// Owns the file for one upgrade and closes it on every return path. Copying is off because two
// owners would close the same file twice. A failed open shows as kNoFile from get(), which callers
// test first.
class OpenFile {
 public:
  explicit OpenFile(const char* path) : file_(plat::FileOpen(path)) {}
  ~OpenFile() { plat::FileClose(file_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  plat::File get() const { return file_; }

 private:
  plat::File file_;
};

// The handle's upgradeTimeoutMs set to a section's share for the length of
// its transfer, and back to the value on entry on every way out.
class UpgradeTimeoutShare {
 public:
  // entry_ is initialised before the body overwrites the option, so it holds the caller's value.
  UpgradeTimeoutShare(DeviceSlot& slot, std::uint32_t share) : slot_(slot), entry_(slot.options.upgradeTimeoutMs) {
    slot_.options.upgradeTimeoutMs = share;
  }
  ~UpgradeTimeoutShare() { slot_.options.upgradeTimeoutMs = entry_; }
  UpgradeTimeoutShare(const UpgradeTimeoutShare&) = delete;
  UpgradeTimeoutShare& operator=(const UpgradeTimeoutShare&) = delete;

 private:
  DeviceSlot& slot_;
  std::uint32_t entry_;
};

int SendSection(DeviceSlot& slot, plat::File file, const ImageSection& section, std::uint32_t share) {
  // Seeks before the timeout or the connection is touched, so a failed seek sends nothing to the
  // device.
  if (!plat::FileSeek(file, section.offset)) return DSC_EFILE;
  // Must outlive the transfer: UpgradeTransfer gets slot.options by reference, and the verdict
  // wait reads the share from there.
  UpgradeTimeoutShare timeout(slot, share);
  return ResultOf(OnLoginConnection(
      slot, [&](Link& link) { return UpgradeTransfer(section.command, link, file, section.size, slot.options); }));
}

// The whole file with one command.
int UpgradeWholeFile(int handle, const char* path, int command) {
  return LoginFrame(handle, NonNull(path), [&](DeviceSlot& slot) {
    OpenFile file(path);
    if (file.get() == plat::kNoFile) return DSC_EFILE;
    std::int64_t length = plat::FileLength(file.get());
    if (length < 0) return DSC_EFILE;
    // The start announces the length in 32 bits: a longer file is the
    // caller's to fix, refused before anything is sent (no device refused it).
    if (static_cast<std::uint64_t>(length) > kMostAnnounced) return DSC_EFILE;
    if (length > 0) {
      // A path that opens but cannot be read (a directory) is refused
      // here rather than after the start.
      std::uint8_t probe[1];
      if (plat::FileRead(file.get(), probe, sizeof probe) != 1 || !plat::FileSeek(file.get(), 0)) return DSC_EFILE;
    }
    return ResultOf(OnLoginConnection(slot, [&](Link& link) {
      return UpgradeTransfer(command, link, file.get(), static_cast<std::uint32_t>(length), slot.options);
    }));
  });
}

// Both sections of a firmware image, each a transfer of its own.
int UpgradeImage(int handle, const char* path, const ImageNameCheck* nameCheck) {
  return LoginFrame(handle, NonNull(path), [&](DeviceSlot& slot) {
    OpenFile file(path);
    if (file.get() == plat::kNoFile) return DSC_EFILE;
    std::int64_t length = plat::FileLength(file.get());
    if (length < 0) return DSC_EFILE;
    std::uint8_t header[kImageHeaderSize];
    ImageSection sections[2];
    // The header and both descriptors are checked before the first exchange, so a malformed image
    // is refused without starting either section's transfer.
    if (!ReadExactly(file.get(), header, sizeof header) ||
        !DecodeFirmwareImage(header, sizeof header, static_cast<std::uint64_t>(length), sections)) {
      return DSC_EDEV252;
    }
    // Only the low byte of `check` switches the comparison on: 0x01 does, 0x100 does not.
    if (nameCheck != nullptr && (nameCheck->check & 0xFFu) != 0) {
      std::uint8_t name[kImageNameSize];
      // A first section shorter than the name area is compared over the bytes it has, so a 10-byte
      // section reads 10. With size 0 nothing is read and the name passes.
      std::size_t n = sections[0].size < sizeof name ? sections[0].size : sizeof name;
      if (!plat::FileSeek(file.get(), sections[0].offset)) return DSC_EFILE;
      if (!ReadExactly(file.get(), name, n) || !ImageNameMatches(name, n, nameCheck->name)) return DSC_EDEV252;
    }
    std::uint32_t shareA = 0, shareB = 0;
    // Both shares are computed from the handle's own timeout before SendSection temporarily
    // replaces it.
    SplitUpgradeTimeout(slot.options.upgradeTimeoutMs, sections[0].size, sections[1].size, &shareA, &shareB);
    int result = SendSection(slot, file.get(), sections[0], shareA);
    if (result != DSC_OK) return result;  // the second section is not sent
    return SendSection(slot, file.get(), sections[1], shareB);
  });
}

// Both addresses of command 24: the most significant byte of the value as
// held is neither 0x00 nor 0xFF.
bool ChangeFirmwareAddressOk(std::uint32_t address) {
  // 0x00FFFFFF and 0xFF000000 are refused, while 0x01000000 passes.
  std::uint32_t top = address >> 24;
  return top != 0x00 && top != 0xFF;
}

}  // namespace

int ImageKindCommand(std::uint32_t kind) {
  struct Entry {
    std::uint16_t kind;
    int command;
  };
  static const Entry kImageKindTable[] = {
      {1, kConfigUpgradeFirmware},
      {2, kConfigUpgradeFile},
      {3, kConfigUpgradeAP},
  };
  for (const Entry& e : kImageKindTable) {
    // The high 16 bits are ignored: 0x00010002 is looked up as kind 2.
    if (e.kind == static_cast<std::uint16_t>(kind)) return e.command;
  }
  return 0;
}

bool DecodeFirmwareImage(const std::uint8_t* bytes, std::size_t length, std::uint64_t fileLength,
                         ImageSection sections[2]) {
  // The descriptor reads below reach into the last 16 bytes of the header, so `bytes` must hold
  // all 96.
  if (length < kImageHeaderSize || fileLength < kImageHeaderSize) return false;
  if (std::memcmp(bytes, "*FRM", 4) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    const std::uint8_t* d = bytes + kFirstDescriptor + static_cast<std::size_t>(i) * kDescriptorSize;
    ImageSection s;
    s.command = ImageKindCommand(GetLittleEndian32(d));
    s.offset = GetLittleEndian32(d + 4);
    s.size = GetLittleEndian32(d + 8);
    if (s.command == 0) return false;
    // Summed in 64 bits, since offset 0xFFFFFFFF plus size 2 would wrap to 1 and seem to fit. A
    // section that ends exactly at the end of the file is accepted.
    if (static_cast<std::uint64_t>(s.offset) + s.size > fileLength) return false;
    // Stored one at a time, so sections[0] may be filled although the second descriptor is then
    // refused. Use the array only after a true result.
    sections[i] = s;
  }
  return true;
}

// The image's name needs only to be a prefix: "ABC" in the image passes against "ABCD" but fails
// against "AB".
bool ImageNameMatches(const std::uint8_t* nameArea, std::size_t length, const char* expected) {
  for (std::size_t i = 0; i < length && nameArea[i] != 0; ++i) {
    // A shorter expected name ends in its terminator, which differs here.
    if (static_cast<std::uint8_t>(expected[i]) != nameArea[i]) return false;
  }
  return true;
}

// With a total of 60000, sizes 1000 and 3000 get 15000 and 45000. Rounding down can lose a
// millisecond: a total of 100 over sizes 1 and 2 gives 33 and 66. The products are formed in 64
// bits, where two 32-bit factors fit.
void SplitUpgradeTimeout(std::uint32_t total, std::uint32_t sizeA, std::uint32_t sizeB, std::uint32_t* a,
                         std::uint32_t* b) {
  std::uint64_t sum = static_cast<std::uint64_t>(sizeA) + sizeB;
  if (sum == 0) {
    *a = *b = total;
    return;
  }
  *a = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sizeA) * total / sum);
  *b = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sizeB) * total / sum);
}

int UpgradeTransfer(int command, Link& link, plat::File file, std::uint32_t count, const LibOptions& options) {
  NonBlockingScope mode(link.socket);
  if (!mode.ok()) return kStatusSocket;
  std::uint8_t start[kStartSize];
  ConfigFrameHeader(start, command, 4);
  PutBigEndian32(start + kConfigHeaderSize, count);
  std::uint8_t reply[kConfigHeaderSize];
  int status = ConfigExchange(command, link.socket, start, sizeof start, reply, sizeof reply, options);
  if (status != kStatusOk) return status;
  // From here the device waits for the data: every failure leaves it out
  // of step.
  FileChunks chunks;
  chunks.file = file;
  chunks.left = count;
  const ChunkSource source{&FileChunks::Next, &chunks};
  WaitBudget budget(options);
  status = SendPhase(command, link, source, count, true, options, budget);
  if (status != kStatusOk) return status;
  return AwaitVerdict(command, link, kVerdictGraceMs, true, options);
}

}  // namespace darv

using namespace darv;

extern "C" {

DARV_API int DARV_CALL dsc_Upgrade(int handle, const char* path) {
  return UpgradeWholeFile(handle, path, kConfigUpgradeFirmware);
}

// Sends the same command as dsc_Upgrade, so the two entry points behave alike.
DARV_API int DARV_CALL dsc_UpgradeKernel(int handle, const char* path) {
  return UpgradeWholeFile(handle, path, kConfigUpgradeFirmware);
}

DARV_API int DARV_CALL dsc_UpgradeAP(int handle, const char* path) {
  return UpgradeWholeFile(handle, path, kConfigUpgradeAP);
}

DARV_API int DARV_CALL dsc_UpgradeFile(int handle, const char* path) {
  return UpgradeWholeFile(handle, path, kConfigUpgradeFile);
}

DARV_API int DARV_CALL dsc_UpgradeAPKernel(int handle, const char* path) { return UpgradeImage(handle, path, nullptr); }

// A null `nameCheck` is accepted and skips the name comparison, which makes the call equal to
// dsc_UpgradeAPKernel.
DARV_API int DARV_CALL dsc_Upgrade_WebKernel(int handle, const char* path, const ImageNameCheck* nameCheck) {
  return UpgradeImage(handle, path, nameCheck);
}

DARV_API int DARV_CALL dsc_SetChangeFirmware(int handle, std::uint32_t firstAddress, std::uint32_t firstValue,
                                             std::uint32_t secondValue, std::uint32_t secondAddress, int mode) {
  const std::uint32_t values[5] = {firstAddress, firstValue, secondValue, secondAddress,
                                   static_cast<std::uint32_t>(mode)};
  return ConfigFrame(handle, kNoPointers, kConfigChangeFirmware, 0, Arg(values), [&](const DeviceSlot&) {
    std::uint8_t m = static_cast<std::uint8_t>(mode);
    return ChangeFirmwareAddressOk(firstAddress) && ChangeFirmwareAddressOk(secondAddress) && (m == 1 || m == 2);
  });
}

}  // extern "C"
