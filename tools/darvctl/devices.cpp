#include "devices.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "errors.h"
#include "format.h"
#include "model.h"
#include "progress.h"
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

int DARV_CALL OnFound(DSINFO* record) {
  if (AbortRequested().load()) return 0;  // Ctrl-C ends the search
  if (record == nullptr) return 1;
  for (DSINFO& known : *g_found) {
    if (std::memcmp(known.macAddress, record->macAddress, 6) == 0 && known.productCode == record->productCode &&
        known.modelCode == record->modelCode) {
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

}  // namespace

SearchResult Search(const SearchSettings& settings) {
  std::lock_guard<std::mutex> lock(g_searchMutex);
  SearchResult result;
  dsc_SetSearchOpt(settings.quietMs, settings.passes);
  g_found = &result.found;
  g_until = &settings.until;
  if (settings.to.empty()) {
    int code = CallKeepingSystemError([&] { return dsc_EnumSearch(0, &OnFound); }, &result.system);
    if (code != DSC_OK && !EveryWantedFound()) result.code = code;
    result.full = result.found.size() >= darv::model::kSearchLimit;
  } else {
    for (const std::string& to : settings.to) {
      std::size_t before = result.found.size();
      std::string system;
      int code = CallKeepingSystemError([&] { return dsc_EnumSearch(static_cast<int>(DirectedAddress(to)), &OnFound); },
                                        &system);
      if (code == DSC_ETIMEOUT || (code == DSC_OK && result.found.size() == before)) {
        result.missing.push_back(to);
      } else if (code != DSC_OK && result.code == DSC_OK) {
        result.code = code;
        result.system = system;
      }
    }
  }
  g_found = nullptr;
  g_until = nullptr;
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
            add(fromRecord(r));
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
