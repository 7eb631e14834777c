// dsc_Login + dsc_Logout (digest form) against the simulator, beside the
// same exchanges written by hand: connect, challenge, credential, close.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "support.h"

namespace darvbench {
namespace {

// Measures a whole login session, once through the library and once over a plain TCP socket, each
// against the LAN-like and the instant device. The library case keeps one handle and repeats login
// and logout on it. The baseline makes a new connection per call, asks for a challenge, answers
// with an MD5 digest and closes. Both run under TimedCalls, which reads the failure text only when
// a call returns false.
constexpr int kTimeoutMs = 1000;
constexpr int kRetries = 2;

darvsim::Device& DeviceFor(bool lan) { return lan ? LanDevice() : InstantDevice(); }

void BM_LoginLibrary(benchmark::State& state, bool lan) {
  darvsim::Device& device = DeviceFor(lan);
  device.ClearLogs();
  Handle handle(RecordFor(device.identity()), kTimeoutMs, kRetries);
  if (!handle.ok()) {
    state.SkipWithError("attach failed");
    return;
  }
  TimedCalls(state, [&](const char** why) {
    if (dsc_Login(handle.get(), kPassword) != DSC_OK) {
      *why = "dsc_Login failed";
      return false;
    }
    *why = "dsc_Logout failed";
    // Each login is paired with a logout inside the timed call, so the next iteration starts from
    // a closed session again.
    return dsc_Logout(handle.get()) == DSC_OK;
  });
}

// One request, then one reply of exactly `size` bytes with status 1.
bool Exchange(int s, const std::uint8_t* request, std::size_t length, std::uint8_t* reply, std::size_t size) {
  if (send(s, request, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) return false;
  std::size_t have = 0;
  // TCP may deliver the reply in pieces, so receives add up until `size` bytes are there. The
  // time-out applies to each wait, not to the whole reply.
  while (have < size) {
    pollfd fd{s, POLLIN, 0};
    if (poll(&fd, 1, kTimeoutMs) != 1) return false;
    ssize_t n = recv(s, reply + have, size - have, 0);
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  // Bytes 2 and 3 hold the length after the 4-byte header, high byte first: 4 for the 8-byte
  // challenge reply, 0 for the 4-byte credential reply.
  return reply[0] == request[0] && reply[1] == 1 && ((reply[2] << 8) | reply[3]) == static_cast<int>(size - 4);
}

bool HandLogin(std::uint32_t address, const char** why) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    *why = "socket";
    return false;
  }
  bool ok = false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kConfigPort);
  to.sin_addr.s_addr = address;
  const std::uint8_t challengeRequest[4] = {0, 1, 0, 0};
  std::uint8_t challengeReply[8];
  std::uint8_t credential[20] = {1, 1, 0, 16};
  std::uint8_t credentialReply[4];
  // Room for a password of at most 15 characters plus the 4 challenge bytes; kPassword has 10, so
  // 14 bytes are hashed.
  std::uint8_t material[15 + 4];
  std::size_t passwordLength = std::strlen(kPassword);
  unsigned digestLength = 0;
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    *why = "connect";
  } else if (!Exchange(s, challengeRequest, sizeof challengeRequest, challengeReply, sizeof challengeReply)) {
    *why = "challenge";
  } else {
    std::memcpy(material, kPassword, passwordLength);
    std::memcpy(material + passwordLength, challengeReply + 4, 4);
    // The digest lands straight behind the credential's 4-byte header, filling the 16 bytes that
    // header announces.
    if (EVP_Digest(material, passwordLength + 4, credential + 4, &digestLength, EVP_md5(), nullptr) != 1 ||
        digestLength != 16) {
      *why = "md5";
    } else if (!Exchange(s, credential, sizeof credential, credentialReply, sizeof credentialReply)) {
      *why = "credential refused";
    } else {
      ok = true;
    }
  }
  close(s);
  return ok;
}

void BM_LoginBaseline(benchmark::State& state, bool lan) {
  darvsim::Device& device = DeviceFor(lan);
  device.ClearLogs();
  std::uint32_t address = device.identity().address;
  TimedCalls(state, [&](const char** why) { return HandLogin(address, why); });
}

}  // namespace

void RegisterLoginBenchmarks() {
  auto configure = [](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.1)->Repetitions(15)->ReportAggregatesOnly(true);
  };
  // The last argument is passed on as `lan` and must agree with the name, which main.cpp uses to
  // pair library and baseline.
  configure(benchmark::RegisterBenchmark("Login/lan/baseline", BM_LoginBaseline, true));
  configure(benchmark::RegisterBenchmark("Login/lan/library", BM_LoginLibrary, true));
  configure(benchmark::RegisterBenchmark("Login/instant/baseline", BM_LoginBaseline, false));
  configure(benchmark::RegisterBenchmark("Login/instant/library", BM_LoginLibrary, false));
}

}  // namespace darvbench
