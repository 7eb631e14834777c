// The transfer commands as a device carries them out: uploads whose raw
// bytes follow the start (5, 6, 8, 11, 30, 20), downloads whose data follow
// the reply (12, 13, 21), and the plain commands 9, 14, 24 and 29.
#include "sim/transfer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "sim/state.h"
#include "sim/wire.h"

namespace darvsim {
namespace {

// Carries out the transfer commands by setting up `r.stream`, which describes the raw bytes that
// travel outside the frames. Uploads go through Intake, which gathers the data and, once they are
// in, runs the command's `store` and builds the verdict; downloads go through Download, which puts
// the count in the reply and the data in `stream.out`. Both look up a TransferScript by command,
// which can change counts, verdicts and timing. Images, configuration and banks live in
// State::transfer, so later commands see what earlier ones stored.
constexpr std::uint8_t kRefused = 2;
constexpr std::uint8_t kPadByte = 0xA5;

Bytes CountPayload(std::uint32_t count) {
  return Bytes{static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
               static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}

// Payload bytes of a request, or nullptr when it is shorter than `need`.
const std::uint8_t* Payload(const ConfigRequest& r, std::size_t need) {
  // A minimum, not an exact length: extra bytes after `need` are accepted and ignored.
  return r.frame.size() >= kFrameHeaderBytes + need ? r.frame.data() + kFrameHeaderBytes : nullptr;
}

Bytes& Bank(TransferState& t, std::uint32_t number) {
  Bytes& bank = t.banks[number];
  // A bank of any other size is filled anew with 0xFF and loses what it held, so callers can rely
  // on kBankBytes bytes.
  if (bank.size() != kBankBytes) bank.assign(kBankBytes, 0xFF);
  return bank;
}

// An upload of `count` raw bytes after the request; `store` keeps them,
// then the verdict follows after the scripted processing time.
void Intake(ConfigRequest& r, std::uint8_t command, std::uint64_t count,
            std::function<std::uint8_t(State&, Bytes&)> store) {
  // A copy, so changing the script during an upload does not affect the one under way.
  TransferScript script;
  auto found = r.state.transfer.script.find(command);
  if (found != r.state.transfer.script.end()) script = found->second;
  // Shared by the two callbacks below, which outlive this call: one appends the pieces, the other
  // hands the whole to `store`.
  auto data = std::make_shared<Bytes>();
  // The count comes from the request and can be near 4 GiB, so at most 8 MiB are reserved ahead;
  // beyond that the buffer grows with the data received.
  data->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 8u << 20)));
  State* state = &r.state;
  r.stream.take = count;
  r.stream.taken = [data](const std::uint8_t* bytes, std::size_t length) {
    data->insert(data->end(), bytes, bytes + length);
  };
  r.stream.finish = [state, data, command, script, store]() -> Bytes {
    // Stored before the script is consulted, so the data are kept and lastVerdictAt is set even
    // when the verdict is withheld.
    std::uint8_t status = store(*state, *data);
    state->transfer.lastVerdictAt = std::chrono::steady_clock::now();
    if (script.noVerdict) return {};
    // A scripted status replaces a success only; a refusal by `store` stands.
    if (status == kConfigOk && script.verdictStatus >= 0) status = static_cast<std::uint8_t>(script.verdictStatus);
    std::uint8_t code = script.verdictCommand >= 0 ? static_cast<std::uint8_t>(script.verdictCommand) : command;
    return ConfigFrame(code, status);
  };
  r.stream.finishDelayMs = script.processingMs;
  r.stream.stopAt = script.stopAt;
  r.stream.stopCloses = script.stopCloses;
}

// Of the commands registered for UploadImage, 8 is the one that falls through to the application
// image.
StoredImage& ImageOf(TransferState& t, int command) {
  if (command == 5) return t.firmware;
  if (command == 6) return t.file;
  return t.application;
}

void UploadImage(ConfigRequest& r, Bytes& reply) {
  const std::uint8_t command = r.frame[0];
  const std::uint8_t* p = Payload(r, 4);
  if (p == nullptr) {
    reply = ConfigFrame(command, kRefused);
    return;
  }
  reply = ConfigFrame(command, kConfigOk);
  Intake(r, command, GetBe32(p), [command](State& state, Bytes& data) {
    StoredImage& image = ImageOf(state.transfer, command);
    image.length = static_cast<std::uint32_t>(data.size());
    Md5(data.data(), data.size(), image.md5);
    image.bytes = std::move(data);
    ++image.uploads;
    return kConfigOk;
  });
}

// Commands 11 and 30: no answer to the start, the data at once.
void UploadApConfig(ConfigRequest& r, Bytes&) {
  const std::uint8_t command = r.frame[0];
  const std::uint8_t* p = Payload(r, 4);
  r.noReply = true;
  if (p == nullptr) return;
  Intake(r, command, GetBe32(p), [command](State& state, Bytes& data) {
    Bytes& config = state.transfer.apConfig;
    if (command == 11) {
      config = data;
    } else {
      if (config.size() < data.size()) config.resize(data.size());
      std::copy(data.begin(), data.end(), config.begin());
    }
    ++state.transfer.apConfigUploads;
    return kConfigOk;
  });
}

// Command 20: the request, then the data; one reply after them.
void UploadBank(ConfigRequest& r, Bytes&) {
  const std::uint8_t* p = Payload(r, 8);
  r.noReply = true;
  if (p == nullptr) return;
  const std::uint32_t count = GetBe32(p);
  const std::uint32_t number = GetLe32(p + 4);
  Intake(r, 20, count, [number](State& state, Bytes& data) {
    if (data.size() > kBankBytes) return kRefused;
    std::copy(data.begin(), data.end(), Bank(state.transfer, number).begin());
    return kConfigOk;
  });
}

// A reply announcing `data` (or the scripted count) and the data after it.
void Download(ConfigRequest& r, Bytes& reply, std::uint8_t status, Bytes data) {
  const std::uint8_t command = r.frame[0];
  TransferScript script;
  auto found = r.state.transfer.script.find(command);
  if (found != r.state.transfer.script.end()) script = found->second;
  // The announced count and the bytes sent can be scripted apart. With 100 bytes of data, announce
  // 120 sends 120, the last 20 of them kPadByte; adding sendOnly 50 still announces 120 but sends
  // 50.
  std::uint32_t announced =
      script.announce >= 0 ? static_cast<std::uint32_t>(script.announce) : static_cast<std::uint32_t>(data.size());
  std::size_t sent = script.sendOnly >= 0 ? static_cast<std::size_t>(script.sendOnly) : announced;
  // Cuts or pads the by-value copy, so the stored data stay as they are.
  data.resize(sent, kPadByte);
  reply = ConfigFrame(command, status, CountPayload(announced));
  r.stream.out = std::move(data);
  r.stream.piece = script.piece;
  r.stream.gapMs = script.gapMs;
  r.stream.closeAfterOut = script.closeAfterData;
}

void DownloadBank(ConfigRequest& r, Bytes& reply) {
  const std::uint8_t* p = Payload(r, 12);
  if (p == nullptr) {
    reply = ConfigFrame(21, kRefused);
    return;
  }
  const std::uint32_t number = GetLe32(p), offset = GetLe32(p + 4), length = GetBe32(p + 8);
  const Bytes& bank = Bank(r.state.transfer, number);
  std::size_t from = std::min<std::size_t>(offset, kBankBytes);
  std::size_t n = std::min<std::size_t>(length, kBankBytes - from);
  Download(
      r, reply, 0,
      Bytes(bank.begin() + static_cast<std::ptrdiff_t>(from), bank.begin() + static_cast<std::ptrdiff_t>(from + n)));
}

}  // namespace

void RegisterTransfer(Registry& registry) {
  for (int command : {5, 6, 8}) registry.config[command] = UploadImage;
  for (int command : {11, 30}) registry.config[command] = UploadApConfig;
  registry.config[20] = UploadBank;
  registry.config[21] = DownloadBank;
  registry.config[12] = [](ConfigRequest& r, Bytes& reply) {
    Download(r, reply, kConfigOk, r.state.transfer.apConfig);
  };
  registry.config[13] = [](ConfigRequest& r, Bytes& reply) { Download(r, reply, kConfigOk, r.state.transfer.log); };
  registry.config[29] = [](ConfigRequest& r, Bytes& reply) {
    const std::uint8_t* p = Payload(r, 1);
    // The bank number is one byte here, so command 29 reaches banks 0 to 255, while 20 and 21 take
    // 32-bit numbers.
    if (p != nullptr) Bank(r.state.transfer, p[0]).assign(kBankBytes, 0xFF);
    reply = ConfigFrame(29, p != nullptr ? kConfigOk : kRefused);
  };
  registry.config[9] = [](ConfigRequest& r, Bytes& reply) {
    const std::uint8_t* p = Payload(r, 1);
    if (p != nullptr) r.state.transfer.userApValue = p[0];
    reply = ConfigFrame(9, p != nullptr ? kConfigOk : kRefused);
  };
  registry.config[14] = [](ConfigRequest& r, Bytes& reply) {
    ++r.state.transfer.userApClears;
    // Drops what command 8 stored, with its length, digest and upload count; userApClears is kept
    // apart and goes on counting.
    r.state.transfer.application = StoredImage{};
    reply = ConfigFrame(14, kConfigOk);
  };
  registry.config[24] = [](ConfigRequest& r, Bytes& reply) {
    const std::uint8_t* p = Payload(r, 17);
    // Keeps the first 17 payload bytes as they came; the stored firmware image is not touched.
    if (p != nullptr) r.state.transfer.changeFirmware.assign(p, p + 17);
    reply = ConfigFrame(24, p != nullptr ? kConfigOk : kRefused);
  };
}

}  // namespace darvsim
