// Starting darvctl-serve on POSIX systems: it replaces darvctl, so that
// signals, the terminal and the exit status are its own.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "../../app.h"
#include "../serve.h"

namespace darvctl {

int RunServeProgram(int argc, char** argv) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    PrintError("cannot find the darvctl program's folder");
    return kExitUsage;
  }
  self[n] = '\0';
  std::string path(self);
  path = path.substr(0, path.rfind('/') + 1) + "darvctl-serve";
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  args[0] = path.data();
  execv(path.c_str(), args.data());
  PrintError("cannot start " + path + ": " + std::strerror(errno));
  return kExitUsage;
}

}  // namespace darvctl
