// darvctl serve: the dashboard's page and JSON API on the HTTP layer
// (../http). The access token travels only in the X-Darv-Token header: the
// page takes it from the URL's fragment (never sent to a server), keeps it
// in the tab's session storage and takes it out of the address bar and the
// history. No cookie, so no other server on the host receives it; event
// streams, which cannot send a header, open with a short-lived ticket the
// page asks for with the token.
#include "serve.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "../format.h"
#include "../progress.h"
#include "../wait.h"
#include "assets.h"
#include "dashboard.h"
#include "model.h"
#include "server.h"
#include "system.h"

namespace darvctl {
namespace {

using darv::http::EventStream;
using darv::http::Request;
using darv::http::Response;
using serve::ApiError;
using serve::Dashboard;
using serve::Json;
namespace mdl = darv::model;

constexpr const char* kTokenHeader = "X-Darv-Token";
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "form-action 'none'; frame-ancestors 'none'; base-uri 'none'";
// The largest upload the dashboard takes: beyond any firmware image of the
// devices, and refused before it is read when its length is announced.
constexpr std::size_t kMaxUpload = 64u * 1024 * 1024;
constexpr auto kTicketLife = std::chrono::seconds(30);

std::string Hex(const unsigned char* bytes, std::size_t n) {
  std::string hex;
  for (std::size_t i = 0; i < n; ++i) hex += fmt::format("{:02x}", bytes[i]);
  return hex;
}

std::string RandomToken() {
  unsigned char bytes[24];
  if (!serve::RandomBytes(bytes, sizeof bytes)) throw UsageError("cannot read the system's random generator");
  return Hex(bytes, sizeof bytes);
}

std::string ReadToken(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(fmt::format("cannot read the token file {}", path));
  std::string token;
  std::getline(in, token);
  token = Trim(token);
  if (token.size() < 16) throw UsageError("the token file's first line needs at least 16 characters");
  for (char c : token) {
    // It travels in a URL fragment and a header unescaped.
    bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    if (!plain) throw UsageError("the token may hold only letters, digits, - and _");
  }
  return token;
}

bool SameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// A report's number, as a client may name it: far beyond any run's count.
constexpr long long kMostReportNumber = 1ll << 40;

Response JsonResponse(const Json& j, int status = 200) { return Response::Json(status, mdl::Dump(j)); }

Response ErrorResponse(int status, const std::string& name, const std::string& message) {
  return JsonResponse(Json{{"error", {{"code", 0}, {"name", name}, {"message", message}}}}, status);
}

Json Body(const Request& req) {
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
darv::http::Handler Api(F f) {
  return [f](Request& req) -> Response {
    try {
      return f(req);
    } catch (const ApiError& e) {
      return JsonResponse(Json{{"error", e.error}}, e.status);
    } catch (const UsageError& e) {
      return ErrorResponse(400, "usage", e.what());
    } catch (const DeviceError& e) {
      return JsonResponse(Json{{"error", {{"code", e.code}, {"name", mdl::ResultName(e.code)}, {"message", e.what()}}}},
                          502);
    } catch (const std::exception& e) {
      return ErrorResponse(500, "internal", e.what());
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

// The open event streams of every tab: each event is written once and
// queued to all; a stream that has ended leaves the list.
class Hub {
 public:
  void Add(const std::shared_ptr<EventStream>& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.push_back(s);
  }
  void Publish(const std::string& event, const Json& data) {
    std::string text = mdl::Dump(data);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = streams_.begin(); it != streams_.end();) {
      if (!(*it)->Send(text, event)) {
        it = streams_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return streams_.size();
  }

 private:
  std::mutex mutex_;
  std::list<std::shared_ptr<EventStream>> streams_;
};

// Single-use tickets that open an event stream.
class Tickets {
 public:
  std::string Issue() {
    std::lock_guard<std::mutex> lock(mutex_);
    Expire();
    if (tickets_.size() >= 256) tickets_.erase(tickets_.begin());  // bounded
    std::string t = RandomToken();
    tickets_.emplace(t, std::chrono::steady_clock::now() + kTicketLife);
    return t;
  }
  bool Take(const std::string& ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    Expire();
    for (auto it = tickets_.begin(); it != tickets_.end(); ++it) {
      if (SameToken(it->first, ticket)) {
        tickets_.erase(it);
        return true;
      }
    }
    return false;
  }

 private:
  void Expire() {
    auto now = std::chrono::steady_clock::now();
    for (auto it = tickets_.begin(); it != tickets_.end();) it = it->second < now ? tickets_.erase(it) : std::next(it);
  }
  std::mutex mutex_;
  std::map<std::string, std::chrono::steady_clock::time_point> tickets_;
};

std::pair<std::string, int> SplitAddress(const std::string& text, const char* what) {
  std::size_t colon = text.rfind(':');
  std::optional<long long> port;
  if (colon != std::string::npos) port = ParseInteger(text.substr(colon + 1), 0, 65535);
  if (!port || !ParseAddress(text.substr(0, colon))) throw UsageError(fmt::format("{}: ADDR:PORT", what));
  return {text.substr(0, colon), static_cast<int>(*port)};
}

}  // namespace

int CmdServe(Globals& g, const ServeOptions& o) {
  auto [host, port] = SplitAddress(o.listen, "--listen");
  const bool tls = !o.tlsCert.empty() || !o.tlsKey.empty();
  if (tls && (o.tlsCert.empty() || o.tlsKey.empty())) throw UsageError("--tls-cert and --tls-key go together");
  if (tls && !darv::http::Server::TlsAvailable()) throw UsageError("this build of darvctl-serve has no TLS");
  const bool loopback = darv::http::Server::IsLoopback(host);
  if (!loopback && !tls && !o.insecure) {
    throw UsageError(
        "--listen beyond loopback needs TLS (--tls-cert FILE --tls-key FILE) or, on a trusted network, --insecure");
  }
  serve::Options options;
  options.devices = g.devices;
  options.ownPasswords = o.ownPasswords;
  options.inventory = o.inventory;
  options.to = g.search.to;
  options.search = g.search;
  options.timing = g.timing;
  options.workers = g.workers;
  if (!o.location.empty()) {
    auto [a, p] = SplitAddress(o.location, "--location");
    if (p == 0) throw UsageError("--location: a port from 1");
    options.locationAddress = a;
    options.locationPort = p;
  }
  const bool randomToken = o.tokenFile.empty();
  const std::string token = randomToken ? RandomToken() : ReadToken(o.tokenFile);
  // Names the page's state after the token, so a page left open across a
  // restart with a new token knows it.
  const std::string epoch = RandomToken().substr(0, 12);

  Hub hub;
  Tickets tickets;
  options.publish = [&hub](const std::string& event, const Json& data) { hub.Publish(event, data); };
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

  darv::http::ServerOptions so;
  so.address = host;
  so.port = static_cast<unsigned short>(port);
  so.tlsCert = o.tlsCert;
  so.tlsKey = o.tlsKey;
  so.hosts = o.hosts;
  so.workers = std::max(8, std::min(g.workers, 64));
  so.defaultHeaders = {{"Content-Security-Policy", kPolicy},
                       {"X-Content-Type-Options", "nosniff"},
                       {"Referrer-Policy", "no-referrer"},
                       {"X-Frame-Options", "DENY"},
                       {"Cross-Origin-Opener-Policy", "same-origin"},
                       {"Cross-Origin-Resource-Policy", "same-origin"},
                       {"Cache-Control", "no-store"}};
  if (tls) so.defaultHeaders.emplace_back("Strict-Transport-Security", "max-age=31536000");
  darv::http::Server svr(so);

  // The page needs no token; every API route does, in the header only.
  svr.SetGuard([&](const Request& req) -> std::optional<Response> {
    if (req.path.rfind("/api/", 0) != 0) return std::nullopt;
    if (req.path == "/api/events") return std::nullopt;  // its ticket is checked by the route
    if (!SameToken(req.Header(kTokenHeader), token)) {
      return ErrorResponse(401, "token",
                           "this request needs the access token in the X-Darv-Token header: open the URL darvctl "
                           "serve printed");
    }
    bool changes = req.method != "GET" && req.method != "HEAD";
    if (changes && req.HasHeader("origin")) {
      std::string origin = req.Header("origin");
      std::string expected = (req.secure ? "https://" : "http://") + req.Header("host");
      if (origin != expected) return ErrorResponse(403, "origin", "no cross-origin requests");
    }
    return std::nullopt;
  });

  // The page and its modules, embedded at build time; anything else is 404.
  auto page = [](Request& req) -> Response {
    std::string name = req.params.empty() || req.params[0].empty() ? "index.html" : req.params[0];
    const serve::Asset* a = serve::FindAsset(name);
    if (a == nullptr) return Response::Text(404, "404\n");
    Response res;
    res.contentType = a->type;
    res.body.assign(reinterpret_cast<const char*>(a->data), a->size);
    return res;
  };
  darv::http::RouteOptions quick;
  quick.blocking = false;
  svr.Route("GET", "/", page, quick);
  svr.Route("GET", "/:file", page, quick);

  svr.Route("GET", "/api/session", Api([&](Request&) {
              Json s = board.Session();
              s["epoch"] = epoch;
              return JsonResponse(s);
            }),
            quick);
  svr.Route("POST", "/api/tickets", Api([&](Request&) {
              return JsonResponse(Json{{"ticket", tickets.Issue()}});
            }),
            quick);
  svr.Route("POST", "/api/password", Api([&](Request& req) {
              Json j = Body(req);
              if (!j.is_object() || !j.contains("password") || !j["password"].is_string()) {
                throw UsageError("give {\"password\": \"...\"}");
              }
              std::string pw = j["password"].get<std::string>();
              board.SetPassword(pw);
              serve::Wipe(pw);
              serve::Wipe(req.body);
              return JsonResponse(board.Session());
            }));
  svr.Route("DELETE", "/api/password", Api([&](Request&) {
              board.ForgetPassword();
              return JsonResponse(board.Session());
            }));
  svr.Route("GET", "/api/model", Api([&](Request&) { return JsonResponse(serve::PageModel()); }), quick);
  // The rows; a search that stopped at the library's limit says so in a
  // header, as the notice darvctl prints.
  auto devices = [&](bool refresh) {
    Response r = JsonResponse(board.Devices(refresh));
    if (board.SearchFull()) r.headers.emplace_back("X-Darv-Notice", darvctl::SearchLimitText());
    return r;
  };
  svr.Route("GET", "/api/devices", Api([&](Request&) { return devices(false); }));
  svr.Route("POST", "/api/devices/search", Api([&](Request&) { return devices(true); }));
  svr.Route("POST", "/api/check", Api([&](Request& req) { return JsonResponse(board.Check(Body(req))); }));
  svr.Route("GET", "/api/devices/:id/settings",
            Api([&](Request& req) { return JsonResponse(board.Settings(req.params[0], req.Query("area"))); }));
  svr.Route("POST", "/api/devices/:id/plan", Api([&](Request& req) {
              return JsonResponse(board.Plan(req.params[0], Body(req), req.Query("with_address") == "1"));
            }));
  svr.Route("POST", "/api/devices/:id/apply", Api([&](Request& req) {
              return JsonResponse(board.Apply(req.params[0], Body(req), req.Query("with_address") == "1"));
            }));
  svr.Route("GET", "/api/devices/:id/export", Api([&](Request& req) {
              Json doc = board.Export(req.params[0]);
              Response res = Response::Json(200, mdl::Dump(doc, 2) + "\n");
              res.headers.emplace_back("Content-Disposition", Attachment("settings", req.params[0], "json"));
              return res;
            }));
  svr.Route("GET", "/api/devices/:id/log", Api([&](Request& req) {
              std::string log = board.Log(req.params[0]);
              if (req.Query("download") == "1") {
                Response res;
                res.contentType = "application/octet-stream";
                res.body = std::move(log);
                res.headers.emplace_back("Content-Disposition", Attachment("log", req.params[0], "txt"));
                return res;
              }
              return JsonResponse(Json{{"device", req.params[0]}, {"bytes", log.size()}, {"log", mdl::TextJson(log)}});
            }));
  svr.Route("GET", "/api/devices/:id/ports",
            Api([&](Request& req) { return JsonResponse(board.Ports(req.params[0])); }));
  darv::http::RouteOptions upload;
  upload.maxBody = kMaxUpload;
  svr.Route("POST", "/api/upgrades", Api([&](Request& req) {
              std::vector<std::string> devices;
              for (const std::string& d : Split(req.Query("devices"), ',')) {
                if (!Trim(d).empty()) devices.push_back(Trim(d));
              }
              Json started = board.StartUpgrade(devices, req.Query("kind"), req.Query("name"), req.body);
              req.body.clear();
              req.body.shrink_to_fit();
              return JsonResponse(started, 202);
            }),
            upload);
  svr.Route("GET", "/api/upgrades", Api([&](Request&) { return JsonResponse(board.Upgrades()); }), quick);
  svr.Route("GET", "/api/upgrades/:job", Api([&](Request& req) {
              std::optional<long long> id = ParseInteger(req.params[0], 1, 1ll << 30);
              if (!id) return ErrorResponse(404, "upgrade", "no such upgrade");
              return JsonResponse(board.UpgradeState(static_cast<int>(*id)));
            }),
            quick);
  svr.Route("POST", "/api/upgrades/:job/abort", Api([&](Request& req) {
              std::optional<long long> id = ParseInteger(req.params[0], 1, 1ll << 30);
              if (!id) return ErrorResponse(404, "upgrade", "no such upgrade");
              Json j = req.body.empty() ? Json::object() : Body(req);
              board.AbortUpgrade(static_cast<int>(*id), j.is_object() ? j.value("device", "") : "");
              return JsonResponse(board.UpgradeState(static_cast<int>(*id)));
            }));
  svr.Route("GET", "/api/iplocation", Api([&](Request& req) {
              std::size_t next = 0;
              std::optional<long long> from = ParseInteger(req.Query("from"), 0, kMostReportNumber);
              Json reports = board.Reports(from.value_or(0), &next);
              return JsonResponse(Json{
                  {"listening", board.locating()}, {"next", next}, {"reports", reports}, {"latest", board.Latest()}});
            }),
            quick);
  // The live changes (upgrade rows and jobs, IP location reports) on one
  // stream per browser: the page's shared worker holds it for every tab.
  svr.Events("/api/events", [&](Request& req, std::shared_ptr<EventStream> stream) -> std::optional<Response> {
    if (!tickets.Take(req.Query("ticket"))) {
      return ErrorResponse(401, "ticket", "this stream needs a fresh ticket from POST /api/tickets");
    }
    hub.Add(stream);
    stream->Send(mdl::Dump(Json{{"epoch", epoch}}), "hello");
    return std::nullopt;
  });

  unsigned short bound = 0;
  try {
    bound = svr.Start();
  } catch (const std::exception& e) {
    PrintError(e.what());
    return kExitDeviceFailed;
  }
  std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  std::string base = fmt::format("{}://{}:{}/", tls ? "https" : "http", shown, bound);
  // The token in the fragment: the browser never sends it, and the page
  // takes it out of the address bar and the history.
  if (randomToken) {
    std::printf("%s#token=%s\n", base.c_str(), token.c_str());
  } else {
    std::printf("%s\n", base.c_str());
  }
  std::fflush(stdout);
  if (!loopback && !tls) {
    std::fprintf(stderr,
                 "darvctl serve: WARNING: plain HTTP on %s (--insecure): the access token and the device password "
                 "travel in clear to anyone on the network path\n",
                 host.c_str());
  }
  std::fprintf(stderr, "darvctl serve: the dashboard on %s:%d; Ctrl-C stops it\n", host.c_str(), bound);
  std::fflush(stderr);

  svr.WaitForSignal();
  AbortRequested() = true;  // running transfers end
  board.Stop();
  svr.Stop();
  return kExitOk;
}

}  // namespace darvctl
