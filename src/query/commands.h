// The query command codes and the handlers of the commands owned by the
// transport and the search; the settings areas declare their own.
#pragma once

#include "query/transport.h"

namespace darv {

// Every query command, by its code.
enum QueryCode : int {
  // These values go out as the first byte of a request and come back with the top bit set, so a
  // code has to stay between 1 and 127: 113 is 0x71 and its reply 0xf1. Zero belongs to the entry
  // that ends the table.
  kQueryDeviceInfo = 1,
  kQueryLocate = 2,
  kQueryName = 16,
  kQueryFsInfo = 17,
  kQueryWatchdog = 18,
  kQueryDebug = 19,
  kQueryNetstat = 20,
  kQueryAPInfo = 21,
  kQueryKernelInfo = 22,
  kQueryAPStatus = 23,
  kQueryEnvironmentMode = 24,
  kQueryConsole = 25,
  kQueryTime = 26,
  kQueryTimeServer = 27,
  kQueryTimeZone = 28,
  kQueryNetstatPaged = 29,
  kQueryIP = 33,
  kQueryNetmask = 34,
  kQueryGateway = 35,
  kQueryIPConfig = 36,
  kQueryIPLocation = 37,
  kQueryIfConfig = 38,
  kQueryDNS = 39,
  kQuerySNMP = 40,
  kQueryMailAlert = 41,
  kQuerySerialIOCtl = 49,
  kQuerySerialFIFO = 50,
  // Numeric order does not matter here, since QueryDispatch compares codes for equality.
  kQuerySerialDataCount = 54,
  kQuerySerialLineStatus = 53,
  kQuerySerialInterface = 52,
  kQuerySerialPortName = 55,
  kQueryOpMode = 65,
  kQueryDataPacking = 66,
  kQueryInactivityTime = 68,
  kQueryTCPAliveTime = 69,
  kQueryDriverMode = 70,
  kQueryTCPServerMode = 71,
  kQueryTCPClientMode = 72,
  kQueryUDPMode = 73,
  kQueryIPFilter = 81,
  kQueryAlert = 82,
  kQueryPortAlert = 83,
  kQueryPPPStatus = 113,
  kQueryPPPStatistic = 114,
  kQueryRouting = 115,
  kQueryDIOMode = 98,
  kQueryDIOState = 99,
  kQueryDIOPort = 102,
  kQueryCmdState = 100,
  kQueryPHYStatus = 42,
  kQueryModemSetting = 101,
};

// Here a is the address of the DSINFO to complete from the reply; b is unused.
int QueryDeviceInfo(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                    std::uintptr_t b, const LibOptions& options);
// Here a is the address of the value whose first two bytes are sent; b is unused.
int QueryLocate(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a,
                std::uintptr_t b, const LibOptions& options);

}  // namespace darv
