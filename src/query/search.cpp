// Broadcast and directed search, and the refresh of a device record.
#include "query/search.h"

#include <cstring>

#include "core/frame.h"
#include "query/commands.h"

namespace darv {
namespace {

// Code, status, length and four zero sequence bytes; unlike the 20-byte header of other queries it
// carries no device identity.
constexpr std::size_t kSearchHeaderSize = 8;
constexpr std::size_t kSearchEntrySize = 12;
// A full list makes a request of 8 + 12 * 256 = 3080 bytes. Devices found beyond the first 256 are
// still remembered, but not listed.
constexpr int kMaxListed = 256;
constexpr int kMaxFound = 512;
constexpr std::uint32_t kBroadcast = 0xffffffffu;

// Clears the header alone and leaves the entries to the caller. The length covers both: three
// entries give 8 + 36 = 44.
void SearchHeader(std::uint8_t* request, std::size_t length) {
  std::memset(request, 0, kSearchHeaderSize);
  request[0] = kQueryDeviceInfo;
  PutBigEndian16(request + 2, length);
}

// The addresses are left out, so a device that answers from a new address is still the same
// device.
bool SameDevice(const DSINFO& record, const SearchReply& reply) {
  return record.modelCode == reply.modelCode && record.productCode == reply.productCode &&
         std::memcmp(record.macAddress, reply.mac, 6) == 0;
}

void TakeAddresses(DSINFO& record, const SearchReply& reply, const QueryReceived& got, bool directed) {
  record.deviceAddress = reply.deviceAddress;
  // The address the reply really came from is preferred to the one the device reports.
  record.targetAddress = got.sender != 0 ? got.sender : reply.deviceAddress;
  record.localAddress = got.host;
  // This bit later decides whether RouteSetUp acts: a device reached by a directed search gets no
  // temporary route.
  record.flags = directed ? (record.flags | DSC_FLAG_DIRECT) : (record.flags & ~DSC_FLAG_DIRECT);
}

class Search {
 public:
  Search(std::uint32_t address, SearchProc proc) : address_(address), proc_(proc), directed_(address != kBroadcast) {}

  int Run() {
    const std::int32_t passes = g_searchOptions.passes.load(std::memory_order_relaxed);
    // One socket per host address lets the request leave from each of them. A failed open has
    // already closed its sockets.
    if (QueryOpen(set_, true) != kStatusOk) return kStatusSocket;
    int idle = 0;
    while (Pass()) {
      // A pass that finds something counts as the first idle one. With passes = 3, two more passes
      // without a new device end the search, and a search that finds nothing sends three requests.
      idle = foundNew_ ? 1 : idle + 1;
      if (idle >= passes) break;
    }
    QueryClose(set_);
    for (int i = 0; i < count_; ++i) FreeRecord(found_[i]);
    // Silence is an error only when one address was asked; a broadcast that finds nobody succeeds.
    int status = (directed_ && count_ == 0) ? kStatusTimeout : kStatusOk;
    count_ = 0;
    return status;
  }

 private:
  // One pass; false when the search must end.
  bool Pass() {
    std::uint8_t request[kSearchHeaderSize + kSearchEntrySize * kMaxListed];
    int listed = count_ < kMaxListed ? count_ : kMaxListed;
    std::size_t length = kSearchHeaderSize + kSearchEntrySize * static_cast<std::size_t>(listed);
    SearchHeader(request, length);
    for (int i = 0; i < listed; ++i) {
      std::uint8_t* entry = request + kSearchHeaderSize + kSearchEntrySize * static_cast<std::size_t>(i);
      std::memcpy(entry, &found_[i]->productCode, 4);
      std::memcpy(entry + 4, &found_[i]->modelCode, 2);
      std::memcpy(entry + 6, found_[i]->macAddress, 6);
    }
    if (QuerySend(set_, address_, kQueryPort, request, length) != kStatusOk) return false;
    foundNew_ = false;
    LibOptions options;
    options.timeoutMs = g_searchOptions.timeoutMs.load(std::memory_order_relaxed);
    options.progressProc = nullptr;
    // A directed search asks one device: only it may answer. A broadcast
    // (limited or directed) is answered by whoever hears it.
    const std::uint32_t from = directed_ && !IsBroadcastTarget(g_localAddresses, address_) ? address_ : 0;
    for (;;) {
      std::uint8_t reply[kSearchReplySize] = {};
      QueryReceived got;
      int status = QueryWait(set_, kQueryDeviceInfo, 0, sizeof reply, reply, &got, options, from);
      if (status == kStatusTimeout) return proc_(nullptr) != 0;
      if (status != kStatusOk) return false;
      SearchReply r;
      if (!ParseSearchReply(reply, got.length, &r)) continue;  // names no device: no record
      DSINFO* known = Find(r);
      if (known != nullptr) {
        TakeAddresses(*known, r, got, directed_);
        continue;
      }
      DSINFO* record = AllocRecord();
      if (record == nullptr) return false;
      record->productCode = r.productCode;
      record->modelCode = r.modelCode;
      std::memcpy(record->macAddress, r.mac, 6);
      TakeAddresses(*record, r, got, directed_);
      if (proc_(record) == 0) {
        FreeRecord(record);
        return false;
      }
      found_[count_++] = record;
      foundNew_ = true;
      if (count_ == kMaxFound || directed_) return false;
    }
  }

  DSINFO* Find(const SearchReply& r) const {
    for (int i = 0; i < count_; ++i) {
      if (SameDevice(*found_[i], r)) return found_[i];
    }
    return nullptr;
  }

  const std::uint32_t address_;
  const SearchProc proc_;
  const bool directed_;
  QuerySocketSet set_;
  DSINFO* found_[kMaxFound] = {};
  int count_ = 0;
  bool foundNew_ = false;
};

}  // namespace

// The search's own request (its 8-byte header, not a query header), sent
// to one device; `b` is the record the reply completes.
int QueryDeviceInfo(const QuerySocketSet& set, std::uint32_t target, const DSINFO&, std::uintptr_t, std::uintptr_t b,
                    const LibOptions& options) {
  std::uint8_t request[kSearchHeaderSize];
  SearchHeader(request, sizeof request);
  std::uint8_t reply[kSearchReplySize] = {};
  std::size_t length = 0;
  int status =
      QueryExchange(kQueryDeviceInfo, set, target, request, sizeof request, reply, sizeof reply, options, &length);
  if (status != kStatusOk) return status;
  SearchReply r;
  if (!ParseSearchReply(reply, length, &r)) return kStatusMismatch;
  return ReconcileRecord(*reinterpret_cast<DSINFO*>(b), r);
}

// Product code at 8, model code at 12, MAC at 14 and address at 20, ending at byte 24. The
// identity lies where QueryHeader puts it in a request.
bool ParseSearchReply(const std::uint8_t* reply, std::size_t length, SearchReply* out) {
  if (length < kSearchReplySize) return false;
  std::memcpy(&out->productCode, reply + 8, 4);
  std::memcpy(&out->modelCode, reply + 12, 2);
  std::memcpy(out->mac, reply + 14, 6);
  std::memcpy(&out->deviceAddress, reply + 20, 4);
  return true;
}

// A zero field means not known yet and takes the reply's value; a nonzero one has to match.
int ReconcileRecord(DSINFO& record, const SearchReply& r) {
  if (record.productCode == 0) {
    record.productCode = r.productCode;
  } else if (record.productCode != r.productCode) {
    return kStatusMismatch;
  }
  if (record.modelCode == 0) {
    record.modelCode = r.modelCode;
  } else if (record.modelCode != r.modelCode) {
    return kStatusMismatch;
  }
  static const std::uint8_t kNoMac[6] = {};
  if (std::memcmp(record.macAddress, kNoMac, 6) == 0) {
    std::memcpy(record.macAddress, r.mac, 6);
  } else if (std::memcmp(record.macAddress, r.mac, 6) != 0) {
    return kStatusMismatch;
  }
  // The address is no part of the identity, so a different one is neither an error nor copied.
  if (record.deviceAddress == 0) record.deviceAddress = r.deviceAddress;
  return kStatusOk;
}

}  // namespace darv

using namespace darv;

extern "C" {

DARV_API int DARV_CALL dsc_EnumSearch(int address, SearchProc proc) {
  return LibraryFrame(proc != nullptr, [=] {
    std::uint32_t target = address == 0 ? kBroadcast : static_cast<std::uint32_t>(address);
    g_searchLock.Enter();
    int status;
    {
      Search search(target, proc);
      // The callback runs inside this call with the search lock held, so another thread's search
      // waits until this one ends.
      status = search.Run();
    }
    g_searchLock.Leave();
    return status;
  });
}

DARV_API int DARV_CALL dsc_GetDSINFO(int handle, DSINFO* record) {
  return ExchangeFrame(handle, NonNull(record), &NoChecks, [record](DeviceSlot& slot) {
    // The query is addressed by the caller's record, which the reply
    // completes in place; the slot gets it only when the device confirms it.
    DSINFO saved = *slot.record;
    *slot.record = *record;
    int status = QueryDispatch(kQueryDeviceInfo, *slot.record, 0, Arg(record), slot.options);
    *slot.record = status == kStatusOk ? *record : saved;
    return status;
  });
}

}  // extern "C"
