// The IP location listener. It holds no state: the socket is the caller's
// from the start call to the end call.
#include "iplocation/listener.h"

#include <cstring>

#include "core/state.h"
#include "platform/platform.h"

namespace darv {
namespace {

constexpr std::uint8_t kMagic[4] = {'K', 'I', 'V', 'O'};
constexpr std::size_t kItemHeader = 2;  // type, length

// Where a fixed-size item goes, and its width; nullptr for types skipped.
std::uint8_t* FixedField(IPLocationReport* report, std::uint8_t type, std::size_t* width) {
  switch (type) {
    case 2:
      *width = sizeof report->item2;
      return report->item2;
    case 3:
      *width = sizeof report->item3;
      return report->item3;
    case 4:
      *width = sizeof report->item4;
      return report->item4;
    case 5:
      *width = sizeof report->item5;
      return report->item5;
    case 6:
      *width = sizeof report->item6;
      return report->item6;
    case 9:
      *width = sizeof report->item9;
      return report->item9;
    default:
      return nullptr;
  }
}

// Stores one item whose value has `available` bytes up to the end of the
// datagram. An item whose value runs past that end is not stored.
void StoreItem(IPLocationReport* report, std::uint8_t type, std::size_t size, const std::uint8_t* value,
               std::size_t available) {
  if (type == 1) {
    if (size > available) return;
    // Cut to the field and always terminated, so no tail of an earlier,
    // longer text reads as part of this one.
    std::size_t n = size < sizeof report->item1Text - 1 ? size : sizeof report->item1Text - 1;
    std::memcpy(report->item1Text, value, n);
    report->item1Text[n] = 0;
    return;
  }
  std::size_t width = 0;
  std::uint8_t* field = FixedField(report, type, &width);
  // The field's width is taken whatever the length byte says.
  if (field == nullptr || width > available) return;
  std::memcpy(field, value, width);
}

}  // namespace

bool DecodeLocationReport(const std::uint8_t* datagram, std::size_t length, IPLocationReport* report) {
  if (length < sizeof kMagic || std::memcmp(datagram, kMagic, sizeof kMagic) != 0) return false;
  std::size_t at = sizeof kMagic;
  while (at < length && length - at >= kItemHeader) {
    const std::uint8_t type = datagram[at];
    const std::size_t size = datagram[at + 1];
    const std::size_t value = at + kItemHeader;
    StoreItem(report, type, size, datagram + value, length - value);
    at = value + size;
  }
  return true;
}

}  // namespace darv

using namespace darv;

extern "C" {

DARV_API int DARV_CALL dsc_IPLocationStart(int* listener, unsigned address, int port) {
  if (!LibraryUsable()) return DSC_ENET;
  if (listener == nullptr || port < 0 || port > 0xffff) return DSC_EINVAL;
  plat::Socket s = plat::UdpSocket();
  if (s == plat::kNoSocket) return DSC_ENET;
  if (!plat::Bind(s, address, static_cast<std::uint16_t>(port))) {
    plat::Close(s);
    return DSC_ENET;
  }
  *listener = static_cast<int>(s);
  return DSC_OK;
}

DARV_API int DARV_CALL dsc_IPLocationPoll(int listener, IPLocationReport* report) {
  if (!LibraryUsable()) return DSC_ENET;
  if (report == nullptr || listener == -1) return DSC_EINVAL;
  const plat::Socket s = listener;
  int index = 0;
  int ready = plat::WaitReadable(&s, 1, 0, &index);
  if (ready < 0) return DSC_ENET;
  if (ready == 0) return DSC_EFAIL;
  std::uint8_t datagram[kLocationDatagramMax];
  std::size_t length = 0;
  switch (plat::RecvFrom(s, datagram, sizeof datagram, &length, nullptr, nullptr)) {
    case plat::Recv::kTooBig:
      // Anyone can send a long datagram; it is dropped like any other
      // non-report, and the listener stays usable.
      return DSC_EFAIL;
    case plat::Recv::kError:
      return DSC_ENET;
    case plat::Recv::kOk:
      break;
  }
  return DecodeLocationReport(datagram, length, report) ? DSC_OK : DSC_EFAIL;
}

DARV_API int DARV_CALL dsc_IPLocationEnd(int listener) {
  if (!LibraryUsable()) return DSC_ENET;
  plat::Close(listener);
  return DSC_OK;
}

}  // extern "C"
