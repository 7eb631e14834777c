// Exchange statuses (what transports and handlers return), result codes
// (what exports return) and the one mapping between them.
#pragma once

#include <cstdint>

#include "darv.h"

namespace darv {

enum Status : std::int32_t {
  kStatusOk = 1,
  kStatusRejected = 0,   // reply rejected, or refused by the device's status byte
  kStatusMismatch = -1,  // the reply does not belong to the record asked about
  kStatusTimeout = -11,  // no acceptable reply in time; device status 253
  kStatusSocket = -12,   // socket failure
  kStatusAborted = -13,  // the ProgressProc returned 0
  kStatusDevice251 = -14,
  kStatusDevice254 = -15,
  kStatusDevice252 = -17,  // device status 252 or 255
  kStatusNoMemory = -19,   // never leaves the search
};

// X(status, result code): every status that maps to a code of its own.
// Everything else maps to DSC_EFAIL.
#define DARV_STATUS_MAP(X)         \
  X(kStatusOk, DSC_OK)             \
  X(kStatusTimeout, DSC_ETIMEOUT)  \
  X(kStatusSocket, DSC_ENET)       \
  X(kStatusAborted, DSC_EABORT)    \
  X(kStatusDevice251, DSC_EINVAL)  \
  X(kStatusDevice254, DSC_EDEV254) \
  X(kStatusDevice252, DSC_EDEV252)

constexpr int ResultOf(int status) {
#define DARV_MAP_CASE(s, r) \
  if (status == (s)) return (r);
  DARV_STATUS_MAP(DARV_MAP_CASE)
#undef DARV_MAP_CASE
  return DSC_EFAIL;
}

// Text and name of a result code, from the public header's list; nullptr
// for an unknown code.
constexpr const char* ResultText(int code) {
#define DARV_TEXT_CASE(value, name, text) \
  if (code == (value)) return text;
  DARV_RESULT_CODES(DARV_TEXT_CASE)
#undef DARV_TEXT_CASE
  return nullptr;
}

constexpr const char* ResultName(int code) {
#define DARV_NAME_CASE(value, name, text) \
  if (code == (value)) return #name;
  DARV_RESULT_CODES(DARV_NAME_CASE)
#undef DARV_NAME_CASE
  return nullptr;
}

}  // namespace darv
