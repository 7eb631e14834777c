/*
 * Serves HTTP/1.1, and TLS where it is built in, to route handlers and event streams on Boost.Asio
 * and Beast. Accept makes one Session per connection; the session reads a header, checks the Host,
 * finds the route, asks the guard, reads the body, runs the handler and writes the reply, then
 * starts over or closes. A session's state is touched on its strand, while blocking handlers run
 * on a separate pool and post their reply back. Event producers hold a StreamState, which reaches
 * the session through a weak pointer. Routes and the guard must be set before Start, as the I/O
 * threads read them without a lock.
 */
#include "server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#if DARV_HTTP_TLS
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#endif

namespace darv::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// ASCII only and independent of the locale, which is what header names and host names need here.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; nullopt for a broken escape. `plus`: '+' is a space
// (query strings).
std::optional<std::string> Decode(std::string_view s, bool plus) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // Both digits must lie inside the text: "%41" decodes to "A", while "%4" at the end is a
      // broken escape.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (plus && s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> Segments(std::string_view path) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // The `<=` yields the empty segment after a final slash: "a/b/" gives "a", "b", "", so it
  // differs from "a/b". An empty path gives one empty segment, which is how the pattern "/"
  // matches the root.
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    out.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return out;
}

// A route has either `handler` or `stream` set; Dispatch tells the two kinds apart by whether
// `stream` is empty.
struct RouteEntry {
  std::string method;
  std::vector<std::string> segments;  // of the pattern after its leading '/'
  Handler handler;
  StreamHandler stream;
  RouteOptions options;
};

// Matches the raw path's segments (decoded one by one, so an encoded '/'
// stays inside its segment).
bool Match(const RouteEntry& r, const std::vector<std::string>& raw, std::vector<std::string>* params) {
  params->clear();
  for (std::size_t i = 0; i < r.segments.size(); ++i) {
    const std::string& p = r.segments[i];
    if (p == "*") {
      std::string rest;
      for (std::size_t j = i; j < raw.size(); ++j) {
        auto d = Decode(raw[j], false);
        if (!d) return false;
        rest += (j == i ? "" : "/") + *d;
      }
      params->push_back(rest);
      return true;
    }
    if (i >= raw.size()) return false;
    auto d = Decode(raw[i], false);
    if (!d) return false;
    if (!p.empty() && p[0] == ':') {
      // A named parameter needs at least one character, so "/items/" does not match "/items/:id".
      if (d->empty()) return false;
      params->push_back(*d);
    } else if (p != *d) {
      return false;
    }
  }
  // The loop covers the pattern only; a path with further segments is turned down here.
  return r.segments.size() == raw.size();
}

// An IPv6 address contains colons itself, so it goes in brackets to keep the port apart, as a Host
// header writes it.
std::string HostPort(const std::string& address, unsigned short port) {
  bool v6 = address.find(':') != std::string::npos;
  return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace

// ---------------------------------------------------------------------------

std::string Request::Header(std::string_view name) const {
  // The first header of that name counts. A missing header and an empty one both give "", and
  // HasHeader tells them apart.
  for (const auto& [k, v] : headers) {
    if (SameText(k, name)) return v;
  }
  return "";
}

bool Request::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (SameText(k, name)) return true;
  }
  return false;
}

std::string Request::Query(std::string_view name) const {
  // Unlike header names, query names are compared with their case. The first of several equal
  // names wins.
  for (const auto& [k, v] : query) {
    if (k == name) return v;
  }
  return "";
}

Response Response::Text(int status, std::string text) {
  Response r;
  r.status = status;
  r.body = std::move(text);
  return r;
}

Response Response::Json(int status, std::string json) {
  Response r;
  r.status = status;
  r.contentType = "application/json";
  r.body = std::move(json);
  return r;
}

// ---------------------------------------------------------------------------

class SessionBase;

struct Server::Impl {
  ServerOptions o;
  std::vector<RouteEntry> routes;
  Guard guard;
  // Held by pointer so that ~Impl can end the context at a chosen moment. Its pending handlers own
  // the sessions, so destroying it destroys them too.
  std::unique_ptr<asio::io_context> ioc = std::make_unique<asio::io_context>();
  // Keeps io_context::run from returning while no operation is pending; Stop lets go of it.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<tcp::acceptor> acceptor = std::make_unique<tcp::acceptor>(*ioc);
  std::unique_ptr<asio::thread_pool> pool;
  std::vector<std::thread> threads;
  // Raised in Accept and lowered in the Session destructor, so a connection counts until its last
  // pending handler has let go of it.
  std::atomic<std::size_t> connections{0};
  unsigned short port = 0;
  bool wildcard = false;           // listening on 0.0.0.0 or ::
  std::vector<std::string> hosts;  // accepted Host values, lower case
  bool tls = false;
#if DARV_HTTP_TLS
  std::unique_ptr<asio::ssl::context> tlsContext;
#endif

  // Guards the four flags below and goes with `cv`. Stop, Wait and WaitForSignal meet here.
  std::mutex mutex;
  std::condition_variable cv;
  bool running = false, stopped = false, finished = false, signalled = false;
  std::unique_ptr<asio::signal_set> signals;

  // The order matters: the signal set and the acceptor need the context, and the pool's tasks post
  // to it. The default order would destroy the streams list, the mutexes and the pool first, while
  // sessions still waiting in the context refer to this object from their destructors.
  ~Impl() {
    // Connections still queued in the context end before the members they use.
    signals.reset();
    acceptor.reset();
    pool.reset();
    ioc.reset();
  }

  struct StreamState;
  std::mutex streamsMutex;
  // Weak, so that the list does not prolong a stream's life. Expired entries are dropped when the
  // next stream starts, and Stop uses the list to end those still open.
  std::list<std::weak_ptr<StreamState>> streams;

  void Accept();
  bool HostAllowed(const std::string& host, const tcp::endpoint& local) const;
};

// The public handle of an event stream: outlives its connection safely.
struct Server::Impl::StreamState : EventStream {
  // Guards the three members below, as producers call in from any thread while the session ends
  // the stream on its strand.
  std::mutex mutex;
  bool isClosed = false;
  std::vector<std::function<void()>> onClose;
  // Weak, so that a producer holding on to the handle does not keep the connection open. Stop
  // clears it to cut producers off.
  std::weak_ptr<SessionBase> session;

  bool Send(std::string_view data, std::string_view event) override;
  void Close() override;
  bool closed() const override {
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex));
    return isClosed;
  }
  void OnClose(std::function<void()> f) override {
    std::unique_lock<std::mutex> lock(mutex);
    if (isClosed) {
      // The callback runs without the lock, since it may call back into this object and the mutex
      // is not recursive. On a stream already closed it runs at once, on the caller's thread.
      lock.unlock();
      f();
      return;
    }
    onClose.push_back(std::move(f));
  }
  // Marks it closed and runs the callbacks once.
  void Ended() {
    std::vector<std::function<void()>> run;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // CloseStream, the Session destructor and Stop may each get here for the same stream. The
      // swap below empties the list under the lock, so a second call finds nothing left to run.
      if (isClosed && onClose.empty()) return;
      isClosed = true;
      run.swap(onClose);
    }
    for (auto& f : run) f();
  }
};

// Hides the stream type of a Session, plain or TLS, from StreamState, which needs just the strand
// and the two calls to be made on it.
class SessionBase : public std::enable_shared_from_this<SessionBase> {
 public:
  virtual ~SessionBase() = default;
  // On the session's strand.
  virtual void QueueEvent(std::string text) = 0;
  virtual void CloseStream() = 0;
  virtual asio::strand<asio::io_context::executor_type>& strand() = 0;
};

namespace {

// Builds one server-sent event. Each line of the data needs its own "data: " prefix and an empty
// line ends the event: data "a\nb" with event "tick" becomes "event: tick\ndata: a\ndata: b\n\n".
std::string EventText(std::string_view data, std::string_view event) {
  std::string out;
  if (!event.empty()) {
    out += "event: ";
    out += event;
    out += '\n';
  }
  std::size_t at = 0;
  while (true) {
    std::size_t nl = data.find('\n', at);
    out += "data: ";
    out += data.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    out += '\n';
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  out += '\n';
  return out;
}

// One connection, for its whole life. Every pending operation captures a shared pointer to the
// session, so it lives as long as something is pending and is destroyed when the last handler
// goes. After `closing_` is set, new replies and events are dropped.
template <class Stream>
class Session final : public SessionBase {
 public:
  Session(Server::Impl& server, Stream stream, bool secure)
      : server_(server),
        stream_(std::move(stream)),
        strand_(asio::make_strand(*server.ioc)),
        pingTimer_(*server.ioc),
        writeTimer_(*server.ioc),
        secure_(secure) {}

  ~Session() override {
    // Covers the ways out that do not pass through CloseStream, such as the context being
    // destroyed with the stream still open, so that OnClose callbacks run there too.
    if (stream_state_) stream_state_->Ended();
    --server_.connections;
  }

  asio::strand<asio::io_context::executor_type>& strand() override { return strand_; }

  Stream& stream() { return stream_; }

  void Start(tcp::endpoint local, tcp::endpoint remote) {
    local_ = local;
    remote_ = remote;
    // The caller runs on the acceptor's side; from here on the session works on its own strand,
    // which is why its members need no lock.
    asio::dispatch(strand_, [self = Self()] { self->Begin(); });
  }

  void QueueEvent(std::string text) override {
    if (closing_) return;
    // The count includes the event being written, as EventWritten subtracts it only afterwards.
    // With a limit of 100 bytes and 90 waiting, an event of 10 still fits and one of 20 ends the
    // stream.
    if (queuedBytes_ + text.size() > server_.o.eventQueueBytes) {
      // The client reads too slowly: end its stream rather than grow.
      CloseStream();
      return;
    }
    queuedBytes_ += text.size();
    queue_.push_back(std::move(text));
    // One write at a time: while one is under way, its completion picks up the queue, so the text
    // just has to be added.
    if (!writing_) WriteNextEvent();
  }

  void CloseStream() override {
    if (closing_) return;
    closing_ = true;
    // Cancelled timers complete with an error and release the session they captured; otherwise it
    // would stay alive, and be counted, until they expired.
    pingTimer_.cancel();
    writeTimer_.cancel();
    beast::error_code ec;
    Lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
    Lowest().close();
    if (stream_state_) stream_state_->Ended();
  }

 private:
  std::shared_ptr<Session> Self() { return std::static_pointer_cast<Session>(shared_from_this()); }
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

  void Begin();
  void Handshaken();

  void ReadHeader() {
    // A Beast parser serves one message, so each request gets a new one. `buffer_` stays, because
    // it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.o.maxHeaderBytes));
    // The route's limit is set once the header says which route.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // A new connection has the header timeout to send its first request; between later requests
    // the idle timeout applies.
    Lowest().expires_after(first_ ? server_.o.headerTimeout : server_.o.idleTimeout);
    first_ = false;
    bhttp::async_read_header(
        stream_, buffer_, *parser_,
        asio::bind_executor(strand_, [self = Self()](beast::error_code ec, std::size_t) { self->OnHeader(ec); }));
  }

  void OnHeader(beast::error_code ec) {
    if (ec) {
      if (ec == bhttp::error::header_limit)
        return Reply(Response::Text(431, "431: the request header is too large\n"), true);
      // A client that closed, went away or ran out of time gets no answer, as nobody is waiting
      // for one. Other errors mean that what arrived was not HTTP.
      if (ec != bhttp::error::end_of_stream && ec != beast::error::timeout && ec != asio::error::operation_aborted &&
          ec != asio::error::connection_reset && ec != asio::error::eof) {
        return Reply(Response::Text(400, "400: not an HTTP request\n"), true);
      }
      return Shut();
    }
    auto& h = parser_->get();
    // Starts afresh, so that parameters, query and body of the previous request on this connection
    // do not leak into this one.
    request_ = Request{};
    request_.method = std::string(h.method_string());
    request_.target = std::string(h.target());
    request_.secure = secure_;
    request_.remote = HostPort(remote_.address().to_string(), remote_.port());
    // Names are stored in lower case and repeated headers stay separate entries, in the order
    // received.
    for (const auto& f : h)
      request_.headers.emplace_back(ToLower(std::string_view(f.name_string().data(), f.name_string().size())),
                                    std::string(f.value()));
    keepAlive_ = h.keep_alive();

    std::string_view target = request_.target;
    std::size_t q = target.find('?');
    std::string_view rawPath = target.substr(0, q);
    if (rawPath.empty() || rawPath[0] != '/') return Reply(Response::Text(400, "400: bad request target\n"), true);
    auto path = Decode(rawPath, false);
    if (!path) return Reply(Response::Text(400, "400: bad escape in the path\n"), true);
    request_.path = *path;
    if (q != std::string_view::npos) {
      // The query is split before it is decoded, so an encoded '&' or '=' stays part of its value.
      // "a=1&b&c=x+y" gives a="1", b="" and c="x y".
      for (const std::string& pair : Split(target.substr(q + 1), '&')) {
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        auto k = Decode(std::string_view(pair).substr(0, eq), true);
        auto v = eq == std::string::npos ? std::optional<std::string>("")
                                         : Decode(std::string_view(pair).substr(eq + 1), true);
        if (!k || !v) return Reply(Response::Text(400, "400: bad escape in the query\n"), true);
        request_.query.emplace_back(*k, *v);
      }
    }

    // The Host must name this server: a page from another name that
    // resolves here (DNS rebinding) is refused.
    auto hosts = h.equal_range(bhttp::field::host);
    // A missing Host is refused as well as a repeated one, for HTTP/1.0 requests too.
    if (std::distance(hosts.first, hosts.second) != 1) {
      return Reply(Response::Text(400, "400: one Host header is needed\n"), true);
    }
    if (!server_.HostAllowed(std::string(hosts.first->value()), local_)) {
      return Reply(Response::Text(421, "421: this server does not answer to that host name\n"), true);
    }

    // The raw path is split, not `request_.path`: in the decoded one an encoded slash could no
    // longer be told from a separator.
    std::vector<std::string> raw = Segments(rawPath.substr(1));
    const RouteEntry* route = nullptr;
    bool pathKnown = false;
    for (const RouteEntry& r : server_.routes) {
      std::vector<std::string> params;
      if (!Match(r, raw, &params)) continue;
      pathKnown = true;
      // A GET route also answers HEAD; Reply then sends the header without the body.
      bool head = request_.method == "HEAD" && r.method == "GET";
      if (r.method == request_.method || head) {
        route = &r;
        request_.params = std::move(params);
        break;
      }
    }
    bool hasBody = h.chunked() || (h.has_content_length() && parser_->content_length().value_or(0) > 0);
    if (route == nullptr) {
      // A path that matches under another method gives 405, an unknown one 404. With a body on its
      // way the connection closes after the reply, as the unread body would otherwise be taken for
      // the next request.
      return Reply(pathKnown ? Response::Text(405, "405: method not allowed\n") : Response::Text(404, "404\n"),
                   hasBody);
    }
    if (server_.guard) {
      // The guard runs once the route and its parameters are known but before the body is read, so
      // it must decide without `body`. Requests without a matching route are answered above and do
      // not reach it.
      if (std::optional<Response> refused = server_.guard(request_)) return Reply(std::move(*refused), hasBody);
    }
    route_ = route;
    if (!hasBody) return Dispatch();
    if (route->stream) return Reply(Response::Text(400, "400: an event stream takes no body\n"), true);
    std::size_t limit = route->options.maxBody;
    if (h.has_content_length() && *parser_->content_length() > limit) {
      // Refused before a byte of it is read.
      return Reply(Response::Text(413, "413: the request body is larger than " + std::to_string(limit) + " bytes\n"),
                   true);
    }
    parser_->body_limit(limit);  // holds for chunked bodies too
    Lowest().expires_after(server_.o.bodyTimeout);
    // Such a client holds its body back until it hears this interim reply. It comes after the
    // checks above, so a request they refuse gets its final status instead.
    if (SameText(request_.Header("expect"), "100-continue")) {
      auto cont = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, h.version());
      bhttp::async_write(stream_, *cont,
                         asio::bind_executor(strand_, [self = Self(), cont](beast::error_code ec, std::size_t) {
                           if (ec) return self->Shut();
                           self->ReadBody();
                         }));
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    bhttp::async_read(
        stream_, buffer_, *parser_,
        asio::bind_executor(strand_, [self = Self()](beast::error_code ec, std::size_t) { self->OnBody(ec); }));
  }

  void OnBody(beast::error_code ec) {
    // Reached by a chunked body, whose size is not known until it has been read; a declared length
    // was checked in OnHeader.
    if (ec == bhttp::error::body_limit) {
      return Reply(Response::Text(413, "413: the request body is larger than " +
                                           std::to_string(route_->options.maxBody) + " bytes\n"),
                   true);
    }
    if (ec) return Shut();
    request_.body = std::move(parser_->get().body());
    Dispatch();
  }

  void Dispatch() {
    // The deadline of the read must not cut off the handler, which may take any time. Reply sets a
    // new one for the write.
    Lowest().expires_never();
    const RouteEntry& r = *route_;
    if (r.stream) return StartStream();
    // Keeps a reference to the route entry, which is a further reason why the route list must not
    // change once the server runs: growing the vector would move its entries.
    auto run = [self = Self(), &r] {
      Response res;
      try {
        res = r.handler(self->request_);
      } catch (const std::exception& e) {
        res = Response::Text(500, std::string("500: ") + e.what() + "\n");
      }
      return res;
    };
    // A route that is not blocking runs right here on an I/O thread and holds it until the handler
    // returns, so it has to be quick.
    if (!r.options.blocking) return Reply(run(), false);
    asio::post(*server_.pool, [self = Self(), run]() mutable {
      Response res = run();
      // Back to the strand, since Reply touches session state and the stream. No read is pending
      // meanwhile, so `request_` stays unchanged while the handler uses it on the pool.
      asio::post(self->strand_, [self, res = std::move(res)]() mutable { self->Reply(std::move(res), false); });
    });
  }

  void AddHeaders(bhttp::fields& f) {
    for (const auto& [k, v] : server_.o.defaultHeaders) f.set(k, v);
  }

  // Writes `res`; `close`: the connection ends after it (the rest of the
  // request is not read).
  void Reply(Response res, bool close) {
    if (closing_) return;
    auto msg = std::make_shared<bhttp::response<bhttp::string_body>>();
    msg->version(11);
    msg->result(static_cast<unsigned>(res.status));
    AddHeaders(*msg);
    msg->set(bhttp::field::content_type, res.contentType);
    // Inserted rather than set, so that a reply can carry several headers of one name, such as
    // Set-Cookie.
    for (const auto& [k, v] : res.headers) msg->insert(k, v);
    bool head = request_.method == "HEAD";
    msg->body() = std::move(res.body);
    // Sets Content-Length while the body is still there. For HEAD the body is cleared afterwards,
    // so a text of 12 bytes is announced as 12 but not sent.
    msg->prepare_payload();
    if (head) msg->body().clear();
    bool keep = keepAlive_ && !close;
    msg->keep_alive(keep);
    Lowest().expires_after(server_.o.writeTimeout);
    if (head) {
      // The serializer and the message are captured by the completion handler, as both must
      // outlive the asynchronous write.
      auto sr = std::make_shared<bhttp::response_serializer<bhttp::string_body>>(*msg);
      bhttp::async_write_header(
          stream_, *sr, asio::bind_executor(strand_, [self = Self(), msg, sr, keep](beast::error_code ec, std::size_t) {
            self->Written(ec, keep);
          }));
      return;
    }
    bhttp::async_write(stream_, *msg,
                       asio::bind_executor(strand_, [self = Self(), msg, keep](beast::error_code ec, std::size_t) {
                         self->Written(ec, keep);
                       }));
  }

  void Written(beast::error_code ec, bool keep) {
    if (ec) return Shut();
    if (!keep) return Linger();
    ReadHeader();
  }

  // Ends a connection whose client may still be sending (a refused body):
  // the reply is out, what follows is read and dropped for a moment, so
  // that closing with unread bytes does not reset the connection before
  // the client has read the reply.
  void Linger() {
    if (closing_) return;
    beast::error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Set once for the whole drain and not per read, so a client that keeps sending is cut off
    // after two seconds as well.
    Lowest().expires_after(std::chrono::seconds(2));
    Drain();
  }

  void Drain() {
    // Reads below any TLS layer: the bytes are thrown away, so there is no need to decrypt them.
    Lowest().async_read_some(asio::buffer(drain_),
                             asio::bind_executor(strand_, [self = Self()](beast::error_code ec, std::size_t) {
                               if (ec) return self->Shut();
                               self->Drain();
                             }));
  }

  void Shut() {
    if (closing_) return;
    closing_ = true;
    beast::error_code ec;
    Lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
    Lowest().close();
  }

  // --- event streams -------------------------------------------------------

  void StartStream() {
    auto state = std::make_shared<Server::Impl::StreamState>();
    state->session = shared_from_this();
    stream_state_ = state;
    std::optional<Response> refused;
    try {
      // The handler runs on the strand and may already send: Send posts to this same strand, so
      // its events are queued after this method returns, behind the response header.
      refused = route_->stream(request_, state);
    } catch (const std::exception& e) {
      refused = Response::Text(500, std::string("500: ") + e.what() + "\n");
    }
    if (refused) {
      // Detached first, so that the session goes on as an ordinary connection; Ended then tells a
      // producer that kept the handle that the stream is over.
      stream_state_ = nullptr;
      state->Ended();
      return Reply(std::move(*refused), false);
    }
    {
      std::lock_guard<std::mutex> lock(server_.streamsMutex);
      server_.streams.remove_if([](const auto& w) { return w.expired(); });
      server_.streams.push_back(state);
    }
    bhttp::response<bhttp::empty_body> head{bhttp::status::ok, 11};
    AddHeaders(head);
    head.set(bhttp::field::content_type, "text/event-stream");
    head.set(bhttp::field::cache_control, "no-store");
    // The stream ends with the connection.
    head.keep_alive(false);
    std::ostringstream text;
    text << head.base();
    // Marks the header as a write under way, so that QueueEvent does not start an event before it.
    // EventWritten takes over when it is out.
    writing_ = true;
    auto bytes = std::make_shared<std::string>(text.str());
    ArmWrite();
    asio::async_write(stream_, asio::buffer(*bytes),
                      asio::bind_executor(strand_, [self = Self(), bytes](beast::error_code ec, std::size_t) {
                        self->EventWritten(ec, 0);
                      }));
    // Any byte or the end from the client ends the stream.
    asio::async_read(
        stream_, asio::buffer(oneByte_), asio::transfer_at_least(1),
        asio::bind_executor(strand_, [self = Self()](beast::error_code, std::size_t) { self->CloseStream(); }));
    Ping();
  }

  void ArmWrite() {
    // Setting a new expiry also cancels the previous wait, whose handler then sees an error and
    // does nothing. If a write does not finish in time, the stream is closed.
    writeTimer_.expires_after(server_.o.writeTimeout);
    writeTimer_.async_wait(asio::bind_executor(strand_, [self = Self()](beast::error_code ec) {
      if (!ec) self->CloseStream();
    }));
  }

  void Ping() {
    pingTimer_.expires_after(server_.o.eventPing);
    pingTimer_.async_wait(asio::bind_executor(strand_, [self = Self()](beast::error_code ec) {
      if (ec || self->closing_) return;
      // A line beginning with a colon is a comment that event clients ignore. It is sent when
      // nothing else is queued or being written, and a failing write shows that the client has
      // gone.
      if (self->queue_.empty() && !self->writing_) self->QueueEvent(": ping\n\n");
      self->Ping();
    }));
  }

  void WriteNextEvent() {
    if (queue_.empty() || closing_) return;
    writing_ = true;
    ArmWrite();
    // The text is sent from the queue itself and stays at its front until EventWritten removes it.
    // Adding to the back of a deque does not move existing elements, so QueueEvent may add more
    // meanwhile.
    asio::async_write(stream_, asio::buffer(queue_.front()),
                      asio::bind_executor(strand_, [self = Self()](beast::error_code ec, std::size_t n) {
                        self->EventWritten(ec, n);
                      }));
  }

  void EventWritten(beast::error_code ec, std::size_t) {
    writeTimer_.cancel();
    writing_ = false;
    if (ec) return CloseStream();
    // The first completion is that of the response header, which was not in the queue; from the
    // second on, the front event is the one just written.
    if (headerSent_) {
      queuedBytes_ -= queue_.front().size();
      queue_.pop_front();
    }
    headerSent_ = true;
    WriteNextEvent();
  }

  static std::string ToLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
  }

  static std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= s.size()) {
      std::size_t next = s.find(sep, at);
      if (next == std::string_view::npos) next = s.size();
      out.emplace_back(s.substr(at, next - at));
      at = next + 1;
    }
    return out;
  }

  Server::Impl& server_;
  Stream stream_;
  asio::strand<asio::io_context::executor_type> strand_;
  asio::steady_timer pingTimer_, writeTimer_;
  bool secure_;
  tcp::endpoint local_, remote_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  Request request_;
  const RouteEntry* route_ = nullptr;
  bool keepAlive_ = false, first_ = true, closing_ = false;
  // Event streams.
  std::shared_ptr<Server::Impl::StreamState> stream_state_;
  std::deque<std::string> queue_;
  std::size_t queuedBytes_ = 0;
  bool writing_ = false, headerSent_ = false;
  char oneByte_[1];
  char drain_[16384];
};

template <>
void Session<beast::tcp_stream>::Begin() {
  ReadHeader();
}

#if DARV_HTTP_TLS
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
template <>
void Session<TlsStream>::Begin() {
  // The handshake falls under the header timeout, so a client that connects and stays silent does
  // not hold its place. ReadHeader sets the deadline anew afterwards.
  Lowest().expires_after(server_.o.headerTimeout);
  stream_.async_handshake(asio::ssl::stream_base::server,
                          asio::bind_executor(strand_, [self = Self()](beast::error_code ec) {
                            if (ec) return self->Shut();
                            self->ReadHeader();
                          }));
}
#endif

}  // namespace

bool Server::Impl::StreamState::Send(std::string_view data, std::string_view event) {
  std::lock_guard<std::mutex> lock(mutex);
  if (isClosed) return false;
  std::shared_ptr<SessionBase> s = session.lock();
  if (!s) return false;
  // The text is built here, so the caller's views need not outlive the call. True means handed to
  // the session, not delivered. Posting under the lock makes Stop, which clears `session` under
  // the same lock, fall either before or after a Send.
  asio::post(s->strand(), [s, text = EventText(data, event)]() mutable { s->QueueEvent(std::move(text)); });
  return true;
}

void Server::Impl::StreamState::Close() {
  std::shared_ptr<SessionBase> s;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (isClosed) return;
    s = session.lock();
    if (s) asio::post(s->strand(), [s] { s->CloseStream(); });
  }
  // Outside the lock, because Ended takes the same mutex. With a session still there, its
  // CloseStream calls Ended on the strand instead.
  if (!s) Ended();
}

void Server::Impl::Accept() {
  acceptor->async_accept(asio::make_strand(*ioc), [this](beast::error_code ec, tcp::socket socket) {
    // Stop closes the acceptor, and this ends the chain; after other errors the next accept is
    // started below.
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (!ec) {
      if (connections.load() >= o.maxConnections) {
        // Full: the newcomer is closed at once, the others keep their turn.
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        ++connections;
        beast::error_code e1, e2;
        // The error codes keep a client that has already gone from causing an exception here; the
        // endpoint is then left at its default.
        tcp::endpoint local = socket.local_endpoint(e1), remote = socket.remote_endpoint(e2);
#if DARV_HTTP_TLS
        if (tls) {
          auto s = std::make_shared<Session<TlsStream>>(
              *this, TlsStream(beast::tcp_stream(std::move(socket)), *tlsContext), true);
          s->Start(local, remote);
        } else
#endif
        {
          auto s = std::make_shared<Session<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)), false);
          s->Start(local, remote);
        }
      }
    }
    Accept();
  });
}

bool Server::Impl::HostAllowed(const std::string& host, const tcp::endpoint& local) const {
  std::string h;
  for (char c : host) h += Lower(c);
  if (std::find(hosts.begin(), hosts.end(), h) != hosts.end()) return true;
  if (wildcard) {
    // Listening on every address: the one this connection came to.
    std::string mine = HostPort(local.address().to_string(), port);
    if (h == mine) return true;
    if ((tls && port == 443) || (!tls && port == 80)) return h == local.address().to_string();
  }
  return false;
}

// ---------------------------------------------------------------------------

Server::Server(ServerOptions options) : impl_(std::make_shared<Impl>()) { impl_->o = std::move(options); }

// Stop does nothing if the server was not started or has been stopped already, so an earlier call
// by the owner does no harm.
Server::~Server() { Stop(); }

void Server::Route(std::string method, std::string pattern, Handler handler, RouteOptions options) {
  RouteEntry r;
  r.method = std::move(method);
  // Drops the leading '/', as OnHeader does with the request path. A pattern must therefore begin
  // with one and must not be empty.
  r.segments = Segments(std::string_view(pattern).substr(1));
  r.handler = std::move(handler);
  r.options = options;
  impl_->routes.push_back(std::move(r));
}

void Server::Events(std::string pattern, StreamHandler handler) {
  RouteEntry r;
  r.method = "GET";
  r.segments = Segments(std::string_view(pattern).substr(1));
  r.stream = std::move(handler);
  // The stream handler runs on the session's strand and not on the pool, so it should register its
  // producer and return.
  r.options.blocking = false;
  r.options.maxBody = 0;
  impl_->routes.push_back(std::move(r));
}

void Server::SetGuard(Guard guard) { impl_->guard = std::move(guard); }

bool Server::TlsAvailable() { return DARV_HTTP_TLS != 0; }

bool Server::IsLoopback(const std::string& address) {
  beast::error_code ec;
  asio::ip::address a = asio::ip::make_address(address, ec);
  // Takes numeric addresses; any other text, "localhost" included, gives false.
  return !ec && a.is_loopback();
}

std::size_t Server::connections() const { return impl_->connections.load(); }

unsigned short Server::Start() {
  Impl& m = *impl_;
  beast::error_code ec;
  asio::ip::address address = asio::ip::make_address(m.o.address, ec);
  if (ec) throw std::runtime_error("not an IP address: " + m.o.address);
  // Either file name asks for TLS. One without the other is an error below, so that a half-made
  // configuration does not end up serving plain HTTP.
  bool wantTls = !m.o.tlsCert.empty() || !m.o.tlsKey.empty();
  if (wantTls) {
#if DARV_HTTP_TLS
    if (m.o.tlsCert.empty() || m.o.tlsKey.empty()) throw std::runtime_error("TLS needs both a certificate and a key");
    m.tlsContext = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    // With the older protocols switched off, TLS 1.2 is the lowest version left.
    m.tlsContext->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                              asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                              asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    m.tlsContext->use_certificate_chain_file(m.o.tlsCert, ec);
    if (ec) throw std::runtime_error("cannot load the TLS certificate " + m.o.tlsCert + ": " + ec.message());
    m.tlsContext->use_private_key_file(m.o.tlsKey, asio::ssl::context::pem, ec);
    if (ec) throw std::runtime_error("cannot load the TLS key " + m.o.tlsKey + ": " + ec.message());
    m.tls = true;
#else
    throw std::runtime_error("this build has no TLS");
#endif
  }
  tcp::endpoint endpoint(address, m.o.port);
  m.acceptor->open(endpoint.protocol(), ec);
#if DARV_HTTP_REUSE_ADDRESS
  // A restarted server gets its port back at once (on POSIX systems only:
  // elsewhere the option lets another program take the port).
  if (!ec) m.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
#endif
  if (!ec) m.acceptor->bind(endpoint, ec);
  if (!ec) m.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("cannot listen on " + HostPort(m.o.address, m.o.port) + ": " + ec.message());
  // Read back from the socket, because with port 0 the system picks a free one. The host list
  // below and the return value need the real number.
  m.port = m.acceptor->local_endpoint().port();
  m.wildcard = address.is_unspecified();
  auto lower = [](std::string s) {
    for (char& c : s) c = Lower(c);
    return s;
  };
  m.hosts.push_back(lower(HostPort(address.to_string(), m.port)));
  if (address.is_loopback()) m.hosts.push_back("localhost:" + std::to_string(m.port));
  bool defaultPort = (m.tls && m.port == 443) || (!m.tls && m.port == 80);
  if (defaultPort) {
    m.hosts.push_back(lower(address.to_string()));
    if (address.is_loopback()) m.hosts.push_back("localhost");
  }
  for (const std::string& h : m.o.hosts) {
    // A final ']' means a bracketed IPv6 address without a port, whose colons do not count. At
    // port 8080, "name" becomes "name:8080", while "name:9000" is taken as given.
    bool withPort = h.find(':') != std::string::npos && h.back() != ']';
    m.hosts.push_back(lower(withPort ? h : h + ":" + std::to_string(m.port)));
    if (!withPort && defaultPort) m.hosts.push_back(lower(h));
  }
  m.pool = std::make_unique<asio::thread_pool>(static_cast<std::size_t>(std::max(1, m.o.workers)));
  m.work.emplace(m.ioc->get_executor());
  // Queues the first accept before the threads exist. The host list, the pool and the TLS context
  // are complete by then, so the first connection finds them ready.
  m.Accept();
  for (int i = 0; i < std::max(1, m.o.ioThreads); ++i) m.threads.emplace_back([&m] { m.ioc->run(); });
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    m.running = true;
  }
  return m.port;
}

void Server::Stop() {
  Impl& m = *impl_;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    // `stopped` is set under the lock, so of several callers one does the work and the others
    // return at once, perhaps before it is done; Wait is there for those who need the end.
    if (!m.running || m.stopped) return;
    m.stopped = true;
  }
  m.cv.notify_all();
  asio::post(*m.ioc, [&m] {
    beast::error_code ec;
    m.acceptor->close(ec);
  });
  // Streams first, so that no producer posts to a stopped server.
  std::list<std::weak_ptr<Impl::StreamState>> streams;
  {
    std::lock_guard<std::mutex> lock(m.streamsMutex);
    // Taken out under the lock and worked through without it, as the callbacks that Ended runs are
    // unknown code and may take time.
    streams.swap(m.streams);
  }
  for (auto& w : streams) {
    if (auto s = w.lock()) {
      {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->session.reset();
      }
      s->Ended();
    }
  }
  m.pool->join();  // the running handlers end; their replies go nowhere
  m.work.reset();
  // After the pool has been joined, since its handlers still post to the context. Stop joins both
  // the pool and the I/O threads, so it must not be called from a handler or an OnClose callback
  // running on one of them.
  m.ioc->stop();
  for (std::thread& t : m.threads) t.join();
  m.threads.clear();
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    m.finished = true;
  }
  m.cv.notify_all();
}

void Server::WaitForSignal() {
  Impl& m = *impl_;
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    if (!m.running || m.stopped) return;
    // The signal handling is set up by the first call and not by Start, so a program that does not
    // wait here keeps its own handling of SIGINT and SIGTERM.
    if (!m.signals) {
      m.signals = std::make_unique<asio::signal_set>(*m.ioc, SIGINT, SIGTERM);
      m.signals->async_wait([&m](beast::error_code ec, int) {
        if (ec) return;
        {
          std::lock_guard<std::mutex> lock(m.mutex);
          m.signalled = true;
        }
        m.cv.notify_all();
      });
    }
  }
  std::unique_lock<std::mutex> lock(m.mutex);
  // Returns on a signal or once Stop has begun, and does not stop the server itself. `signalled`
  // stays set, so a later call returns at once.
  m.cv.wait(lock, [&] { return m.signalled || m.stopped; });
}

void Server::Wait() {
  Impl& m = *impl_;
  std::unique_lock<std::mutex> lock(m.mutex);
  // Waits for the end of Stop, when the threads have been joined, and not just for its beginning.
  // Without a Stop after a successful Start it blocks for good.
  m.cv.wait(lock, [&] { return m.finished; });
}

}  // namespace darv::http
