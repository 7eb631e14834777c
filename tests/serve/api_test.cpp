// The dashboard's HTTP API against `darvctl serve` run as a process, with
// simulated devices in this process: natively and, as darvctl.exe serve,
// under wine. The client speaks HTTP over plain sockets, so every byte
// (hostile Host headers, chunked bodies, slow headers) is the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "ctl/ctl.h"

namespace ctltest {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The one secret that Serve writes to the token file and the requests repeat. It is longer than
// one character on purpose of the wrong-token case, which swaps just the first letter and keeps
// the length.
constexpr const char* kToken = "api-test-token-0123456789";

// What Raw could make of the bytes received. The status stays 0 when too little arrived to hold a
// status line, so a comparison with a real code then fails instead of passing by chance.
struct Reply {
  int status = 0;
  // Status line and header fields, without the blank line that ends them; everything received when
  // no blank line came.
  std::string head;
  std::string body;
};

// A running dashboard on a free loopback port.
class Serve {
 public:
  // Starts the process and returns once its port is known, which the other methods need for the
  // address and the Host header. If no URL appears, the failure is recorded and the port stays 0.
  Serve(const std::vector<std::string>& devices, std::vector<std::string> extra = {}) {
    tokenFile_ = TempFile("token");
    // The file ends in a newline while requests send the bare token, so the tests also depend on
    // the server not counting the newline as part of it.
    WriteFile(tokenFile_, std::string(kToken) + "\n");
    std::vector<std::string> argv{g_darvctl, "--timeout", "300", "--retries", "2", "--upgrade-timeout", "3000"};
    for (const std::string& d : devices) {
      argv.push_back("--to");
      argv.push_back(d);
    }
    // The order of arguments matters here: the general options and the devices come before the
    // subcommand, its own options and `extra` after it. Port 0 lets the system pick a free port,
    // so the real one has to be read from the output.
    argv.insert(argv.end(), {"serve", "--listen", "127.0.0.1:0", "--token-file", tokenFile_});
    argv.insert(argv.end(), extra.begin(), extra.end());
    child_ = std::make_unique<Child>(argv, Environment{{"DARV_PASSWORD", kPassword}});
    if (!child_->WaitForOutput("http://127.0.0.1:", 30000)) {
      ADD_FAILURE() << "darvctl serve printed no URL: " << child_->Out();
      return;
    }
    // The line is complete once it ends.
    auto deadline = Clock::now() + std::chrono::seconds(5);
    std::string out;
    while (Clock::now() < deadline) {
      out = child_->Out();
      if (out.find('\n', out.find("http://127.0.0.1:")) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The prefix is 17 characters long, so this is the first digit of the port; stoi stops at the
    // first character that is not a digit.
    std::size_t at = out.find("http://127.0.0.1:") + 17;
    port_ = static_cast<unsigned short>(std::stoi(out.substr(at)));
  }
  // Asks the process to stop where the platform allows it, then waits up to 15 seconds in either
  // case. A fleet must be declared before its Serve, so that the devices are still there while the
  // server shuts down.
  ~Serve() {
    if (child_ && Child::CanInterrupt()) child_->Interrupt();
    if (child_) child_->Wait(15000);
  }
  unsigned short port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  Child& child() { return *child_; }

  // One request on its own connection; `raw` is sent as it is.
  Reply Raw(const std::string& raw, int timeoutMs = 20000) const {
    asio::io_context io;
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    asio::write(s, asio::buffer(raw));
    std::string all;
    boost::system::error_code ec;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    // The reply is read until the server closes, with no look at its Content-Length. Requests sent
    // this way therefore need "Connection: close", or a version of HTTP that closes by default.
    while (Clock::now() < deadline) {
      std::size_t n = s.read_some(asio::buffer(buf), ec);
      if (ec) break;
      all.append(buf, n);
    }
    Reply r;
    // Without a blank line `end` is npos: the head takes everything and the body stays empty.
    std::size_t end = all.find("\r\n\r\n");
    r.head = all.substr(0, end);
    r.body = end == std::string::npos ? "" : all.substr(end + 4);
    // In "HTTP/1.1 200 OK" the code starts at offset 9, after the eight characters of the version
    // and a space; atoi stops at the next space.
    if (all.size() > 12) r.status = std::atoi(all.c_str() + 9);
    return r;
  }

  // A request with the valid token. Each line in `headers` must bring its own CRLF, since the
  // blank line is added straight after them.
  Reply Call(const std::string& method, const std::string& path, const std::string& body = "",
             const std::string& headers = "") const {
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n" +
                      "X-Darv-Token: " + kToken + "\r\n" + headers;
    // A POST states its length even when it is 0, so the server can tell an empty body from one of
    // unknown length.
    if (!body.empty() || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return Raw(req + "\r\n" + body);
  }

  // A null `body` means that no body is sent, not the JSON text "null". A wrong status is recorded
  // but does not stop the test, and a reply that isn't JSON gives a discarded value instead of an
  // exception.
  Json Api(const std::string& method, const std::string& path, const Json& body = nullptr, int want = 200) const {
    Reply r = Call(method, path, body.is_null() ? "" : body.dump(), "Content-Type: application/json\r\n");
    EXPECT_EQ(r.status, want) << method << " " << path << ": " << r.head << "\n" << r.body;
    return Json::parse(r.body, nullptr, false);
  }

 private:
  std::string tokenFile_;
  std::unique_ptr<Child> child_;
  unsigned short port_ = 0;
};

TEST(DashboardApi, EveryApiRouteNeedsTheTokenInTheHeader) {
  Fleet fleet(1);
  Serve serve({fleet.Address(0)});
  const std::string dev = "/api/devices/" + fleet.Address(0);
  struct Case {
    const char* what;
    std::string path;
    std::string headers;
    int want;
  };
  // Host and Connection only: these cases go through Raw because Call would add the valid token to
  // every one of them.
  const std::string h = "Host: " + serve.host() + "\r\nConnection: close\r\n";
  // The wrong token has the right length and differs in its first character only. The query and
  // cookie cases carry the right token in the wrong place, so a 401 there shows that the header
  // alone counts.
  const std::vector<Case> cases = {
      {"no token", "/api/session", "", 401},
      {"wrong token", "/api/session", "X-Darv-Token: x" + std::string(kToken).substr(1) + "\r\n", 401},
      {"token in the query", std::string("/api/session?token=") + kToken, "", 401},
      {"token as a cookie", "/api/devices", std::string("Cookie: darv_token=") + kToken + "\r\n", 401},
      {"settings, no token", dev + "/settings?area=identity", "", 401},
      {"event stream, no ticket", "/api/events", "", 401},
      {"event stream, made-up ticket", "/api/events?ticket=0123456789", "", 401},
      {"the token", "/api/session", std::string("X-Darv-Token: ") + kToken + "\r\n", 200},
      {"the page needs none", "/", "", 200},
      {"a file that is not the page's", "/etc/passwd", "", 404},
      {"an escaped traversal", "/..%2f..%2fetc%2fpasswd", "", 404},
  };
  for (const Case& c : cases) {
    Reply r = serve.Raw("GET " + c.path + " HTTP/1.1\r\n" + h + c.headers + "\r\n");
    EXPECT_EQ(r.status, c.want) << c.what << ": " << r.head;
    // Checked on the accepted requests as well as the refused ones: the server must not turn a
    // good token into a cookie.
    EXPECT_EQ(r.head.find("Set-Cookie"), std::string::npos) << c.what;
  }
  // The page carries no token.
  EXPECT_EQ(serve.Raw("GET / HTTP/1.1\r\n" + h + "\r\n").body.find(kToken), std::string::npos);
  // A change from another origin is refused even with the token.
  Reply r = serve.Call("POST", "/api/devices/search", "{}", "Origin: http://attacker.example\r\n");
  EXPECT_EQ(r.status, 403);
}

TEST(DashboardApi, HostHeaderMustNameTheServer) {
  Fleet fleet(1);
  Serve serve({fleet.Address(0)});
  const std::string port = std::to_string(serve.port());
  struct Case {
    std::string host;
    int want;
  };
  // Name and port must both match, with the name in any case. The right address with no port or
  // with port 1 is refused just like a foreign name.
  const std::vector<Case> cases = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"LOCALHOST:" + port, 200},
      {"attacker.example", 421},
      {"attacker.example:" + port, 421},
      {"127.0.0.1", 421},
      {"127.0.0.1:1", 421},
      {"", 421},
  };
  for (const Case& c : cases) {
    Reply r = serve.Raw("GET /api/session HTTP/1.1\r\nHost: " + c.host +
                        "\r\nConnection: close\r\nX-Darv-Token: " + kToken + "\r\n\r\n");
    EXPECT_EQ(r.status, c.want) << "Host: " << c.host;
  }
  // HTTP/1.0 allows a request without Host, so this one is well formed up to the server's own
  // rule. A missing header gives 400, while the empty one above gives 421.
  Reply none = serve.Raw(std::string("GET /api/session HTTP/1.0\r\nX-Darv-Token: ") + kToken + "\r\n\r\n");
  EXPECT_EQ(none.status, 400);
}

TEST(DashboardApi, BodiesOverTheLimitAreRefusedWhateverTheEncoding) {
  Fleet fleet(1);
  Serve serve({fleet.Address(0)});
  const std::string target = "/api/upgrades?devices=" + fleet.Address(0) + "&kind=firmware&name=x";
  const std::string head = "POST " + target + " HTTP/1.1\r\nHost: " + serve.host() +
                           "\r\nConnection: close\r\nX-Darv-Token: " + kToken + "\r\n";
  // An announced length beyond the limit: refused on the header, before a
  // byte of the body is sent.
  auto start = Clock::now();
  // 104857600 bytes is 100 MiB, above the 64 MiB limit. No body follows, so a server that waited
  // for it would have nothing to go on.
  Reply announced = serve.Raw(head + "Content-Length: 104857600\r\n\r\n");
  EXPECT_EQ(announced.status, 413);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  // Chunked: cut off once the chunks pass the limit (64 MiB), in chunks of
  // 1 MiB; nothing reaches the device.
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), serve.port()));
  asio::write(s, asio::buffer(head + "Transfer-Encoding: chunked\r\n\r\n"));
  // The chunk size is written in hexadecimal: 100000 is 1048576, the same as 1 << 20, and must
  // change together with the string's length.
  const std::string chunk = "100000\r\n" + std::string(1 << 20, 'x') + "\r\n";
  boost::system::error_code ec;
  // 70 chunks make 70 MiB, 6 MiB past the limit. The error code overload is needed because the
  // server may close while chunks are still being sent, which ends the loop instead of throwing.
  // The closing zero chunk is never sent, so the refusal can't be waiting for the end of the body.
  for (int i = 0; i < 70 && !ec; ++i) asio::write(s, asio::buffer(chunk), ec);
  std::string reply;
  char buf[4096];
  for (int i = 0; i < 64; ++i) {
    // Reading goes on even if a write failed, as the reply may already have arrived; this call
    // overwrites the earlier error.
    std::size_t n = s.read_some(asio::buffer(buf), ec);
    if (ec) break;
    reply.append(buf, n);
  }
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 413") << reply.substr(0, 200);
  // Neither refused upload may leave a job behind.
  EXPECT_EQ(serve.Api("GET", "/api/upgrades"), Json::array());
}

TEST(DashboardApi, SlowClientsAndOpenStreamsLeaveTheSessionAnswering) {
  Fleet fleet(1);
  Serve serve({fleet.Address(0)});
  asio::io_context io;
  // Holding the sockets here keeps all the connections open until the test ends. They are declared
  // after `io`, so they are destroyed before the context they use.
  std::vector<std::unique_ptr<tcp::socket>> slow, streams;
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), serve.port());
  // 40 clients that send the start of a header and no more.
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<tcp::socket>(io));
    slow.back()->connect(at);
    asio::write(*slow.back(), asio::buffer(std::string("GET /api/session HTTP/1.1\r\nHo")));
  }
  // 40 open event streams, each on its own ticket.
  for (int i = 0; i < 40; ++i) {
    // The ticket stands in for the token: the stream request below has no X-Darv-Token header.
    Json t = serve.Api("POST", "/api/tickets");
    streams.push_back(std::make_unique<tcp::socket>(io));
    streams.back()->connect(at);
    asio::write(*streams.back(), asio::buffer("GET /api/events?ticket=" + t.value("ticket", "") +
                                              " HTTP/1.1\r\nHost: " + serve.host() + "\r\n\r\n"));
    asio::streambuf head;
    // Stops at the end of the header, because an event stream stays open and Raw would go on
    // waiting for its close. The buffer may already hold some of the events, so only the first 12
    // characters are compared.
    asio::read_until(*streams.back(), head, "\r\n\r\n");
    std::string text(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));
    ASSERT_EQ(text.substr(0, 12), "HTTP/1.1 200") << text;
  }
  // All 80 connections are still open here. Timing each request separately keeps one slow answer
  // from hiding among quick ones.
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    Reply r = serve.Call("GET", "/api/session");
    EXPECT_EQ(r.status, 200);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "request " << i;
  }
  // A ticket opens one stream only.
  Json t = serve.Api("POST", "/api/tickets");
  tcp::socket first(io);
  first.connect(at);
  asio::write(first, asio::buffer("GET /api/events?ticket=" + t.value("ticket", "") +
                                  " HTTP/1.1\r\nHost: " + serve.host() + "\r\n\r\n"));
  asio::streambuf head;
  asio::read_until(first, head, "\r\n\r\n");
  EXPECT_EQ(std::string(asio::buffers_begin(head.data()), asio::buffers_end(head.data())).substr(0, 12),
            "HTTP/1.1 200");
  // Call sends the valid token as well, so the 401 shows that a used ticket is not made good by
  // the header. The first stream is still open at this point.
  Reply again = serve.Call("GET", "/api/events?ticket=" + t.value("ticket", ""));
  EXPECT_EQ(again.status, 401);
}

TEST(DashboardApi, EveryKeyOfAnAreaIsInTheValuesOrTheErrors) {
  Fleet fleet(1);
  Serve serve({fleet.Address(0)});
  Json model = serve.Api("GET", "/api/model");
  std::vector<std::string> identity;
  for (const Json& k : model) {
    // Keys that can't be read are left out, since the settings reply owes them neither a value nor
    // an error.
    if (k["area"] == "identity" && k["read"].get<bool>()) identity.push_back(k["key"]);
  }
  // Guards the loops below, which would pass without checking anything if the model listed no such
  // keys.
  ASSERT_GT(identity.size(), 3u);
  serve.Api("GET", "/api/devices");
  // The device stops answering at the watchdog (the area's second key).
  darvsim::Behaviour quiet;
  quiet.action = darvsim::Action::kSilent;
  // Query 18 is the one behind the watchdog setting. It is silenced only after the device list was
  // fetched, so the device is known and answering until then.
  fleet[0].SetQuery(18, quiet);
  Json r = serve.Api("GET", "/api/devices/" + fleet.Address(0) + "/settings?area=identity");
  for (const std::string& k : identity) {
    // Comparing the two booleans for inequality means exactly one is true: a key in both objects
    // fails, and so does a key in neither.
    EXPECT_NE(r["values"].contains(k), r["errors"].contains(k)) << k;
  }
  EXPECT_TRUE(r["values"].contains("name"));
  ASSERT_TRUE(r["errors"].contains("watchdog"));
  EXPECT_EQ(r["errors"]["watchdog"]["name"], "DSC_ETIMEOUT");
  // The rest were not waited for, one by one, and say why.
  for (const std::string& k : identity) {
    // Name was read before the silence and watchdog has the timeout itself; a key that did get a
    // value has no message to check.
    if (k == "name" || k == "watchdog" || !r["errors"].contains(k)) continue;
    EXPECT_NE(r["errors"][k]["message"].get<std::string>().find("not read"), std::string::npos) << k;
  }
}

// The port count is read once for the whole area, not again for every port
// key; the values are darvctl get's.
TEST(DashboardApi, AnAreaReadsThePortCountOnce) {
  Fleet fleet(1);
  ASSERT_EQ(fleet[0].identity().ports, 4);
  Serve serve({fleet.Address(0)});
  std::size_t keys = 0;
  for (const Json& k : serve.Api("GET", "/api/model")) {
    if (k["area"] == "serial" && k["read"].get<bool>()) ++keys;
  }
  ASSERT_GT(keys, 3u);
  serve.Api("GET", "/api/devices");
  // Drops the queries made by the start and the device list, so that the log counts the settings
  // request alone.
  fleet[0].ClearLogs();
  Json r = serve.Api("GET", "/api/devices/" + fleet.Address(0) + "/settings?area=serial");
  // One query for each key and one for the port count. With 10 keys that allows 11, while asking
  // for the count again at every key would need about 20.
  EXPECT_LE(fleet[0].QueryLog().size(), keys + 1);
  EXPECT_EQ(r["ports"], 4);
  EXPECT_TRUE(r["errors"].empty()) << r["errors"].dump();
  Result got = Ctl({"get", "--json", fleet.Address(0), "serial.*"});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  Json want = Json::parse(got.out)[0]["data"];
  // The loop below goes through the returned values only, so a missing key would slip past it;
  // this count catches that.
  EXPECT_EQ(r["values"].size(), keys);
  for (auto& [key, value] : r["values"].items()) EXPECT_EQ(value, want[key]) << key;
}

TEST(DashboardApi, SecretsNeverReachThePage) {
  Fleet fleet(1);
  Serve serve({fleet.Address(0)});
  serve.Api("GET", "/api/devices");
  Json r = serve.Api("GET", "/api/devices/" + fleet.Address(0) + "/settings?area=alerts");
  ASSERT_TRUE(r["values"].contains("mail.account")) << r.dump();
  EXPECT_FALSE(r["values"]["mail.account"].contains("password"));
  // The user must still be there, which shows that the password alone was taken out and not the
  // whole account.
  EXPECT_TRUE(r["values"]["mail.account"].contains("user"));
  EXPECT_TRUE(r["withheld"].contains("mail.account"));
  // Starts as false, so a model without the password field fails too, not just one that doesn't
  // mark it secret.
  bool marked = false;
  for (const Json& k : serve.Api("GET", "/api/model")) {
    for (const Json& f : k["fields"]) {
      if (k["key"] == "mail.account" && f["name"] == "password") marked = f["secret"].get<bool>();
    }
  }
  EXPECT_TRUE(marked);
}

TEST(DashboardApi, UpgradesOneJobPerDeviceListedAndPhasesApart) {
  Fleet fleet(2);
  // Each device processes for a while before its verdict, so the job is
  // surely still running when the second start comes.
  for (std::size_t i = 0; i < 2; ++i) {
    // The simulated devices run in this process, so their state is changed under its lock, held to
    // the end of each round. The scripts are in place before the server starts.
    auto lock = fleet[i].LockState();
    for (int command : {5, 6, 8}) fleet[i].state().transfer.script[command].processingMs = 1500;
  }
  Serve serve({fleet.Address(0), fleet.Address(1)});
  serve.Api("GET", "/api/devices");
  const std::string image(8 * 1024, 'f');
  const std::string both = fleet.Address(0) + "," + fleet.Address(1);
  Reply started = serve.Call("POST", "/api/upgrades?kind=firmware&name=fw.bin&devices=" + both, image,
                             "Content-Type: application/octet-stream\r\n");
  // 202 means the job was accepted, not done: the reply brings its number, and the progress is
  // polled further down.
  ASSERT_EQ(started.status, 202) << started.body;
  int job = Json::parse(started.body)["job"];
  // A second start on a device of the running job is refused, nothing sent.
  Reply twice = serve.Call("POST", "/api/upgrades?kind=firmware&name=fw.bin&devices=" + fleet.Address(1), image);
  EXPECT_EQ(twice.status, 409) << twice.body;
  Json list = serve.Api("GET", "/api/upgrades");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["job"], job);
  EXPECT_EQ(list[0]["file"], "fw.bin");
  // To the end: both phases at 100, the job finished, listed still.
  Json state;
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    state = serve.Api("GET", "/api/upgrades/" + std::to_string(job));
    if (state.value("finished", false)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Tells a job that ran out of the 60 seconds from one that ended, before its rows are judged.
  ASSERT_TRUE(state.value("finished", false)) << state.dump();
  for (const Json& row : state["devices"]) {
    EXPECT_EQ(row["state"], "done") << row.dump();
    EXPECT_EQ(row["sent"], 100);
    EXPECT_EQ(row["processed"], 100);
  }
  EXPECT_EQ(serve.Api("GET", "/api/upgrades").size(), 1u);
  // Free again for a new job.
  Reply next = serve.Call("POST", "/api/upgrades?kind=firmware&name=fw.bin&devices=" + fleet.Address(1), image);
  EXPECT_EQ(next.status, 202) << next.body;
}

TEST(DashboardApi, BeyondLoopbackOnlyWithTlsOrInsecure) {
  Result plain = Ctl({"serve", "--listen", "0.0.0.0:0"});
  EXPECT_EQ(plain.exitCode, 2);
  // The message must name the option that would permit the address, not merely fail.
  EXPECT_NE(plain.err.find("--insecure"), std::string::npos) << plain.err;
  // A loopback address, so the rule tested above can't be the cause of this refusal.
  Result half = Ctl({"serve", "--listen", "127.0.0.1:0", "--tls-cert", "cert.pem"});
  EXPECT_EQ(half.exitCode, 2) << half.err;
}

}  // namespace
}  // namespace ctltest
