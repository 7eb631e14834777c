/*
 * Judges exposition text for the exporter tests and starts their program. The sample helpers scan
 * line by line and require a space or brace after the name, so darv_up does not match a longer
 * name. Text goes to promtool only when main was given its path, and any output counts as a
 * problem, even with exit code 0.
 */
#include "exporter/support.h"

#include <cstdlib>
#include <sstream>

#include "ctl/process.h"
#include "support/guard.h"

namespace exportertest {

std::string PromtoolProblems(const std::string& text) {
  if (g_promtool.empty()) return "";
  // promtool reads the text on its standard input.
  ctltest::Result r = ctltest::Run({g_promtool, "check", "metrics"}, text, {}, 30000);
  if (r.exitCode == 0 && r.err.empty() && r.out.empty()) return "";
  return "exit " + std::to_string(r.exitCode) + ": " + r.out + r.err;
}

std::optional<double> SampleValue(const std::string& text, const std::string& series) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > series.size() && line.compare(0, series.size(), series) == 0 && line[series.size()] == ' ') {
      return std::strtod(line.c_str() + series.size() + 1, nullptr);
    }
  }
  return std::nullopt;
}

int CountSamples(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        (line[name.size()] == '{' || line[name.size()] == ' ')) {
      ++n;
    }
  }
  return n;
}

}  // namespace exportertest

int main(int argc, char** argv) {
  darvtest::RequireOwnNetworkNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  // Runs after InitGoogleTest, which removes its own flags from argv. The prefix "--promtool=" is
  // 11 characters long, so substr(11) leaves the path.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--promtool=", 0) == 0) exportertest::g_promtool = a.substr(11);
  }
  return RUN_ALL_TESTS();
}
