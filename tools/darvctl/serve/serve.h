// darvctl serve: the local web dashboard (a page and its JSON API).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "../app.h"

namespace darvctl {

struct ServeOptions {
  std::string listen = "127.0.0.1:8480";
  std::string tokenFile;
  std::string location;       // ADDR:PORT of the IP location listener; empty: none
  bool ownPasswords = false;  // an inventory may give devices their own password files
};

CLI::App* AddServeCommand(CLI::App& app, Globals& g, ServeOptions& options);
int CmdServe(Globals& g, const ServeOptions& options);

}  // namespace darvctl
