// The device operations beyond settings: password change, factory defaults,
// private key, configuration banks, user application control, firmware
// selection, network status, log clearing; and the safety rails of fleet
// writes (confirmation, --dry-run, upgrade files checked before any device).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app.h"

namespace darvctl {

// A write to several devices (--all, an @group, or more than one DEVICE)
// asks on a terminal and needs --yes otherwise; throws UsageError when it is
// declined or cannot be asked.
void ConfirmFleetWrite(const Globals& g, const std::string& action);

// With --dry-run: prints what `action` would do on each device, sends no
// configuration command, and returns the exit code; -1 without --dry-run.
int DryRun(Globals& g, const std::string& action);

// " (did you mean a, b?)" naming the settings keys nearest to `name`, or
// empty.
std::string NearestKeys(const std::string& name);

// The new password: twice on the terminal without echo, or one line of
// stdin with `fromStdin`; never from the command line.
// A new secret: twice on the terminal without echo ("new WHAT: "), or one
// line of stdin with `fromStdin` (`option` names the flag in messages).
std::string NewSecret(const std::string& what, bool fromStdin, const char* option);
// The new device password, checked by the model (empty only with
// `allowEmpty`).
std::string NewPassword(bool fromStdin, bool allowEmpty);

int CmdPassword(Globals& g, const std::string& newPassword, bool allowEmpty);
// Changes one secret of the model (password, private-key, mail.account,
// ppp.config with its port) by its own operation; never prints it.
int CmdSecret(Globals& g, const std::string& key, int port, const std::string& value, bool allowEmpty);
int CmdFactoryReset(Globals& g);
int CmdPrivateKey(Globals& g, const std::string& file);
int CmdBankSave(Globals& g, int bank, const std::string& file);
int CmdBankRestore(Globals& g, int bank, const std::string& file);
int CmdApp(Globals& g, const std::string& action);
int CmdFirmwareSelect(Globals& g, const std::string& first, std::uint32_t firstValue, const std::string& second,
                      std::uint32_t secondValue, int mode);
int CmdNetstat(Globals& g);
int CmdClearLog(Globals& g);
// After a restart: waits until the device answers a query again, at most
// `seconds`, with a progress line per device.
void WaitForDevice(Session& s, int seconds);

}  // namespace darvctl

namespace darvctl {

// Fleet files: {"format": "darv-fleet", "version": 1, "keys": [...],
// "ports": "all", "devices": {ETHERNET: settings document, ...}}, one
// section per device keyed by its Ethernet address.
int CmdFleetExport(Globals& g);
// The sections of a fleet file, or of a list of export results (darvctl's
// --json output), by Ethernet address; nullopt when `document` is neither.
// Throws UsageError for a malformed one.
std::optional<std::map<std::string, Json>> FleetSections(const Json& document, const std::string& path);

}  // namespace darvctl
