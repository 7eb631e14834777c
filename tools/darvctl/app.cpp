/*
 * Runs one job on every device a command names and turns the outcomes into output and an exit
 * code. The targets are resolved first, RunFleet then gives one outcome per target, and the
 * printing pairs the two vectors by index, so they must keep the same order. Results go to stdout
 * and errors in words to stderr. One failed device is enough for kExitDeviceFailed.
 */
#include "app.h"

#include <fmt/format.h>

#include <cstdio>

#include "progress.h"

namespace darvctl {

void PrintError(const std::string& message) { std::fputs(fmt::format("darvctl: {}\n", message).c_str(), stderr); }

int RunOnDevices(Globals& g, const DeviceJob& job) {
  std::vector<Target> targets = ResolveTargets(g.devices, g.all, g.search);
  g.resolved = targets.size();
  std::vector<std::string> labels;
  for (const Target& t : targets) labels.push_back(t.label);
  Progress::Relabel(labels);
  FleetSettings settings;
  settings.workers = g.workers;
  settings.timing = g.timing;
  std::vector<Outcome> outcomes = RunFleet(targets, settings, job);

  bool allOk = true;
  for (const Outcome& o : outcomes) allOk = allOk && o.ok;
  bool several = targets.size() > 1;
  if (g.json) {
    // A single device prints its bare value; if it failed, stdout stays empty and only stderr
    // tells why. This branch reads outcomes[0], so it needs at least one target.
    if (!several) {
      if (outcomes[0].ok) std::puts(outcomes[0].json.dump(2).c_str());
    } else {
      Json all = Json::array();
      for (std::size_t i = 0; i < targets.size(); ++i) {
        Json entry;
        entry["device"] = targets[i].label;
        entry["result"] = OutcomeWord(outcomes[i]);
        if (outcomes[i].ok) {
          entry["value"] = outcomes[i].json;
        } else {
          entry["error"] = outcomes[i].detail;
        }
        all.push_back(std::move(entry));
      }
      std::puts(all.dump(2).c_str());
    }
  } else {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (!outcomes[i].ok || outcomes[i].text.empty()) continue;
      if (several) std::fputs(fmt::format("== {}\n", targets[i].label).c_str(), stdout);
      // fwrite: a log may hold zero bytes.
      std::fwrite(outcomes[i].text.data(), 1, outcomes[i].text.size(), stdout);
      if (several) std::fputs("\n", stdout);
    }
    if (several) std::fputs(SummaryTable(targets, outcomes).c_str(), stdout);
  }
  std::fflush(stdout);
  // With several devices in text mode, the summary table has already been given the failed
  // outcomes.
  if (!several || g.json) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (!outcomes[i].ok) PrintError(fmt::format("{}: {}", targets[i].label, outcomes[i].detail));
    }
  }
  return allOk ? kExitOk : kExitDeviceFailed;
}

}  // namespace darvctl
