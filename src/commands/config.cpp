// The configuration command table: every configuration code but the
// transfers', with the handler of its row or its own function. It sits
// above the transport and the areas, so the transport includes nothing of
// them.
#include "commands/check.h"
#include "config/commands.h"
#include "settings/alerts.h"
#include "settings/dialup.h"
#include "settings/dio.h"
#include "settings/identity.h"
#include "settings/network.h"
#include "settings/opmode.h"
#include "settings/rows.h"
#include "settings/serial.h"
#include "settings/time.h"
#include "transfer/commands.h"

namespace darv {

// Looked up front to back; the first equal code wins.
constexpr ConfigCommand kConfigCommandTable[] = {
    {kConfigRestart, ConfigRestart},
    {kConfigChallenge, ConfigChallenge},
    {kConfigCredential, ConfigCredential},
    kCommandRow<kConfigName, kTextCommand>,
    {kConfigPassword, ConfigPassword},
    kCommandRow<kConfigWatchdog, kValueByteCommand>,
    kCommandRow<kConfigDebug, kValueByteCommand>,
    kCommandRow<kConfigConsole, kValueByteCommand>,
    kCommandRow<kConfigTime, kTimeCommand>,
    kCommandRow<kConfigTimeServer, kTextCommand>,
    kCommandRow<kConfigTimeZone, kTimeZoneCommand>,
    {kConfigPrivateKey, ConfigPrivateKey},
    kCommandRow<kConfigIP, kAddressCommand>,
    kCommandRow<kConfigNetmask, kAddressCommand>,
    kCommandRow<kConfigGateway, kAddressCommand>,
    kCommandRow<kConfigIPConfig, kIPConfigCommand>,
    kCommandRow<kConfigIPLocation, kIPLocationCommand>,
    kCommandRow<kConfigDNS, kDNSCommand>,
    kCommandRow<kConfigSNMP, kSNMPCommand>,
    kCommandRow<kConfigMailAlert, kMailAlertCommand>,
    kCommandRow<kConfigSerialIOCtl, kSerialIOCtlCommand>,
    kCommandRow<kConfigSerialFIFO, kPortByteCommand>,
    kCommandRow<kConfigSerialInterface, kPortByteCommand>,
    kCommandRow<kConfigSerialPortName, kSerialPortNameCommand>,
    kCommandRow<kConfigOpMode, kOpModeCommand>,
    kCommandRow<kConfigDataPacking, kDataPackingCommand>,
    kCommandRow<kConfigInactivityTime, kPortTimeCommand>,
    kCommandRow<kConfigTCPAlive, kPortTimeCommand>,
    kCommandRow<kConfigDriverMode, kDriverModeCommand>,
    kCommandRow<kConfigTCPServerMode, kTCPServerModeCommand>,
    {kConfigTCPClientMode, ConfigTCPClientMode},
    kCommandRow<kConfigUDPMode, kUDPModeCommand>,
    {kConfigIPFilter, ConfigIPFilter},
    kCommandRow<kConfigAlert, kAlertCommand>,
    kCommandRow<kConfigPortAlert, kPortAlertCommand>,
    {kConfigMailAcount, ConfigMailAcount},
    {kConfigRetriveMailAcount, ConfigRetriveMailAcount},
    kCommandRow<kConfigClearLog, kNoPayloadCommand>,
    kCommandRow<kConfigRunOrStopUserAp, kRunOrStopUserApCommand>,
    kCommandRow<kConfigClearUserAP, kClearUserAPCommand>,
    {kConfigPPPConfig, ConfigPPPConfig},
    {kConfigGetPPPConfig, ConfigGetPPPConfig},
    {kConfigPPPAuthTable, ConfigPPPAuthTable},
    {kConfigGetPPPAuthTable, ConfigGetPPPAuthTable},
    kCommandRow<kConfigSDKDevFlag, kValueByteCommand>,
    kCommandRow<kConfigChangeFirmware, kChangeFirmwareCommand>,
    kCommandRow<kConfigDIOMode, kDIOLinesCommand>,
    kCommandRow<kConfigDIOState, kDIOLinesCommand>,
    kCommandRow<kConfigDIOPort, kDIOPortCommand>,
    kCommandRow<kConfigFactoryDefault, kNoPayloadCommand>,
    kCommandRow<kConfigEraseAPConfigBank, kEraseAPConfigBankCommand>,
    kCommandRow<kConfigCmdState, kCmdStateCommand>,
    kCommandRow<kConfigPhyMode, kPhyModeCommand>,
    kCommandRow<kConfigModemSetting, kValueByteCommand>,
    {0, nullptr},
};
static_assert(EveryCodeHasOneRow(kConfigCommandTable, kConfigCodes), "one row for every configuration code");

}  // namespace darv
