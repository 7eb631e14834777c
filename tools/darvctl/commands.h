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
int CmdSet(Globals& g, const std::vector<std::pair<std::string, std::string>>& assignments, std::optional<int> port);
int CmdExport(Globals& g);
int CmdImport(Globals& g, const std::string& file, bool dryRun, bool withAddress);
// waitSeconds > 0: then waits until each device answers again.
int CmdRestart(Globals& g, bool save, int waitSeconds = 0);
int CmdUpgrade(Globals& g, const std::string& file, const std::string& kind);
int CmdLog(Globals& g, const std::string& output, bool clear);
int CmdWatch(Globals& g, const std::string& address, int port, int count, int seconds);

}  // namespace darvctl
