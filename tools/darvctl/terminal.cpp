/*
 * Implements the same small set of terminal and interrupt functions twice, for Windows and for
 * POSIX, with the branch chosen at compile time. OnInterrupt stores the caller's flag in a global
 * before installing the handler, because the handler has no other way to reach it.
 */
#include "terminal.h"

#include <cstdio>
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace darvctl {
namespace {
// Not owned and never reset, so the flag must live as long as the handler can run.
std::atomic<bool>* g_flag = nullptr;
}

#if defined(_WIN32)

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }
bool StdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    // Both edges are inclusive: 0 and 79 make 80 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  return 80;
}

bool ReadSecret(const char* prompt, std::string* out) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!StdinIsTerminal() || !GetConsoleMode(in, &mode)) return false;
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  bool ok = static_cast<bool>(std::getline(std::cin, *out));
  SetConsoleMode(in, mode);
  std::fputs("\n", stderr);
  if (!out->empty() && out->back() == '\r') out->pop_back();
  return ok;
}

namespace {
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // exchange returns the old value: the first event sets the flag and continues, the next finds it
  // set and exits.
  if (g_flag->exchange(true)) ExitProcess(130);
  return TRUE;
}
}  // namespace

void OnInterrupt(std::atomic<bool>* flag) {
  g_flag = flag;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void EnableTerminalSequences() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) SetConsoleMode(out, mode | 0x0004 /* ENABLE_VIRTUAL_TERMINAL_PROCESSING */);
}

#else

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }
bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }

int TerminalColumns() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

bool ReadSecret(const char* prompt, std::string* out) {
  if (!StdinIsTerminal()) return false;
  termios old{};
  if (tcgetattr(STDIN_FILENO, &old) != 0) return false;
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Still echoes the newline that ends the input, so no line break has to be printed afterwards.
  quiet.c_lflag |= ECHONL;
  // TCSAFLUSH also discards input typed before echo went off.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  bool ok = static_cast<bool>(std::getline(std::cin, *out));
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  return ok;
}

namespace {
extern "C" void OnSignal(int) {
  // _exit may be called from a signal handler; exit may not. SIGTERM shares the flag, so it counts
  // as the second signal after a Ctrl-C.
  if (g_flag->exchange(true)) _exit(130);
}
}  // namespace

void OnInterrupt(std::atomic<bool>* flag) {
  g_flag = flag;
  struct sigaction sa {};
  // SA_RESTART stays unset, so a blocking system call can return early with EINTR.
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

void EnableTerminalSequences() {}

#endif

}  // namespace darvctl
