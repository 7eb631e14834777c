// darvctl exporter: the Prometheus exporter. Like the dashboard it runs in
// the server program darvctl-serve, which `darvctl exporter` starts with the
// same command line.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "../app.h"
#include "../inventory.h"

namespace darvctl {

struct ExporterOptions {
  std::string listen = "127.0.0.1:9480";
  int maxProbes = 64;
  double timeoutOffset = 0.5;  // seconds taken off the scraper's time-out
};

CLI::App* AddExporterCommand(CLI::App& app, ExporterOptions& options);
// In darvctl-serve: serves /probe and /metrics until Ctrl-C. `inventory`
// (may be null) names devices for /probe?target=NAME.
int CmdExporter(Globals& g, const Inventory* inventory, const ExporterOptions& options);

}  // namespace darvctl
