// The configuration command codes and the handlers of the login
// connection's own commands; the settings and transfer areas declare their
// rows and handlers, the table in commands/config.cpp holds them all.
#pragma once

#include "config/transport.h"

namespace darv {

// X(name, code): every configuration command of the command table. Each
// has a row there; the table's build fails when one is missing.
#define DARV_CONFIG_CODES(X)      \
  X(kConfigRestart, 2)            \
  X(kConfigChallenge, 0)          \
  X(kConfigCredential, 1)         \
  X(kConfigName, 16)              \
  X(kConfigPassword, 17)          \
  X(kConfigWatchdog, 18)          \
  X(kConfigDebug, 19)             \
  X(kConfigConsole, 25)           \
  X(kConfigTime, 26)              \
  X(kConfigTimeServer, 27)        \
  X(kConfigTimeZone, 28)          \
  X(kConfigPrivateKey, 10)        \
  X(kConfigIP, 33)                \
  X(kConfigNetmask, 34)           \
  X(kConfigGateway, 35)           \
  X(kConfigIPConfig, 36)          \
  X(kConfigIPLocation, 37)        \
  X(kConfigDNS, 39)               \
  X(kConfigSNMP, 40)              \
  X(kConfigMailAlert, 41)         \
  X(kConfigSerialIOCtl, 49)       \
  X(kConfigSerialFIFO, 50)        \
  X(kConfigSerialInterface, 52)   \
  X(kConfigSerialPortName, 55)    \
  X(kConfigOpMode, 65)            \
  X(kConfigDataPacking, 66)       \
  X(kConfigInactivityTime, 68)    \
  X(kConfigTCPAlive, 69)          \
  X(kConfigDriverMode, 70)        \
  X(kConfigTCPServerMode, 71)     \
  X(kConfigTCPClientMode, 72)     \
  X(kConfigUDPMode, 73)           \
  X(kConfigIPFilter, 81)          \
  X(kConfigAlert, 82)             \
  X(kConfigPortAlert, 83)         \
  X(kConfigMailAcount, 96)        \
  X(kConfigRetriveMailAcount, 97) \
  X(kConfigClearLog, 84)          \
  X(kConfigRunOrStopUserAp, 9)    \
  X(kConfigClearUserAP, 14)       \
  X(kConfigPPPConfig, 113)        \
  X(kConfigGetPPPConfig, 114)     \
  X(kConfigPPPAuthTable, 115)     \
  X(kConfigGetPPPAuthTable, 116)  \
  X(kConfigSDKDevFlag, 15)        \
  X(kConfigChangeFirmware, 24)    \
  X(kConfigDIOMode, 98)           \
  X(kConfigDIOState, 99)          \
  X(kConfigDIOPort, 102)          \
  X(kConfigFactoryDefault, 23)    \
  X(kConfigEraseAPConfigBank, 29) \
  X(kConfigCmdState, 100)         \
  X(kConfigPhyMode, 42)           \
  X(kConfigModemSetting, 101)

// X(name, code): the transfers, outside the table (they run their own
// loops), and code 4, answered with status byte 0 on success like the
// transfers, which nothing the library does sends.
#define DARV_TRANSFER_CODES(X)         \
  X(kConfigUpgradeFirmware, 5)         \
  X(kConfigUpgradeFile, 6)             \
  X(kConfigUpgradeAP, 8)               \
  X(kConfigUpgradeAPConfig, 11)        \
  X(kConfigUpgradeAPConfigNoErase, 30) \
  X(kConfigUploadBank, 20)             \
  X(kConfigDownloadBank, 21)           \
  X(kConfigRecvAPConfig, 12)           \
  X(kConfigRecvLog, 13)                \
  X(kConfigUnsentTransfer, 4)

enum ConfigCode : int {
#define DARV_CONFIG_ENUM(name, code) name = code,
  DARV_CONFIG_CODES(DARV_CONFIG_ENUM) DARV_TRANSFER_CODES(DARV_CONFIG_ENUM)
#undef DARV_CONFIG_ENUM
};

constexpr int kConfigCodes[] = {
#define DARV_CONFIG_VALUE(name, code) name,
    DARV_CONFIG_CODES(DARV_CONFIG_VALUE)
#undef DARV_CONFIG_VALUE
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
