// Finding devices: the search, and turning DEVICE arguments (addresses,
// Ethernet addresses, lists, --all) into records to attach.
#pragma once

#include <string>
#include <vector>

#include "darv.h"

namespace darvctl {

struct SearchSettings {
  int quietMs = -1;             // the quiet time that ends a pass; -1 keeps the library's
  int passes = -1;              // -1 keeps the library's
  std::vector<std::string> to;  // directed searches to these addresses; empty: broadcast
  int workers = 16;             // addresses of a directed search asked at once
  // A broadcast search for these Ethernet addresses only: it ends as soon as
  // every one has answered.
  std::vector<std::vector<std::uint8_t>> until;
};

struct SearchResult {
  std::vector<DSINFO> found;
  std::vector<std::string> missing;  // directed searches that found nothing
  int code = DSC_OK;                 // the first failure other than "nothing found"
  std::string system;                // the OS text of its socket error, when a network failure
  bool full = false;                 // stopped at the search's limit: others may not have been found
};

// What every command says of a search that stopped at its limit.
std::string SearchLimitText();

// Runs one broadcast search, or asks every address of a directed search at
// once (at most `workers` at a time); the records are those a directed
// search makes, in address order.
SearchResult Search(const SearchSettings& settings);

struct Target {
  std::string label;             // what the tables show: the address it is reached at
  DSINFO record{};               // what is attached
  bool refresh = false;          // given by address only: complete the record first
  std::string error;             // could not be resolved (not found by the search)
  int errorCode = DSC_ETIMEOUT;  // the result code of `error`; 0: darvctl's own
};

// args: addresses, Ethernet addresses or comma lists of them. Ethernet
// addresses and --all need a search. Duplicates are dropped. Throws
// UsageError for a DEVICE that is neither form, or for no DEVICE at all.
std::vector<Target> ResolveTargets(const std::vector<std::string>& args, bool all, const SearchSettings& search);

}  // namespace darvctl
