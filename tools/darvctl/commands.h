// The darvctl commands, each one function over the shared options.
#pragma once

#include <string>
#include <vector>

#include "app.h"

namespace darvctl {

int CmdSearch(Globals& g);
int CmdInfo(Globals& g);
int CmdKeys(Globals& g);
int CmdGet(Globals& g, const std::string& key, int port);
int CmdSet(Globals& g, const std::string& key, const std::string& value, int port);
int CmdExport(Globals& g);
int CmdImport(Globals& g, const std::string& file, bool dryRun, bool withAddress);
int CmdRestart(Globals& g, bool save);
int CmdUpgrade(Globals& g, const std::string& file, const std::string& kind);
int CmdLog(Globals& g, const std::string& output, bool clear);
int CmdWatch(Globals& g, const std::string& address, int port, int count, int seconds);

// Port argument of get and set: -1 when not given.
constexpr int kNoPort = -1;

}  // namespace darvctl
