// The query command table and the locate command.
#include "query/commands.h"

#include <cstring>

#include "core/frame.h"
#include "settings/alerts.h"
#include "settings/dialup.h"
#include "settings/dio.h"
#include "settings/identity.h"
#include "settings/network.h"
#include "settings/opmode.h"
#include "settings/serial.h"
#include "settings/time.h"
#include "transfer/commands.h"

namespace darv {

// Looked up front to back; the first equal code wins.
const QueryCommand kQueryCommandTable[] = {
    {kQueryDeviceInfo, QueryDeviceInfo},
    {kQueryLocate, QueryLocate},
    {kQueryName, QueryName},
    {kQueryFsInfo, QueryFsInfo},
    {kQueryWatchdog, QueryWatchdog},
    {kQueryDebug, QueryDebug},
    {kQueryNetstat, QueryNetstat},
    {kQueryAPInfo, QueryAPInfo},
    {kQueryKernelInfo, QueryKernelInfo},
    {kQueryAPStatus, QueryAPStatus},
    {kQueryEnvironmentMode, QueryEnvironmentMode},
    {kQueryConsole, QueryConsole},
    {kQueryTime, QueryTime},
    {kQueryTimeServer, QueryTimeServer},
    {kQueryTimeZone, QueryTimeZone},
    {kQueryNetstatPaged, QueryNetstatPaged},
    {kQueryIP, QueryIP},
    {kQueryNetmask, QueryNetmask},
    {kQueryGateway, QueryGateway},
    {kQueryIPConfig, QueryIPConfig},
    {kQueryIPLocation, QueryIPLocation},
    {kQueryIfConfig, QueryIfConfig},
    {kQueryDNS, QueryDNS},
    {kQuerySNMP, QuerySNMP},
    {kQueryMailAlert, QueryMailAlert},
    {kQuerySerialIOCtl, QuerySerialIOCtl},
    {kQuerySerialFIFO, QuerySerialFIFO},
    {kQuerySerialDataCount, QuerySerialDataCount},
    {kQuerySerialLineStatus, QuerySerialLineStatus},
    {kQuerySerialInterface, QuerySerialInterface},
    {kQuerySerialPortName, QuerySerialPortName},
    {kQueryOpMode, QueryOpMode},
    {kQueryDataPacking, QueryDataPacking},
    {kQueryInactivityTime, QueryInactivityTime},
    {kQueryTCPAliveTime, QueryTCPAliveTime},
    {kQueryDriverMode, QueryDriverMode},
    {kQueryTCPServerMode, QueryTCPServerMode},
    {kQueryTCPClientMode, QueryTCPClientMode},
    {kQueryUDPMode, QueryUDPMode},
    {kQueryIPFilter, QueryIPFilter},
    {kQueryAlert, QueryAlert},
    {kQueryPortAlert, QueryPortAlert},
    {kQueryPPPStatus, QueryPPPStatus},
    {kQueryPPPStatistic, QueryPPPStatistic},
    {kQueryRouting, QueryRouting},
    {kQueryDIOMode, QueryDIOMode},
    {kQueryDIOState, QueryDIOState},
    {kQueryDIOPort, QueryDIOPort},
    {kQueryCmdState, QueryCmdState},
    {kQueryPHYStatus, QueryPHYStatus},
    {kQueryModemSetting, QueryModemSetting},
    {0, nullptr},
};

// A handler in the form the table requires. The first argument word carries the address of the
// caller's value, not the value itself, and the second is unused.
int QueryLocate(const QuerySocketSet& set, std::uint32_t target, const DSINFO& record, std::uintptr_t a, std::uintptr_t,
                const LibOptions& options) {
  // 22 bytes: the 20-byte header and two for the value. QueryHeader writes only the first 20, with
  // the total length as 00 16.
  std::uint8_t request[kQueryHeaderSize + 2] = {};
  QueryHeader(request, kQueryLocate, sizeof request, record);
  // The value's low 16 bits as they lie in memory.
  std::memcpy(request + kQueryHeaderSize, reinterpret_cast<const void*>(a), 2);
  // Nothing in the reply goes back to the caller, so room for a header is enough; QueryWait cuts a
  // longer reply to this size after checking it.
  std::uint8_t reply[kQueryHeaderSize];
  // No length is asked for, because the status says it all: success means a datagram with code
  // 0x82 (2 | 0x80), status 0 and sequence 0 came back.
  return QueryExchange(kQueryLocate, set, target, request, sizeof request, reply, sizeof reply, options);
}

}  // namespace darv

extern "C" DARV_API int DARV_CALL dsc_Locate(int handle, int value) {
  // The address of the parameter is passed, so the handler has to copy the value before this call
  // returns. On a little-endian host 300 (0x12c) is sent as 2c 01, and 65537 is sent like 1
  // because the upper half is dropped. With no caller pointers there is nothing to test for null.
  return darv::QueryFrame(handle, darv::kNoPointers, darv::kQueryLocate, darv::Arg(&value), 0);
}
