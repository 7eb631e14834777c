// A small asynchronous HTTP/1.1 server on Boost.Beast and Asio for the
// programs' web front ends (the dashboard, the exporter). Connections are
// read and written asynchronously on a few I/O threads, so a slow or idle
// client and an open event stream hold no thread; handlers that wait for
// devices run on a bounded pool of workers. Every request is bounded: its
// header in size and time, its body by its route's limit whatever the
// transfer encoding, the connections in number.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace darv::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;               // "GET"
  std::string target;               // as sent: "/api/x?y=1"
  std::string path;                 // "/api/x", percent-decoded
  std::vector<std::string> params;  // the pattern's captured segments, in order
  Headers query;                    // decoded names and values, in order
  Headers headers;                  // names in lower case
  std::string body;                 // empty until the body was read
  std::string remote;               // the client's "address:port"
  bool secure = false;              // came over TLS

  // The first value, or "" when absent (names without regard to case).
  std::string Header(std::string_view name) const;
  std::string Query(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  Headers headers;
  std::string body;

  static Response Text(int status, std::string text);
  static Response Json(int status, std::string json);
};

// The server's side of a text/event-stream response. Send() may be called
// from any thread; it queues and returns at once. A client that falls
// further behind than ServerOptions::eventQueueBytes loses the stream
// rather than growing the queue.
class EventStream {
 public:
  virtual ~EventStream() = default;
  // One event: `data` split into data: lines; false once the stream is closed.
  virtual bool Send(std::string_view data, std::string_view event = {}) = 0;
  virtual void Close() = 0;
  virtual bool closed() const = 0;
  // Runs once, on a server thread, when the stream ends from either side
  // (at once when it has already ended).
  virtual void OnClose(std::function<void()> f) = 0;
};

using Handler = std::function<Response(Request&)>;
// Starts a stream: keeps `stream` and returns; events come later by Send().
// It may still refuse the request by returning a response instead.
using StreamHandler = std::function<std::optional<Response>(Request&, std::shared_ptr<EventStream> stream)>;
// Runs when a request's header has arrived, before any body byte is read:
// a response refuses the request (authentication, origin checks).
using Guard = std::function<std::optional<Response>(const Request&)>;

struct RouteOptions {
  std::size_t maxBody = 64 * 1024;  // bytes; larger bodies are refused with 413, chunked ones too
  bool blocking = true;             // runs on a worker; false: on an I/O thread, so it must not wait
};

struct ServerOptions {
  std::string address = "127.0.0.1";  // IPv4 or IPv6 literal
  unsigned short port = 0;            // 0: any free port
  std::size_t maxConnections = 512;   // beyond it new connections are closed at once
  std::size_t maxHeaderBytes = 16 * 1024;
  std::chrono::milliseconds headerTimeout{10000};  // the whole request line and header
  std::chrono::milliseconds bodyTimeout{300000};   // the whole body
  std::chrono::milliseconds idleTimeout{30000};    // between requests of a kept-alive connection
  std::chrono::milliseconds writeTimeout{30000};   // one response, or one write of a stream
  std::chrono::milliseconds eventPing{15000};      // a comment line on quiet streams: finds dead clients
  std::size_t eventQueueBytes = 1 << 20;
  int ioThreads = 2;
  int workers = 8;
  std::string tlsCert, tlsKey;  // PEM files; both empty: plain HTTP
  // Host header values accepted besides the listening address and port (and
  // localhost on loopback); names without the port get the bound port.
  std::vector<std::string> hosts;
  Headers defaultHeaders;  // on every response (security headers)
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();  // Stop()
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Patterns are paths whose segments may be ":name" (one segment,
  // captured into Request::params) or end in "*" (the rest, captured).
  // Register every route before Start().
  void Route(std::string method, std::string pattern, Handler handler, RouteOptions options = {});
  void Events(std::string pattern, StreamHandler handler);
  void SetGuard(Guard guard);

  // Binds, listens and starts the threads; the bound port. Throws
  // std::runtime_error with the reason (bad address, port taken, TLS files).
  unsigned short Start();
  // Closes the listener and every connection and stream, waits for running
  // handlers and joins every thread. Safe from any thread but a handler's.
  void Stop();
  // Blocks until Stop() has finished (from another thread).
  void Wait();
  // Blocks until SIGINT or SIGTERM (Ctrl-C or Ctrl-Break on Windows) or
  // Stop(); the caller then stops what it runs and calls Stop().
  void WaitForSignal();

  // Whether this build can serve TLS.
  static bool TlsAvailable();
  // Whether `address` is a loopback address (127.0.0.0/8, ::1).
  static bool IsLoopback(const std::string& address);
  std::size_t connections() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace darv::http
