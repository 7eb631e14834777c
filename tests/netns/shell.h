// Running ip(8) from tests that set up and read namespaces.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace darvtest {

using Lines = std::vector<std::string>;

// Exit status of `command`, its output discarded.
inline int Sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Output lines of `command` (with its errors), trailing blanks cut, empty
// lines dropped.
inline Lines Run(const std::string& command) {
  Lines lines;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return lines;
  char buffer[512];
  for (int n = 0; n < 10000 && std::fgets(buffer, sizeof buffer, pipe) != nullptr; ++n) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  pclose(pipe);
  return lines;
}

}  // namespace darvtest
