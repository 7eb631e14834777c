// The query command codes and the handlers of the commands owned by the
// transport and the search; the settings areas declare their rows and
// handlers, the table in commands/query.cpp holds them all.
#pragma once

#include "query/transport.h"

namespace darv {

// X(name, code): every query command. Each has a row in the query command
// table; the table's build fails when one is missing.
#define DARV_QUERY_CODES(X)     \
  X(kQueryDeviceInfo, 1)        \
  X(kQueryLocate, 2)            \
  X(kQueryName, 16)             \
  X(kQueryFsInfo, 17)           \
  X(kQueryWatchdog, 18)         \
  X(kQueryDebug, 19)            \
  X(kQueryNetstat, 20)          \
  X(kQueryAPInfo, 21)           \
  X(kQueryKernelInfo, 22)       \
  X(kQueryAPStatus, 23)         \
  X(kQueryEnvironmentMode, 24)  \
  X(kQueryConsole, 25)          \
  X(kQueryTime, 26)             \
  X(kQueryTimeServer, 27)       \
  X(kQueryTimeZone, 28)         \
  X(kQueryNetstatPaged, 29)     \
  X(kQueryIP, 33)               \
  X(kQueryNetmask, 34)          \
  X(kQueryGateway, 35)          \
  X(kQueryIPConfig, 36)         \
  X(kQueryIPLocation, 37)       \
  X(kQueryIfConfig, 38)         \
  X(kQueryDNS, 39)              \
  X(kQuerySNMP, 40)             \
  X(kQueryMailAlert, 41)        \
  X(kQuerySerialIOCtl, 49)      \
  X(kQuerySerialFIFO, 50)       \
  X(kQuerySerialDataCount, 54)  \
  X(kQuerySerialLineStatus, 53) \
  X(kQuerySerialInterface, 52)  \
  X(kQuerySerialPortName, 55)   \
  X(kQueryOpMode, 65)           \
  X(kQueryDataPacking, 66)      \
  X(kQueryInactivityTime, 68)   \
  X(kQueryTCPAliveTime, 69)     \
  X(kQueryDriverMode, 70)       \
  X(kQueryTCPServerMode, 71)    \
  X(kQueryTCPClientMode, 72)    \
  X(kQueryUDPMode, 73)          \
  X(kQueryIPFilter, 81)         \
  X(kQueryAlert, 82)            \
  X(kQueryPortAlert, 83)        \
  X(kQueryPPPStatus, 113)       \
  X(kQueryPPPStatistic, 114)    \
  X(kQueryRouting, 115)         \
  X(kQueryDIOMode, 98)          \
  X(kQueryDIOState, 99)         \
  X(kQueryDIOPort, 102)         \
  X(kQueryCmdState, 100)        \
  X(kQueryPHYStatus, 42)        \
  X(kQueryModemSetting, 101)

enum QueryCode : int {
#define DARV_QUERY_ENUM(name, code) name = code,
  DARV_QUERY_CODES(DARV_QUERY_ENUM)
#undef DARV_QUERY_ENUM
};

constexpr int kQueryCodes[] = {
#define DARV_QUERY_VALUE(name, code) name,
    DARV_QUERY_CODES(DARV_QUERY_VALUE)
#undef DARV_QUERY_VALUE
};

// Here a is the address of the DSINFO to complete from the reply; b is unused.
int QueryDeviceInfo(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                    std::uintptr_t b, const LibOptions& options);
// Here a is the address of the value whose first two bytes are sent; b is unused.
int QueryLocate(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                std::uintptr_t b, const LibOptions& options);

}  // namespace darv
