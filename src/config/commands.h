// The configuration command codes and the handlers of the login
// connection's own commands; the settings areas declare their own.
#pragma once

#include "config/transport.h"

namespace darv {

// Every configuration command, by its code.
enum ConfigCode : int {
  kConfigRestart = 2,
  kConfigChallenge = 0,
  kConfigCredential = 1,
  kConfigName = 16,
  kConfigPassword = 17,
  kConfigWatchdog = 18,
  kConfigDebug = 19,
  kConfigConsole = 25,
  kConfigTime = 26,
  kConfigTimeServer = 27,
  kConfigTimeZone = 28,
  kConfigPrivateKey = 10,
  kConfigIP = 33,
  kConfigNetmask = 34,
  kConfigGateway = 35,
  kConfigIPConfig = 36,
  kConfigIPLocation = 37,
  kConfigDNS = 39,
  kConfigSNMP = 40,
  kConfigMailAlert = 41,
  kConfigSerialIOCtl = 49,
  kConfigSerialFIFO = 50,
  kConfigSerialInterface = 52,
  kConfigSerialPortName = 55,
  kConfigOpMode = 65,
  kConfigDataPacking = 66,
  kConfigInactivityTime = 68,
  kConfigTCPAlive = 69,
  kConfigDriverMode = 70,
  kConfigTCPServerMode = 71,
  kConfigTCPClientMode = 72,
  kConfigUDPMode = 73,
  kConfigIPFilter = 81,
  kConfigAlert = 82,
  kConfigPortAlert = 83,
  kConfigMailAcount = 96,
  kConfigRetriveMailAcount = 97,
  kConfigClearLog = 84,
  kConfigRunOrStopUserAp = 9,
  kConfigClearUserAP = 14,
  kConfigPPPConfig = 113,
  kConfigGetPPPConfig = 114,
  kConfigPPPAuthTable = 115,
  kConfigGetPPPAuthTable = 116,
  kConfigSDKDevFlag = 15,
  kConfigChangeFirmware = 24,
  kConfigDIOMode = 98,
  kConfigDIOState = 99,
  kConfigDIOPort = 102,
  kConfigFactoryDefault = 23,
  kConfigEraseAPConfigBank = 29,
  kConfigCmdState = 100,
  kConfigPhyMode = 42,
  kConfigModemSetting = 101,
  // Transfers, outside the table: they run their own loops.
  kConfigUpgradeFirmware = 5,
  kConfigUpgradeFile = 6,
  kConfigUpgradeAP = 8,
  kConfigUpgradeAPConfig = 11,
  kConfigUpgradeAPConfigNoErase = 30,
  kConfigUploadBank = 20,
  kConfigDownloadBank = 21,
  kConfigRecvAPConfig = 12,
  kConfigRecvLog = 13,
  // Answered with status byte 0 on success like the transfers; nothing
  // the library does sends it.
  kConfigUnsentTransfer = 4,
};

// Mode byte of the restart command.
enum RestartMode : int {
  kRestartSave = 0,    // save the configuration, then restart
  kRestartNoSave = 2,  // restart without saving
};

int ConfigChallenge(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigCredential(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);
int ConfigRestart(plat::Socket socket, std::uintptr_t a, std::uintptr_t b, const LibOptions& options);

}  // namespace darv
