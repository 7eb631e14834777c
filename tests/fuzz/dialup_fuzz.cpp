// Dial-up, modem, routing and command state replies, and the PPP
// configuration and authentication table whose secrets come masked.
#include "fuzz/fuzz.h"
#include "settings/dialup.h"

// Feeds fuzzed bytes to one dial-up decoder per run and aborts when it breaks its contract.
// Leading bytes choose the decoder, port and login password. Rest then takes whatever is left as
// the reply, so it has to come last. Status 1 means the outputs are checked; a refusal must leave
// canary-filled outputs as they were.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace darvfuzz;
  Input in(data, size);
  const int which = in.Pick(7);
  const int port = in.Between(0, 16);
  // The login password, at most 15 characters.
  char password[16] = {};
  const int n = in.Between(0, 15);
  // Each character is 1 to 255, never 0, so the text has exactly n characters: byte 254 gives 255,
  // byte 255 gives 1.
  for (int i = 0; i < n; ++i) password[i] = static_cast<char>(1 + in.Byte() % 255);
  std::size_t length = 0;
  const std::uint8_t* reply = in.Rest(&length);
  switch (which) {
    case 0:
      Record<CmdStateRecord>([&](CmdStateRecord* r) { return darv::DecodeCmdState(reply, length, r); },
                             Any<CmdStateRecord>);
      break;
    case 1:
      Record<std::uint8_t>([&](std::uint8_t* v) { return darv::DecodeModemSetting(reply, length, v); },
                           Any<std::uint8_t>);
      break;
    case 2: {
      Out<PPPStatusEntry> entries(16);
      const int status = darv::DecodePPPStatus(reply, length, port, entries.get());
      Require(status == 1 || (status == 0 && entries.Untouched()));
      // A single port's entry goes to index 0, whatever the port number.
      if (port != 0) Require(entries.UntouchedFrom(1));
      break;
    }
    case 3: {
      Out<PPPStatisticEntry> entries(16);
      const int status = darv::DecodePPPStatistic(reply, length, port, entries.get());
      Require(status == 1 || (status == 0 && entries.Untouched()));
      if (port != 0) Require(entries.UntouchedFrom(1));
      break;
    }
    case 4: {
      Out<int> count;
      Out<RoutingEntry> entries(32);
      if (darv::DecodeRouting(reply, length, count.get(), entries.get()) == 1) {
        Require(count[0] >= 0 && count[0] <= 32);
        Require(entries.UntouchedFrom(static_cast<std::size_t>(count[0])));
      } else {
        Require(count.Untouched() && entries.Untouched());
      }
      break;
    }
    case 5: {
      Out<PPPConfigRecord> record;
      Out<int> ports;
      if (darv::DecodePPPConfig(reply, length, password, record.get(), ports.get()) == 1) {
        Require(Terminated(record[0].secret, sizeof record[0].secret));
        // The block starts as 0xA5, so zeros here mean the decoder cleared these bytes itself.
        Require(record[0].reserved[0] == 0 && record[0].reserved[1] == 0);
      } else {
        Require(record.Untouched() && ports.Untouched());
      }
      break;
    }
    default: {
      Out<int> count;
      // Zeroed instead of canary-filled, so a secret the decoder leaves unwritten still counts as
      // terminated; a refusal is judged by the count alone.
      PPPAuthTable* table = static_cast<PPPAuthTable*>(std::calloc(1, sizeof(PPPAuthTable)));
      if (darv::DecodePPPAuthTable(reply, length, password, count.get(), table) == 1) {
        Require(count[0] >= 0 && count[0] <= 16);
        for (const char* secret : table->secret) Require(Terminated(secret, 20));
      } else {
        Require(count.Untouched());
      }
      std::free(table);
    }
  }
  return 0;
}
