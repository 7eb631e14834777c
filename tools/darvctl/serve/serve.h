// darvctl serve: the web dashboard. The command's options are darvctl's;
// the server is the program darvctl-serve, which `darvctl serve` starts with
// the same command line, so that no other command loads the HTTP stack.
#pragma once

#include <CLI/CLI.hpp>
#include <map>
#include <string>
#include <vector>

#include "../app.h"

namespace darvctl {

struct ServeOptions {
  std::string listen = "127.0.0.1:8480";
  std::string tokenFile;
  std::string location;       // ADDR:PORT of the IP location listener; empty: none
  bool ownPasswords = false;  // an inventory may give devices their own password files
  std::string tlsCert, tlsKey;
  bool insecure = false;           // plain HTTP beyond loopback, asked for
  std::vector<std::string> hosts;  // further Host names the server answers to
  // The inventory's name and groups of each device, by its DEVICE argument.
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> inventory;
};

CLI::App* AddServeCommand(CLI::App& app, Globals& g, ServeOptions& options);
// In darvctl-serve: runs the server until Ctrl-C.
int CmdServe(Globals& g, const ServeOptions& options);
// In darvctl: runs darvctl-serve (beside this program) with the same
// arguments and returns its exit code.
int RunServeProgram(int argc, char** argv);

}  // namespace darvctl
