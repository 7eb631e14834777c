/*
 * Declares the `serve` subcommand and binds its arguments to the caller's option structs. CLI11
 * writes through these references while parsing, so `g` and `o` must outlive the parse; nothing is
 * started here.
 */
#include <fmt/format.h>

#include "serve.h"

namespace darvctl {

CLI::App* AddServeCommand(CLI::App& app, Globals& g, ServeOptions& o) {
  CLI::App* serve =
      app.add_subcommand("serve", "the web dashboard on this machine: serve [DEVICE...] [--listen ADDR:PORT]");
  serve->add_option("DEVICE", g.devices, "devices of the table (default: the search's; with -i every device of it)")
      ->expected(-1);
  serve->add_option("--listen", o.listen, "address and port to serve on (default 127.0.0.1:8480; port 0: any free)");
  serve->add_option("--token-file", o.tokenFile, "file whose first line is the access token (default: a random one)");
  serve->add_option("--location", o.location, "ADDR:PORT to listen on for IP location reports");
  serve->add_option("--tls-cert", o.tlsCert, "PEM certificate (chain) file: serve HTTPS (Linux)");
  serve->add_option("--tls-key", o.tlsKey, "PEM private key file of --tls-cert");
  serve->add_flag("--insecure", o.insecure,
                  "serve plain HTTP on an address beyond loopback (the token travels in clear)");
  // Each --host takes exactly one value, so it does not swallow the DEVICE names after it, and
  // take_all collects the values of repeated ones.
  serve->add_option("--host", o.hosts, "a further host name the browser uses for the server (the Host header)")
      ->expected(1)
      ->take_all();
  return serve;
}

}  // namespace darvctl
