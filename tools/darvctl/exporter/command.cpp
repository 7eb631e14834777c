#include "command.h"

namespace darvctl {

CLI::App* AddExporterCommand(CLI::App& app, ExporterOptions& o) {
  CLI::App* cmd = app.add_subcommand(
      "exporter", "the Prometheus exporter: exporter [--listen ADDR:PORT]; scrape /probe?target=DEVICE and /metrics");
  cmd->add_option("--listen", o.listen, "address and port to serve on (default 127.0.0.1:9480; port 0: any free)");
  cmd->add_option("--max-probes", o.maxProbes, "probes at once; more wait within their time-out (default 64)")
      ->check(CLI::Range(1, 480));
  cmd->add_option("--timeout-offset", o.timeoutOffset,
                  "seconds taken off the scraper's time-out (X-Prometheus-Scrape-Timeout-Seconds) (default 0.5)")
      ->check(CLI::Range(0.0, 10.0));
  return cmd;
}

}  // namespace darvctl
