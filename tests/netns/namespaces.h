// The named network namespaces of a suite that builds its own network
// (offsubnet_test, loss_test): made from inside the suite's own namespace,
// removed again on every way out, including signals and sanitizer deaths,
// and the leftovers of killed runs removed by the next run. Also the main's
// common part: refuse the machine's namespace, skip without machine root,
// enter the host namespace before the library reads its addresses.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "core/state.h"
#include "netns/own_namespace.h"
#include "netns/shell.h"

namespace darvtest {

constexpr const char* kNetnsDir = "/run/netns";
constexpr int kMaxNamespaces = 4;

// This run's names, in static storage for the signal handler; empty when
// not made or already removed.
inline char g_netnsNames[kMaxNamespaces][32];

// What `ip netns del` does, with nothing but system calls, so a signal
// handler can do it.
inline void ForgetNamespace(const char* name) {
  char path[128];                                                 // room for any name the compiler can imagine here
  std::snprintf(path, sizeof path, "%s/%.31s", kNetnsDir, name);  // names fit g_netnsNames
  umount2(path, MNT_DETACH);
  unlink(path);
}

extern "C" inline void DarvForgetOurNamespaces() {
  for (char* name : g_netnsNames) {
    if (name[0] != '\0') ForgetNamespace(name);
  }
}

extern "C" inline void DarvForgetOnSignal(int signal) {
  DarvForgetOurNamespaces();
  _exit(128 + signal);
}

inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Namespaces named `<prefix><kind>-<pid>`, one per character of `kinds`;
// the first is the host, where the library runs.
class Namespaces {
 public:
  Namespaces(const char* prefix, const char* kinds) : prefix_(prefix), kinds_(kinds) {
    for (std::size_t i = 0; i < kinds_.size() && i < kMaxNamespaces; ++i) {
      names_.push_back(prefix_ + kinds_[i] + "-" + std::to_string(getpid()));
    }
  }
  ~Namespaces() {
    for (std::size_t i = 0; i < names_.size(); ++i) Drop(i);
  }
  Namespaces(const Namespaces&) = delete;
  Namespaces& operator=(const Namespaces&) = delete;

  const std::string& name(std::size_t i) const { return names_[i]; }
  const std::string& host() const { return names_[0]; }
  const std::string& error() const { return error_; }
  bool unavailable() const { return unavailable_; }

  // Makes the namespaces, then runs `steps` (ip commands) in order. On a
  // failure error() names the step; unavailable() when even the first
  // namespace could not be made (this machine makes none).
  bool SetUp(const std::vector<std::string>& steps) {
    // Ways out that skip the destructor; a run killed outright leaves its
    // names to the next run.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) std::signal(s, &DarvForgetOnSignal);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(&DarvForgetOurNamespaces);
#endif
    ForgetAbandoned();
    for (std::size_t i = 0; i < names_.size(); ++i) {
      std::snprintf(g_netnsNames[i], sizeof g_netnsNames[i], "%s", names_[i].c_str());
      if (Sh("ip netns add " + names_[i]) != 0) {
        g_netnsNames[i][0] = '\0';
        unavailable_ = i == 0;
        error_ = "cannot set up the namespaces: ip netns add " + names_[i];
        return false;
      }
    }
    for (const std::string& step : steps) {
      if (Sh(step) != 0) {
        error_ = "cannot set up the namespaces: " + step;
        return false;
      }
    }
    return true;
  }

  // Removes namespace `i` (the kernel takes its interfaces down with it
  // once nothing holds it).
  void Drop(std::size_t i) {
    if (g_netnsNames[i][0] == '\0') return;
    if (Sh("ip netns del " + names_[i]) != 0) ForgetNamespace(names_[i].c_str());
    g_netnsNames[i][0] = '\0';
  }

  // Enters namespace `name` on the calling thread.
  static bool Enter(const std::string& name) {
    int fd = open((std::string(kNetnsDir) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
  }
  bool InHost() const {
    struct stat self;
    struct stat host;
    return stat("/proc/self/ns/net", &self) == 0 &&
           stat((std::string(kNetnsDir) + "/" + names_[0]).c_str(), &host) == 0 && self.st_ino == host.st_ino &&
           self.st_dev == host.st_dev;
  }

  // The host's tables, less the neighbour entries the kernel learns, probes
  // and ages on its own; the static ones are what the suites are about.
  Lines Tables() const {
    Lines lines;
    for (const std::string& line : Run("ip -n " + host() + " neigh show")) {
      if (EndsWith(line, " PERMANENT") || EndsWith(line, " NOARP")) lines.push_back("neigh " + line);
    }
    for (const std::string& line : Run("ip -n " + host() + " route show table all")) lines.push_back("route " + line);
    return lines;
  }

 private:
  // Namespaces of earlier runs with this prefix, killed before they could
  // clean up.
  void ForgetAbandoned() const {
    DIR* dir = opendir(kNetnsDir);
    if (dir == nullptr) return;
    for (dirent* e = readdir(dir); e != nullptr; e = readdir(dir)) {
      if (std::strncmp(e->d_name, prefix_.c_str(), prefix_.size()) != 0) continue;
      const char* rest = e->d_name + prefix_.size();
      unsigned pid = 0;
      char kind = 0;
      int used = 0;
      if (std::sscanf(rest, "%c-%u%n", &kind, &pid, &used) != 2 || rest[used] != '\0') continue;
      if (kinds_.find(kind) == std::string::npos || pid == 0) continue;
      if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
      ForgetNamespace(e->d_name);
    }
    closedir(dir);
  }

  std::string prefix_, kinds_;
  std::vector<std::string> names_;
  std::string error_;
  bool unavailable_ = false;
};

// The main's part before RUN_ALL_TESTS: without machine root (or `tool`,
// when given) the suites skip and `*skip` says why; otherwise the
// namespaces are made with `steps`, the process enters the host and starts
// the library there. Returns false, with the reason on stderr, when the run
// must fail: the machine's own namespace, a failed set-up or start.
inline bool StartInHost(Namespaces& ns, const std::vector<std::string>& steps, std::string* skip,
                        const char* tool = nullptr) {
  if (!MachineRoot()) {
    *skip = "needs root (outside any user namespace): creates named network namespaces";
    return true;
  }
  if (tool != nullptr && Sh(std::string("command -v ") + tool) != 0) {
    *skip = std::string("needs ") + tool;
    return true;
  }
  if (!InOwnNetworkNamespace()) {
    std::fprintf(stderr,
                 "refusing to run in the machine's own network namespace; run through tests/support/isolated.sh\n");
    return false;
  }
  if (!ns.SetUp(steps)) {
    if (ns.unavailable()) {
      *skip = ns.error();
      return true;
    }
    std::fprintf(stderr, "%s\n", ns.error().c_str());
    return false;
  }
  if (!Namespaces::Enter(ns.host()) || !ns.InHost()) {
    std::fprintf(stderr, "cannot enter %s\n", ns.host().c_str());
    return false;
  }
  if (!darv::LibraryLoad()) {
    std::fprintf(stderr, "library start-up failed in %s\n", ns.host().c_str());
    return false;
  }
  return true;
}

}  // namespace darvtest
