// The query command table: every query code, with the handler of its row
// or its own function. It sits above the transport and the areas, so the
// transport includes nothing of them.
#include "commands/check.h"
#include "query/commands.h"
#include "settings/alerts.h"
#include "settings/dialup.h"
#include "settings/dio.h"
#include "settings/identity.h"
#include "settings/network.h"
#include "settings/opmode.h"
#include "settings/rows.h"
#include "settings/serial.h"
#include "settings/time.h"

namespace darv {

// Looked up front to back; the first equal code wins.
constexpr QueryCommand kQueryCommandTable[] = {
    {kQueryDeviceInfo, QueryDeviceInfo},
    {kQueryLocate, QueryLocate},
    kQueryRow<kQueryName, kTextQuery>,
    kQueryRow<kQueryFsInfo, kFsInfoQuery>,
    kQueryRow<kQueryWatchdog, kWatchdogQuery>,
    kQueryRow<kQueryDebug, kValue16Query>,
    {kQueryNetstat, QueryNetstat},
    kQueryRow<kQueryAPInfo, kAPInfoQuery>,
    kQueryRow<kQueryKernelInfo, kKernelInfoQuery>,
    kQueryRow<kQueryAPStatus, kValue16Query>,
    kQueryRow<kQueryEnvironmentMode, kValue16Query>,
    kQueryRow<kQueryConsole, kValue16Query>,
    kQueryRow<kQueryTime, kTimeQuery>,
    kQueryRow<kQueryTimeServer, kTextQuery>,
    kQueryRow<kQueryTimeZone, kTimeZoneQuery>,
    {kQueryNetstatPaged, QueryNetstatPaged},
    kQueryRow<kQueryIP, kAddressQuery>,
    kQueryRow<kQueryNetmask, kAddressQuery>,
    kQueryRow<kQueryGateway, kAddressQuery>,
    kQueryRow<kQueryIPConfig, kIPConfigQuery>,
    kQueryRow<kQueryIPLocation, kIPLocationQuery>,
    {kQueryIfConfig, QueryIfConfig},
    kQueryRow<kQueryDNS, kDNSQuery>,
    kQueryRow<kQuerySNMP, kSNMPQuery>,
    kQueryRow<kQueryMailAlert, kMailAlertQuery>,
    kQueryRow<kQuerySerialIOCtl, kSerialIOCtlQuery>,
    kQueryRow<kQuerySerialFIFO, kPortBytesWithOptionQuery>,
    kQueryRow<kQuerySerialDataCount, kSerialDataCountQuery>,
    kQueryRow<kQuerySerialLineStatus, kPortBytesQuery>,
    kQueryRow<kQuerySerialInterface, kPortBytesWithOptionQuery>,
    kQueryRow<kQuerySerialPortName, kSerialPortNameQuery>,
    kQueryRow<kQueryOpMode, kOpModeQuery>,
    kQueryRow<kQueryDataPacking, kDataPackingQuery>,
    kQueryRow<kQueryInactivityTime, kPortTimeQuery>,
    kQueryRow<kQueryTCPAliveTime, kPortTimeQuery>,
    kQueryRow<kQueryDriverMode, kDriverModeQuery>,
    kQueryRow<kQueryTCPServerMode, kTCPServerModeQuery>,
    kQueryRow<kQueryTCPClientMode, kTCPClientModeQuery>,
    kQueryRow<kQueryUDPMode, kUDPModeQuery>,
    {kQueryIPFilter, QueryIPFilter},
    kQueryRow<kQueryAlert, kAlertQuery>,
    kQueryRow<kQueryPortAlert, kPortAlertQuery>,
    kQueryRow<kQueryPPPStatus, kPPPStatusQuery>,
    kQueryRow<kQueryPPPStatistic, kPPPStatisticQuery>,
    kQueryRow<kQueryRouting, kRoutingQuery>,
    {kQueryDIOMode, QueryDIOMode},
    {kQueryDIOState, QueryDIOState},
    kQueryRow<kQueryDIOPort, kDIOPortQuery>,
    kQueryRow<kQueryCmdState, kCmdStateQuery>,
    kQueryRow<kQueryPHYStatus, kPHYStatusQuery>,
    kQueryRow<kQueryModemSetting, kModemSettingQuery>,
    {0, nullptr},
};
static_assert(EveryCodeHasOneRow(kQueryCommandTable, kQueryCodes), "one row for every query code");

}  // namespace darv
