// Identity and system status replies: texts, records, the network status
// table in one reply and page by page.
#include "fuzz/fuzz.h"
#include "settings/identity.h"

// Runs one identity or status decoder on a fuzzed reply and checks what it wrote. The decoder
// choice and max are read first, and Rest hands over the remaining bytes as the reply. Single
// values and plain records go through Record, while the other cases hold their own canary-filled
// outputs. A refused reply must leave those outputs unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace darvfuzz;
  Input in(data, size);
  const int which = in.Pick(7);
  const int max = in.Between(1, 256);
  std::size_t length = 0;
  const std::uint8_t* reply = in.Rest(&length);
  switch (which) {
    case 0: {
      Out<char> text(40);
      if (darv::DecodeTextReply(reply, length, text.get()) == 1) {
        Require(CleanText(text.get(), 40));
      } else {
        Require(text.Untouched());
      }
      break;
    }
    case 1:
      Record<FsInfoRecord>([&](FsInfoRecord* r) { return darv::DecodeFsInfoReply(reply, length, r); },
                           Any<FsInfoRecord>);
      break;
    case 2:
      Record<int>([&](int* v) { return darv::DecodeValue16Reply(reply, length, v); },
                  [](int v) { return v >= 0 && v <= 0xFFFF; });
      break;
    case 3:
      Record<int>([&](int* v) { return darv::DecodeWatchdogReply(reply, length, v); },
                  [](int v) { return v == 0 || v == 1; });
      break;
    case 4: {
      Out<ApInfoRecord> info;
      if (darv::DecodeAPInfoReply(reply, length, info.get()) == 1) {
        Require(CleanText(info[0].text, sizeof info[0].text));
        // These bytes must still hold the canary even after success: the decoder leaves them
        // alone, neither filling nor clearing them.
        Require(info[0].reserved50[0] == kCanary && info[0].reserved50[1] == kCanary);
      } else {
        Require(info.Untouched());
      }
      break;
    }
    case 5: {
      Out<int> count;
      Out<NetstatEntry> entries(static_cast<std::size_t>(max));
      if (darv::DecodeNetstatReply(reply, length, max, count.get(), entries.get()) == 1) {
        const int n = count[0];
        Require(n >= 0 && n <= max);
        // Needs an explicit write by the decoder, since the canary left there would not be 0.
        for (int i = 0; i < n; ++i) Require(entries[static_cast<std::size_t>(i)].byte15 == 0);
        NetstatEntry zero{};
        // The unused tail up to max must be zeroed, not left alone: with max 10 and a count of 3,
        // entries 3 to 9 are all zero bytes.
        for (int i = n; i < max; ++i)
          Require(std::memcmp(&entries[static_cast<std::size_t>(i)], &zero, sizeof zero) == 0);
      } else {
        Require(count.Untouched() && entries.Untouched());
      }
      break;
    }
    default: {
      Out<NetstatEntry> entries(static_cast<std::size_t>(max));
      Out<int> added;
      Out<std::uint16_t> cursor;
      if (darv::DecodeNetstatPage(reply, length, max, entries.get(), added.get(), cursor.get()) == 1) {
        Require(added[0] >= 0 && added[0] <= max);
        // Unlike the whole-table decoder above, a page leaves the entries after those it added
        // untouched.
        Require(entries.UntouchedFrom(static_cast<std::size_t>(added[0])));
      } else {
        Require(entries.Untouched() && added.Untouched() && cursor.Untouched());
      }
    }
  }
  return 0;
}
