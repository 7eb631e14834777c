// Running a program as a child process for the end-to-end suites: its
// output into files, an exit code, a time limit. The only platform code of
// these suites.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ctltest {

struct Result {
  int exitCode = -1;
  bool timedOut = false;
  std::string out;
  std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs `argv` (argv[0] the program's path) to its end or `timeoutMs`, with
// `input` on its standard input and `env` added to the environment.
Result Run(const std::vector<std::string>& argv, const std::string& input = "", const Environment& env = {},
           int timeoutMs = 60000);

// A child left running: Interrupt() (Ctrl-C; POSIX only) and Wait().
class Child {
 public:
  Child(const std::vector<std::string>& argv, const Environment& env = {}, const std::string& input = "");
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Output so far.
  std::string Out() const;
  // Waits until the output (stdout or stderr) holds `text`; false after `ms` or when the child
  // ended first.
  bool WaitForOutput(const std::string& text, int ms) const;
  static bool CanInterrupt();
  void Interrupt();
  // Waits up to `ms` for the child to end, leaving it running otherwise.
  bool Ended(int ms);
  // Waits for the end; kills the child after `timeoutMs`.
  Result Wait(int timeoutMs);

 private:
  struct Impl;
  Impl* impl_;
};

// The path a program of the build tree is started by (wine needs a drive
// letter).
std::string ProgramPath(const std::string& built);
// A fresh file name in the temporary directory.
std::string TempFile(const std::string& stem);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

}  // namespace ctltest
