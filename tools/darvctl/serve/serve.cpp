// darvctl serve: HTTP on loopback with cpp-httplib. Every request needs the
// session's token (the URL's ?token=, then a SameSite=Strict cookie);
// requests that change anything need it in the X-Darv-Token header as
// well, which no page of another site can set without a CORS preflight this
// server never answers.
#include "serve.h"

#include <fmt/format.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "../format.h"
#include "../progress.h"
#include "assets.h"
#include "dashboard.h"
#include "model.h"

namespace darvctl {
namespace {

using serve::ApiError;
using serve::Dashboard;
using serve::Json;
namespace mdl = darv::model;

constexpr const char* kTokenHeader = "X-Darv-Token";
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "form-action 'none'; frame-ancestors 'none'; base-uri 'none'";

std::string RandomToken() {
  unsigned char bytes[24];
  std::ifstream in("/dev/urandom", std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) throw UsageError("cannot read /dev/urandom");
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

std::string ReadToken(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(fmt::format("cannot read the token file {}", path));
  std::string token;
  std::getline(in, token);
  token = Trim(token);
  if (token.size() < 16) throw UsageError("the token file's first line needs at least 16 characters");
  for (char c : token) {
    // It travels in a URL, a cookie and a header unescaped.
    bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    if (!plain) throw UsageError("the token may hold only letters, digits, - and _");
  }
  return token;
}

bool SameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string CookieValue(const httplib::Request& req, const std::string& name) {
  std::string header = req.get_header_value("Cookie");
  for (const std::string& part : Split(header, ';')) {
    std::string p = Trim(part);
    if (p.size() > name.size() && p.compare(0, name.size(), name) == 0 && p[name.size()] == '=') {
      return p.substr(name.size() + 1);
    }
  }
  return "";
}

void SendJson(httplib::Response& res, const Json& j, int status = 200) {
  res.status = status;
  res.set_content(mdl::Dump(j), "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  SendJson(res, Json{{"error", {{"code", 0}, {"name", "unknown"}, {"message", message}}}}, status);
}

Json Body(const httplib::Request& req) {
  Json j = Json::parse(req.body, nullptr, false);
  if (j.is_discarded()) {
    throw ApiError(400, Json{{"code", DARV_MODEL_EDOCUMENT},
                             {"name", mdl::ResultName(DARV_MODEL_EDOCUMENT)},
                             {"message", "the request body is not JSON"}});
  }
  return j;
}

// Runs a handler, turning its failures into JSON errors.
template <class F>
httplib::Server::Handler Api(F f) {
  return [f](const httplib::Request& req, httplib::Response& res) {
    try {
      f(req, res);
    } catch (const ApiError& e) {
      SendJson(res, Json{{"error", e.error}}, e.status);
    } catch (const UsageError& e) {
      SendError(res, 400, e.what());
    } catch (const DeviceError& e) {
      SendJson(res, Json{{"error", {{"code", e.code}, {"name", mdl::ResultName(e.code)}, {"message", e.what()}}}}, 502);
    } catch (const std::exception& e) {
      SendError(res, 500, e.what());
    }
  };
}

// A file name for Content-Disposition: the device's address and a fixed
// suffix, nothing of the device's own texts.
std::string Attachment(const std::string& stem, const std::string& id, const char* ext) {
  std::string safe;
  for (char c : id) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '.') ? c : '_';
  return fmt::format("attachment; filename=\"{}-{}.{}\"", stem, safe, ext);
}

}  // namespace

CLI::App* AddServeCommand(CLI::App& app, Globals& g, ServeOptions& o) {
  CLI::App* serve =
      app.add_subcommand("serve", "the web dashboard on this machine: serve [DEVICE...] [--listen ADDR:PORT]");
  serve->add_option("DEVICE", g.devices, "devices of the table (default: the search's; with -i every device of it)")
      ->expected(-1);
  serve->add_option("--listen", o.listen, "address and port to serve on (default 127.0.0.1:8480; port 0: any free)");
  serve->add_option("--token-file", o.tokenFile, "file whose first line is the access token (default: a random one)");
  serve->add_option("--location", o.location, "ADDR:PORT to listen on for IP location reports");
  return serve;
}

int CmdServe(Globals& g, const ServeOptions& o) {
  auto split = [](const std::string& text, const char* what) {
    std::size_t colon = text.rfind(':');
    std::optional<long long> port;
    if (colon != std::string::npos) port = ParseInteger(text.substr(colon + 1), 0, 65535);
    if (!port || !ParseAddress(text.substr(0, colon))) throw UsageError(fmt::format("{}: ADDR:PORT", what));
    return std::pair<std::string, int>(text.substr(0, colon), static_cast<int>(*port));
  };
  auto [host, port] = split(o.listen, "--listen");
  serve::Options options;
  options.devices = g.devices;
  options.ownPasswords = o.ownPasswords;
  options.to = g.search.to;
  options.search = g.search;
  options.timing = g.timing;
  options.workers = g.workers;
  if (!o.location.empty()) {
    auto [a, p] = split(o.location, "--location");
    if (p == 0) throw UsageError("--location: a port from 1");
    options.locationAddress = a;
    options.locationPort = p;
  }
  const bool randomToken = o.tokenFile.empty();
  const std::string token = randomToken ? RandomToken() : ReadToken(o.tokenFile);

  Dashboard board(options);
  // A password given the way every darvctl command takes one (a file, the
  // inventory's, stdin, $DARV_PASSWORD) is the session's from the start;
  // serve never prompts, the page asks instead.
  if (!g.password.file.empty() || g.password.fromStdin || std::getenv("DARV_PASSWORD") != nullptr) {
    try {
      board.SetPassword(g.password.Get());
    } catch (const ApiError& e) {
      throw UsageError(e.error.value("message", "bad password"));
    }
  }
  httplib::Server svr;
  // Event streams hold a thread each.
  svr.new_task_queue = [] { return new httplib::ThreadPool(32); };
  svr.set_payload_max_length(64u * 1024 * 1024);
  svr.set_default_headers({{"Content-Security-Policy", kPolicy},
                           {"X-Content-Type-Options", "nosniff"},
                           {"Referrer-Policy", "no-referrer"},
                           {"X-Frame-Options", "DENY"},
                           {"Cross-Origin-Opener-Policy", "same-origin"},
                           {"Cross-Origin-Resource-Policy", "same-origin"},
                           {"Cache-Control", "no-store"}});

  std::string cookie;  // named after the port: dashboards on one host keep their own
  svr.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    bool changes = req.method != "GET" && req.method != "HEAD";
    std::string header = req.get_header_value(kTokenHeader);
    std::string query = req.get_param_value("token");
    std::string fromCookie = CookieValue(req, cookie);
    bool ok = changes ? SameToken(header, token)
                      : SameToken(header, token) || SameToken(query, token) || SameToken(fromCookie, token);
    if (!ok) {
      res.status = 401;
      res.set_content(changes ? "401: this request needs the access token in the X-Darv-Token header\n"
                              : "401: open the URL darvctl serve printed (it carries the access token)\n",
                      "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (changes && req.has_header("Origin") &&
        req.get_header_value("Origin") != "http://" + req.get_header_value("Host")) {
      res.status = 403;
      res.set_content("403: no cross-origin requests\n", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!changes && !query.empty() && req.path.rfind("/api/", 0) != 0) {
      // Trade the URL's token for the cookie, and take it out of the
      // address bar and the history.
      res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", cookie, token));
      res.set_redirect(req.path, 303);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The page and its modules, embedded at build time.
  svr.Get(R"(/|/[a-z]+\.(html|js|css))", [&](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path == "/" ? "/index.html" : req.path;
    const serve::Asset* a = serve::FindAsset(path.substr(1));
    if (a == nullptr) {
      res.status = 404;
      res.set_content("404\n", "text/plain");
      return;
    }
    std::string body(reinterpret_cast<const char*>(a->data), a->size);
    if (path == "/index.html") {
      // The page's scripts send the token back in the header.
      std::size_t at = body.find("__DARV_TOKEN__");
      if (at != std::string::npos) body.replace(at, 14, token);
    }
    res.set_content(body, a->type);
  });

  svr.Get("/api/session",
          Api([&](const httplib::Request&, httplib::Response& res) { SendJson(res, board.Session()); }));
  svr.Post("/api/password", Api([&](const httplib::Request& req, httplib::Response& res) {
             Json j = Body(req);
             if (!j.is_object() || !j.contains("password") || !j["password"].is_string()) {
               throw UsageError("give {\"password\": \"...\"}");
             }
             board.SetPassword(j["password"].get<std::string>());
             SendJson(res, board.Session());
           }));
  svr.Delete("/api/password", Api([&](const httplib::Request&, httplib::Response& res) {
               board.ForgetPassword();
               SendJson(res, board.Session());
             }));
  svr.Get("/api/model",
          Api([&](const httplib::Request&, httplib::Response& res) { SendJson(res, mdl::DescribeAll()); }));
  svr.Get("/api/devices",
          Api([&](const httplib::Request&, httplib::Response& res) { SendJson(res, board.Devices(false)); }));
  svr.Post("/api/devices/search",
           Api([&](const httplib::Request&, httplib::Response& res) { SendJson(res, board.Devices(true)); }));
  svr.Post("/api/check",
           Api([&](const httplib::Request& req, httplib::Response& res) { SendJson(res, board.Check(Body(req))); }));
  svr.Get(R"(/api/devices/([0-9.]+)/settings)", Api([&](const httplib::Request& req, httplib::Response& res) {
            SendJson(res, board.Settings(req.matches[1], req.get_param_value("area")));
          }));
  svr.Post(R"(/api/devices/([0-9.]+)/plan)", Api([&](const httplib::Request& req, httplib::Response& res) {
             SendJson(res, board.Plan(req.matches[1], Body(req), req.get_param_value("with_address") == "1"));
           }));
  svr.Post(R"(/api/devices/([0-9.]+)/apply)", Api([&](const httplib::Request& req, httplib::Response& res) {
             SendJson(res, board.Apply(req.matches[1], Body(req), req.get_param_value("with_address") == "1"));
           }));
  svr.Get(R"(/api/devices/([0-9.]+)/export)", Api([&](const httplib::Request& req, httplib::Response& res) {
            Json doc = board.Export(req.matches[1]);
            res.set_header("Content-Disposition", Attachment("settings", req.matches[1], "json"));
            res.set_content(mdl::Dump(doc, 2) + "\n", "application/json");
          }));
  svr.Get(R"(/api/devices/([0-9.]+)/log)", Api([&](const httplib::Request& req, httplib::Response& res) {
            std::string log = board.Log(req.matches[1]);
            if (req.get_param_value("download") == "1") {
              res.set_header("Content-Disposition", Attachment("log", req.matches[1], "txt"));
              res.set_content(log, "application/octet-stream");
              return;
            }
            SendJson(res,
                     Json{{"device", std::string(req.matches[1])}, {"bytes", log.size()}, {"log", mdl::TextJson(log)}});
          }));
  svr.Post("/api/upgrades", Api([&](const httplib::Request& req, httplib::Response& res) {
             std::vector<std::string> devices;
             for (const std::string& d : Split(req.get_param_value("devices"), ',')) {
               if (!Trim(d).empty()) devices.push_back(Trim(d));
             }
             SendJson(res,
                      board.StartUpgrade(devices, req.get_param_value("kind"), req.get_param_value("name"), req.body),
                      202);
           }));
  svr.Get(R"(/api/upgrades/(\d+))", Api([&](const httplib::Request& req, httplib::Response& res) {
            SendJson(res, board.UpgradeState(std::stoi(req.matches[1])));
          }));
  svr.Post(R"(/api/upgrades/(\d+)/abort)", Api([&](const httplib::Request& req, httplib::Response& res) {
             Json j = req.body.empty() ? Json::object() : Body(req);
             board.AbortUpgrade(std::stoi(req.matches[1]), j.is_object() ? j.value("device", "") : "");
             SendJson(res, board.UpgradeState(std::stoi(req.matches[1])));
           }));
  // Server-sent events: the whole job at every change, until it has finished.
  svr.Get(R"(/api/upgrades/(\d+)/events)", Api([&](const httplib::Request& req, httplib::Response& res) {
            int id = std::stoi(req.matches[1]);
            board.UpgradeState(id);  // 404 before the stream starts
            auto seen = std::make_shared<std::uint64_t>(~0ull);
            res.set_chunked_content_provider(
                "text/event-stream", [&board, id, seen](std::size_t, httplib::DataSink& sink) {
                  Json state;
                  bool more = *seen == ~0ull ? (*seen = 0, state = board.UpgradeState(id), true)
                                             : board.WaitUpgrade(id, seen.get(), &state, 1000);
                  if (!more || board.stopping()) {
                    sink.done();
                    return true;
                  }
                  std::string event = "data: " + mdl::Dump(state) + "\n\n";
                  return sink.write(event.data(), event.size());
                });
          }));
  svr.Get("/api/iplocation", Api([&](const httplib::Request& req, httplib::Response& res) {
            std::size_t next = 0;
            std::optional<long long> from = ParseInteger(req.get_param_value("from"), 0, 1ll << 40);
            Json reports = board.Reports(from.value_or(0), &next);
            SendJson(res, Json{{"listening", board.locating()}, {"next", next}, {"reports", reports}});
          }));
  svr.Get("/api/iplocation/events", Api([&](const httplib::Request&, httplib::Response& res) {
            auto from = std::make_shared<std::size_t>(0);
            res.set_chunked_content_provider("text/event-stream", [&board, from](std::size_t, httplib::DataSink& sink) {
              if (board.stopping()) {
                sink.done();
                return true;
              }
              if (!board.WaitReports(*from, 1000)) {
                static const char kPing[] = ": ping\n\n";  // finds a closed connection
                return sink.write(kPing, sizeof kPing - 1);
              }
              for (const Json& r : board.Reports(*from, from.get())) {
                std::string event = "data: " + mdl::Dump(r) + "\n\n";
                if (!sink.write(event.data(), event.size())) return false;
              }
              return true;
            });
          }));

  int bound = port == 0 ? svr.bind_to_any_port(host) : (svr.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    PrintError(fmt::format("cannot listen on {}", o.listen));
    return kExitDeviceFailed;
  }
  cookie = fmt::format("darv_token_{}", bound);
  if (randomToken) {
    std::printf("http://%s:%d/?token=%s\n", host.c_str(), bound, token.c_str());
  } else {
    std::printf("http://%s:%d/\n", host.c_str(), bound);
  }
  std::fflush(stdout);
  std::fprintf(stderr, "darvctl serve: the dashboard on %s:%d; Ctrl-C stops it\n", host.c_str(), bound);
  std::fflush(stderr);

  std::thread watcher([&] {
    while (!AbortRequested().load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    board.Stop();
    svr.stop();
  });
  svr.listen_after_bind();
  AbortRequested() = true;
  watcher.join();
  return kExitOk;
}

}  // namespace darvctl
