// The darvctl commands, each one function over the shared options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app.h"

namespace darvctl {

int CmdSearch(Globals& g);
int CmdInfo(Globals& g);
int CmdKeys(Globals& g, const std::vector<std::string>& keys);
int CmdGet(Globals& g, const std::vector<std::string>& keys, std::optional<int> port);
// Assignments KEY=VALUE, in the order given.
// `what` names the write in the confirmation of a fleet write (keys only).
int CmdSet(Globals& g, const std::vector<std::pair<std::string, std::string>>& assignments, std::optional<int> port,
           const std::string& what);
int CmdExport(Globals& g);
// from: the Ethernet address of the fleet file's section to restore onto
// the DEVICEs named (empty: each device its own section).
int CmdImport(Globals& g, const std::string& file, bool dryRun, bool withAddress, const std::string& from = "");
// waitSeconds > 0: then waits until each device answers again.
int CmdRestart(Globals& g, bool save, int waitSeconds = 0);
int CmdUpgrade(Globals& g, const std::string& file, const std::string& kind);
int CmdLog(Globals& g, const std::string& output, bool clear);
int CmdWatch(Globals& g, const std::string& address, int port, int count, int seconds);

}  // namespace darvctl
