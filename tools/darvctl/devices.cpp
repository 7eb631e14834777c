#include "devices.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "errors.h"
#include "format.h"
#include "hostaddress.h"
#include "model.h"
#include "parallel.h"
#include "progress.h"
#include "session.h"
#include "syserror.h"

namespace darvctl {
namespace {

// dsc_EnumSearch hands records to a plain function; searches run one at a
// time, so one list serves.
std::mutex g_searchMutex;
std::vector<DSINFO>* g_found = nullptr;
const std::vector<std::vector<std::uint8_t>>* g_until = nullptr;

bool EveryWantedFound() {
  if (g_until == nullptr || g_until->empty()) return false;
  for (const std::vector<std::uint8_t>& mac : *g_until) {
    bool seen = false;
    for (const DSINFO& r : *g_found) seen = seen || std::memcmp(r.macAddress, mac.data(), 6) == 0;
    if (!seen) return false;
  }
  return true;
}

bool SameDevice(const DSINFO& a, const DSINFO& b) {
  return std::memcmp(a.macAddress, b.macAddress, 6) == 0 && a.productCode == b.productCode &&
         a.modelCode == b.modelCode;
}

int DARV_CALL OnFound(DSINFO* record) {
  if (AbortRequested().load()) return 0;  // Ctrl-C ends the search
  if (record == nullptr) return 1;
  for (DSINFO& known : *g_found) {
    if (SameDevice(known, *record)) {
      known = *record;  // seen through another host address: the later reply counts
      return 1;
    }
  }
  g_found->push_back(*record);
  // Every device asked for has answered: no need to wait for the rest.
  return EveryWantedFound() ? 0 : 1;
}

std::uint32_t DirectedAddress(const std::string& text) {
  std::optional<std::uint32_t> a = ParseAddress(text);
  if (!a) throw UsageError(fmt::format("--to {}: not an IPv4 address", darv::model::AddressProblem(text)));
  return *a;
}

// One directed search (under the library's search lock, one at a time).
int SearchDirected(std::uint32_t address, std::vector<DSINFO>& found, std::string* system) {
  std::lock_guard<std::mutex> lock(g_searchMutex);
  g_found = &found;
  g_until = nullptr;
  int code = CallKeepingSystemError([&] { return dsc_EnumSearch(static_cast<int>(address), &OnFound); }, system);
  g_found = nullptr;
  return code;
}

struct Asked {
  int code = DSC_ETIMEOUT;
  std::string system;
  std::vector<DSINFO> found;  // at most one
};

// Asks one address who is there (dsc_GetDSINFO on a handle of its own, which
// takes no search lock), with the search's quiet time and passes, and makes
// the record a directed search would: the direct bit, the address asked as
// the target and the host address the request goes out from.
Asked Ask(std::uint32_t address, const Timing& timing) {
  Asked asked;
  DSINFO record{};
  record.targetAddress = address;
  record.flags = DSC_FLAG_DIRECT;
  record.localAddress = HostAddressTowards(address);
  try {
    Session s(record, timing, -1, AddressText(address));
    s.Refresh();
    record = s.record();
  } catch (const DeviceError& e) {
    asked.code = e.code;
    asked.system = e.system;
    // Interrupted: the rest end unanswered, as the directed searches did.
    if (e.code == DSC_EABORT && AbortRequested().load()) asked.code = DSC_ETIMEOUT;
    return asked;
  }
  if (record.deviceAddress != address) {
    // Not the address asked (a broadcast address, or a device that names
    // another one): the directed search takes the sender of the reply.
    asked.code = SearchDirected(address, asked.found, &asked.system);
    return asked;
  }
  asked.code = DSC_OK;
  asked.found.push_back(record);
  return asked;
}

}  // namespace

SearchResult Search(const SearchSettings& settings) {
  SearchResult result;
  if (settings.to.empty()) {
    std::lock_guard<std::mutex> lock(g_searchMutex);
    dsc_SetSearchOpt(settings.quietMs, settings.passes);
    g_found = &result.found;
    g_until = &settings.until;
    int code = CallKeepingSystemError([&] { return dsc_EnumSearch(0, &OnFound); }, &result.system);
    if (code != DSC_OK && !EveryWantedFound()) result.code = code;
    result.full = result.found.size() >= darv::model::kSearchLimit;
    g_found = nullptr;
    g_until = nullptr;
  } else {
    std::vector<std::uint32_t> addresses;
    for (const std::string& to : settings.to) addresses.push_back(DirectedAddress(to));
    {
      std::lock_guard<std::mutex> lock(g_searchMutex);
      dsc_SetSearchOpt(settings.quietMs, settings.passes);
    }
    Timing timing;
    timing.timeoutMs = settings.quietMs > 0 ? settings.quietMs : DSC_DEFAULT_TIMEOUT_MS;
    timing.retries = settings.passes > 0 ? settings.passes : DSC_DEFAULT_RETRIES;
    // Each worker holds one handle at a time: the workers bound the handles.
    std::vector<Asked> asked(addresses.size());
    Parallel(addresses.size(), settings.workers, [&](std::size_t i) { asked[i] = Ask(addresses[i], timing); });
    for (std::size_t i = 0; i < asked.size(); ++i) {
      const Asked& a = asked[i];
      if (a.code == DSC_ETIMEOUT || (a.code == DSC_OK && a.found.empty())) {
        result.missing.push_back(settings.to[i]);
      } else if (a.code != DSC_OK && result.code == DSC_OK) {
        result.code = a.code;
        result.system = a.system;
      }
      for (const DSINFO& r : a.found) {
        auto known =
            std::find_if(result.found.begin(), result.found.end(), [&](const DSINFO& k) { return SameDevice(k, r); });
        // Asked at two addresses: the later one counts.
        if (known != result.found.end()) {
          *known = r;
        } else {
          result.found.push_back(r);
        }
      }
    }
  }
  // In address order, whatever order the replies came in.
  std::sort(result.found.begin(), result.found.end(),
            [](const DSINFO& a, const DSINFO& b) { return std::memcmp(&a.targetAddress, &b.targetAddress, 4) < 0; });
  return result;
}

std::string SearchLimitText() {
  return fmt::format("the search stopped at its limit of {} devices: others may not have been found",
                     darv::model::kSearchLimit);
}

std::vector<Target> ResolveTargets(const std::vector<std::string>& args, bool all, const SearchSettings& search) {
  std::vector<Target> targets;
  std::optional<SearchResult> searched;
  // Ethernet addresses alone: the search ends once each has answered.
  SearchSettings settings = search;
  if (!all && settings.to.empty()) {
    for (const std::string& arg : args) {
      for (const std::string& item : Split(arg, ',')) {
        if (std::optional<std::vector<std::uint8_t>> mac = ParseMac(Trim(item))) settings.until.push_back(*mac);
      }
    }
  }
  auto searchOnce = [&]() -> const SearchResult& {
    if (!searched) {
      searched = Search(settings);
      if (searched->code != DSC_OK) {
        throw DeviceError(searched->code,
                          "search: " + Describe(searched->code, CallKind::kQuery, Timing{}, searched->system),
                          searched->system);
      }
    }
    return *searched;
  };
  auto add = [&](Target t) {
    for (const Target& known : targets) {
      if (known.error.empty() && t.error.empty() && known.record.targetAddress == t.record.targetAddress) return;
      if (!known.error.empty() && known.label == t.label) return;
    }
    targets.push_back(std::move(t));
  };
  auto fromRecord = [](const DSINFO& r) {
    Target t;
    t.label = AddressText(r.targetAddress);
    t.record = r;
    return t;
  };

  if (all) {
    for (const DSINFO& r : searchOnce().found) add(fromRecord(r));
    if (searched->full) {
      // --all cannot have reached every device: the fleet's outcome says so.
      Target t;
      t.label = "search";
      t.error = SearchLimitText();
      t.errorCode = 0;
      targets.push_back(std::move(t));
    }
  }
  for (const std::string& arg : args) {
    for (const std::string& item : Split(arg, ',')) {
      std::string name = Trim(item);
      if (name.empty()) continue;
      if (std::optional<std::uint32_t> address = ParseAddress(name)) {
        Target t;
        t.label = name;
        t.record.deviceAddress = *address;
        t.record.targetAddress = *address;
        t.record.flags = DSC_FLAG_DIRECT;
        t.refresh = true;
        add(std::move(t));
      } else if (std::optional<std::vector<std::uint8_t>> mac = ParseMac(name)) {
        const SearchResult& found = searchOnce();
        bool matched = false;
        for (const DSINFO& r : found.found) {
          if (std::memcmp(r.macAddress, mac->data(), 6) == 0) {
            // A broadcast search takes replies from anyone: the record is
            // made again from the device's own address, where only it may
            // answer, and must name the same Ethernet address.
            Target t = fromRecord(r);
            if (r.deviceAddress != 0) t.record.targetAddress = r.deviceAddress;
            t.label = AddressText(t.record.targetAddress);
            t.refresh = true;
            add(std::move(t));
            matched = true;
          }
        }
        if (!matched) {
          Target t;
          t.label = name;
          t.error = "no device with this Ethernet address answered the search";
          add(std::move(t));
        }
      } else if (darv::model::LooksLikeAddress(name)) {
        throw UsageError(darv::model::AddressProblem(name) + " (not an IPv4 address or an Ethernet address)");
      } else {
        throw UsageError(fmt::format("{}: not an IPv4 address or an Ethernet address", name));
      }
    }
  }
  if (targets.empty()) {
    if (all) throw DeviceError(DSC_ETIMEOUT, "no device answered the search");
    throw UsageError("no DEVICE given (an address, an Ethernet address, a list, or --all)");
  }
  return targets;
}

}  // namespace darvctl
