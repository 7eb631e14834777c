/*
 * Runs a program as a child process and collects its exit code and its output. Stdin, stdout and
 * stderr are temporary files, so a child cannot block on a full pipe and its output can be read
 * while it still runs. Start, Poll and Kill are written once for Windows and once for POSIX; the
 * waits at the end are shared loops that call Poll until it reports the end. Poll must run for the
 * exit code to be recorded, and Finish reads the files after that.
 */
#include "ctl/process.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace ctltest {
namespace {

std::atomic<int> g_files{0};

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Only builds a name and creates nothing. The clock value is taken once per process and the
// counter grows with each call, so the same stem twice gives two paths.
std::string TempFile(const std::string& stem) {
  static const std::string run = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("darvctl-test-" + run + "-" + std::to_string(g_files++) + "-" + stem);
  return p.string();
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

struct Child::Impl {
  std::string outPath = TempFile("out");
  std::string errPath = TempFile("err");
  std::string inPath = TempFile("in");
  // Set once the child is reaped or could not be started. From then on the process id or handles
  // must not be used: the system may have given them to another process.
  bool done = false;
  Result result;
#if defined(_WIN32)
  PROCESS_INFORMATION pi{};
#else
  pid_t pid = -1;
#endif
  ~Impl() {
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    std::remove(inPath.c_str());
  }
  void Start(const std::vector<std::string>& argv, const std::string& input, const Environment& env);
  bool Poll();  // true when ended; fills result.exitCode
  void Kill();
  // Text as written on Linux: Windows programs end their lines with CR LF.
  static std::string Lines(std::string text) {
    std::string out;
    for (char ch : text) {
      if (ch != '\r') out += ch;
    }
    return out;
  }
  void Finish() {
    result.out = Lines(ReadFile(outPath));
    result.err = Lines(ReadFile(errPath));
  }
};

#if defined(_WIN32)

std::string ProgramPath(const std::string& built) {
  std::string p = built;
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return p;
}

namespace {

// Quotes one argument so that the usual Windows argument splitting gives it back unchanged.
// Backslashes are special only before a quote: one backslash and a quote become three backslashes
// and a quote (1 * 2 + 1). Those at the end are doubled, or the last would escape the closing
// quote.
std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string q = "\"";
  std::size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"')
      q.append(slashes * 2 + 1, '\\');
    else
      q.append(slashes, '\\');
    slashes = 0;
    q += c;
  }
  q.append(slashes * 2, '\\');
  return q + "\"";
}

// The child can use these handles only because they are inheritable. The sharing flags let the
// parent read a file the child still has open.
HANDLE Inheritable(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

void Child::Impl::Start(const std::vector<std::string>& argv, const std::string& input, const Environment& env) {
  WriteFile(inPath, input);
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    line += Quote(a);
  }
  std::string block;
  for (char *e = GetEnvironmentStringsA(), *p = e; *p; p += std::strlen(p) + 1) {
    std::string entry = p;
    bool replaced = false;
    // The "=" is part of the match, so replacing PATH leaves PATHEXT alone.
    for (const auto& [k, v] : env) replaced = replaced || entry.rfind(k + "=", 0) == 0;
    if (!replaced) block += entry + '\0';
    // An empty string ends the block. The loop must stop here, as p points into the memory just
    // freed.
    if (p[std::strlen(p) + 1] == '\0') {
      FreeEnvironmentStringsA(e);
      break;
    }
  }
  for (const auto& [k, v] : env) block += k + "=" + v + '\0';
  block += '\0';
  HANDLE in = Inheritable(inPath, false), out = Inheritable(outPath, true), err = Inheritable(errPath, true);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  std::vector<char> cmd(line.begin(), line.end());
  cmd.push_back('\0');
  // On failure the child counts as ended with -1, so Poll and Kill never touch the unset handles.
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, block.data(), nullptr, &si, &pi)) {
    done = true;
    result.exitCode = -1;
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
}

bool Child::Impl::Poll() {
  if (done) return true;
  if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  result.exitCode = static_cast<int>(code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  done = true;
  return true;
}

void Child::Impl::Kill() {
  if (done) return;
  TerminateProcess(pi.hProcess, 137);
  WaitForSingleObject(pi.hProcess, 10000);
  // Stores the exit code and closes the handles.
  Poll();
}

bool Child::CanInterrupt() { return false; }
void Child::Interrupt() {}

#else

std::string ProgramPath(const std::string& built) { return built; }

void Child::Impl::Start(const std::vector<std::string>& argv, const std::string& input, const Environment& env) {
  WriteFile(inPath, input);
  // Everything the child needs is made before fork(): the parent has
  // threads, so the child may only call async-signal-safe functions.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& [k, v] : env) replaced = replaced || entry.rfind(k + "=", 0) == 0;
    if (!replaced) envStrings.push_back(entry);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  // These point into envStrings and copy, which must not change until fork().
  std::vector<char*> envp, args;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = argv;
  for (std::string& s : copy) args.push_back(s.data());
  args.push_back(nullptr);
  // The copies made by dup2 lose the close-on-exec flag, so the program gets 0, 1 and 2 but not
  // these descriptors.
  int in = open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(args[0], args.data(), envp.data());
    // Reached only if execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent; 127 is also a shell's code for a command not found.
    _exit(127);
  }
  close(in);
  close(out);
  close(err);
  // A pid of -1 must not reach kill or waitpid, where it means every process or any child.
  if (pid < 0) done = true;
}

bool Child::Impl::Poll() {
  if (done) return true;
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return false;
  // A child ended by a signal gets 128 plus its number, as in a shell: SIGINT, 2, gives 130.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  done = true;
  return true;
}

void Child::Impl::Kill() {
  if (done) return;
  kill(pid, SIGKILL);
  int status = 0;
  // Reaps the child so that no zombie stays. The exit code is not recorded here.
  waitpid(pid, &status, 0);
  done = true;
}

bool Child::CanInterrupt() { return true; }

void Child::Interrupt() {
  if (!impl_->done) kill(impl_->pid, SIGINT);
}

#endif

Child::Child(const std::vector<std::string>& argv, const Environment& env, const std::string& input) : impl_(new Impl) {
  impl_->Start(argv, input, env);
}

Child::~Child() {
  // The child must be gone before Impl removes its files.
  impl_->Kill();
  delete impl_;
}

std::string Child::Out() const { return Impl::Lines(ReadFile(impl_->outPath)); }

bool Child::WaitForOutput(const std::string& text, int ms) const {
  // Data and progress alike: progress goes to stderr.
  auto seen = [&] { return (Out() + Impl::Lines(ReadFile(impl_->errPath))).find(text) != std::string::npos; };
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (seen()) return true;
    // The child may have written the text after the check above and then ended, so look once more.
    if (impl_->Poll()) return seen();
    SleepMs(20);
  }
  return false;
}

bool Child::Ended(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!impl_->Poll()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    SleepMs(5);
  }
  return true;
}

Result Child::Wait(int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!impl_->Poll()) {
    if (std::chrono::steady_clock::now() >= end) {
      // What the child wrote before it was killed is still returned, with timedOut set.
      impl_->Kill();
      impl_->result.timedOut = true;
      break;
    }
    SleepMs(5);
  }
  impl_->Finish();
  return impl_->result;
}

Result Run(const std::vector<std::string>& argv, const std::string& input, const Environment& env, int timeoutMs) {
  Child c(argv, env, input);
  return c.Wait(timeoutMs);
}

}  // namespace ctltest
