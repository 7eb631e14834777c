// Simulated device state and commands: uploaded firmware and files,
// configuration banks, the user application's configuration, the log.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>

#include "sim/area.h"

namespace darvsim {

constexpr std::size_t kBankBytes = 32768;

// What the last completed upload with one command left on the device.
struct StoredImage {
  std::uint32_t length = 0;
  std::uint8_t md5[16] = {};
  Bytes bytes;
  int uploads = 0;  // completed uploads with this command
};

// Scripted behaviour of one transfer command beyond its first reply (which
// Device::SetConfig scripts as for any command).
struct TransferScript {
  std::uint32_t processingMs = 0;  // uploads: before the verdict
  int verdictStatus = 1;           // uploads: status byte of the verdict (command 20: of its reply)
  int verdictCommand = -1;         // >= 0: byte 0 of the verdict instead of the command
  bool noVerdict = false;          // uploads: take the data, never answer
  std::int64_t stopAt = -1;        // uploads: after this many data bytes stop reading...
  bool stopCloses = false;         // ...and close the connection (else stall)
  std::int64_t announce = -1;      // downloads: >= 0: the count announced
  std::int64_t sendOnly = -1;      // downloads: >= 0: data bytes actually sent
  bool closeAfterData = false;     // downloads: close once the data are sent
  std::size_t piece = 0;           // downloads: data in pieces of this many bytes...
  std::uint32_t gapMs = 0;         // ...this far apart
};

struct TransferState {
  StoredImage firmware;     // command 5
  StoredImage file;         // command 6
  StoredImage application;  // command 8
  // Written by commands 11 (replaced) and 30 (overwritten from the start,
  // the rest kept); served by command 12.
  Bytes apConfig;
  int apConfigUploads = 0;
  // Configuration banks by number, kBankBytes each; a bank never written or
  // erased (command 29) holds 0xFF bytes.
  std::map<std::uint32_t, Bytes> banks;
  Bytes log;                             // served by command 13
  int userApValue = -1;                  // the last command 9 value
  int userApClears = 0;                  // command 14
  Bytes changeFirmware;                  // the last command 24 payload
  std::map<int, TransferScript> script;  // by command
  // When the latest verdict of an upload was built (it leaves
  // processingMs later).
  std::chrono::steady_clock::time_point lastVerdictAt{};
};

}  // namespace darvsim
