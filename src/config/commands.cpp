// The configuration command table.
#include "config/commands.h"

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
const ConfigCommand kConfigCommandTable[] = {
    {kConfigRestart, ConfigRestart},
    {kConfigChallenge, ConfigChallenge},
    {kConfigCredential, ConfigCredential},
    {kConfigName, ConfigName},
    {kConfigPassword, ConfigPassword},
    {kConfigWatchdog, ConfigWatchdog},
    {kConfigDebug, ConfigDebug},
    {kConfigConsole, ConfigConsole},
    {kConfigTime, ConfigTime},
    {kConfigTimeServer, ConfigTimeServer},
    {kConfigTimeZone, ConfigTimeZone},
    {kConfigPrivateKey, ConfigPrivateKey},
    {kConfigIP, ConfigIP},
    {kConfigNetmask, ConfigNetmask},
    {kConfigGateway, ConfigGateway},
    {kConfigIPConfig, ConfigIPConfig},
    {kConfigIPLocation, ConfigIPLocation},
    {kConfigDNS, ConfigDNS},
    {kConfigSNMP, ConfigSNMP},
    {kConfigMailAlert, ConfigMailAlert},
    {kConfigSerialIOCtl, ConfigSerialIOCtl},
    {kConfigSerialFIFO, ConfigSerialFIFO},
    {kConfigSerialInterface, ConfigSerialInterface},
    {kConfigSerialPortName, ConfigSerialPortName},
    {kConfigOpMode, ConfigOpMode},
    {kConfigDataPacking, ConfigDataPacking},
    {kConfigInactivityTime, ConfigInactivityTime},
    {kConfigTCPAlive, ConfigTCPAlive},
    {kConfigDriverMode, ConfigDriverMode},
    {kConfigTCPServerMode, ConfigTCPServerMode},
    {kConfigTCPClientMode, ConfigTCPClientMode},
    {kConfigUDPMode, ConfigUDPMode},
    {kConfigIPFilter, ConfigIPFilter},
    {kConfigAlert, ConfigAlert},
    {kConfigPortAlert, ConfigPortAlert},
    {kConfigMailAcount, ConfigMailAcount},
    {kConfigRetriveMailAcount, ConfigRetriveMailAcount},
    {kConfigClearLog, ConfigClearLog},
    {kConfigRunOrStopUserAp, ConfigRunOrStopUserAp},
    {kConfigClearUserAP, ConfigClearUserAP},
    {kConfigPPPConfig, ConfigPPPConfig},
    {kConfigGetPPPConfig, ConfigGetPPPConfig},
    {kConfigPPPAuthTable, ConfigPPPAuthTable},
    {kConfigGetPPPAuthTable, ConfigGetPPPAuthTable},
    {kConfigSDKDevFlag, ConfigSDKDevFlag},
    {kConfigChangeFirmware, ConfigChangeFirmware},
    {kConfigDIOMode, ConfigDIOMode},
    {kConfigDIOState, ConfigDIOState},
    {kConfigDIOPort, ConfigDIOPort},
    {kConfigFactoryDefault, ConfigFactoryDefault},
    {kConfigEraseAPConfigBank, ConfigEraseAPConfigBank},
    {kConfigCmdState, ConfigCmdState},
    {kConfigPhyMode, ConfigPhyMode},
    {kConfigModemSetting, ConfigModemSetting},
    {0, nullptr},
};

}  // namespace darv
