// Alert, port alert, IP filter and mail alert replies (the mail account
// reply, whose password comes masked, is in mask_fuzz).
#include "core/codes.h"
#include "fuzz/fuzz.h"
#include "settings/alerts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace darvfuzz;
  Input in(data, size);
  const int which = in.Pick(4);
  const int port = in.Between(0, 16);
  const int filter = in.Between(0, 16);
  std::size_t length = 0;
  const std::uint8_t* reply = in.Rest(&length);
  switch (which) {
    case 0:
      Record<MailAlertRecord>([&](MailAlertRecord* r) { return darv::DecodeMailAlertReply(reply, length, r); },
                              [&](const MailAlertRecord& r) {
                                // A block copy of the payload, texts included.
                                return std::memcmp(&r, reply + 20, sizeof r) == 0;
                              });
      break;
    case 1:
      Record<AlertRecord>([&](AlertRecord* r) { return darv::DecodeAlertReply(reply, length, r); }, Any<AlertRecord>);
      break;
    case 2: {
      // Entries as the port table gives them; a status, not a count.
      Out<PortAlertEntry> entries(16);
      const int status = darv::DecodePortAlertReply(reply, length, port, entries.get());
      Require(status == darv::kStatusOk || (status == darv::kStatusRejected && entries.Untouched()));
      if (port != 0) Require(entries.UntouchedFrom(1));
      break;
    }
    default: {
      // The whole table (16 entries) for 0, else the caller's one entry.
      Out<int> flag;
      Out<IpFilterEntry> entries(filter == 0 ? 16 : 1);
      const int status = darv::DecodeIPFilterReply(reply, length, filter, flag.get(), entries.get());
      Require(status == darv::kStatusOk ||
              (status == darv::kStatusRejected && flag.Untouched() && entries.Untouched()));
      if (status == darv::kStatusOk) Require(flag[0] >= 0 && flag[0] < 256);
    }
  }
  return 0;
}
