#include "app.h"

#include <fmt/format.h>

#include <cstdio>

#include "format.h"
#include "progress.h"
#include "text.h"

namespace darvctl {

void PrintError(const std::string& message) {
  // Messages may quote device bytes: never raw to the terminal.
  std::string safe;
  for (char c : darv::model::Escape(message)) safe += c;
  std::fputs(fmt::format("darvctl: {}\n", safe).c_str(), stderr);
}

std::size_t NamedDevices(const Globals& g) {
  if (g.all) return 2;
  std::size_t n = 0;
  for (const std::string& d : g.devices) {
    for (const std::string& part : Split(d, ',')) n += Trim(part).empty() ? 0 : 1;
  }
  return n;
}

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
    Json all = Json::array();
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const Outcome& o = outcomes[i];
      Json entry{{"device", targets[i].label}, {"ok", o.ok}};
      if (o.passwordInClear) entry["password_in_clear"] = true;
      if (o.ok) {
        entry["data"] = o.json;
      } else {
        entry["error"] = Json{{"code", o.code},
                              {"name", o.code == 0 ? "DARVCTL_ERROR" : ResultName(o.code)},
                              {"message", darv::model::TextJson(o.detail)}};
        if (!o.system.empty()) entry["error"]["system"] = darv::model::TextJson(o.system);
        if (!o.json.is_null()) entry["data"] = o.json;
      }
      all.push_back(std::move(entry));
    }
    std::puts(darv::model::Dump(all, 2).c_str());
  } else {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (!outcomes[i].ok || outcomes[i].text.empty()) continue;
      if (several) std::fputs(fmt::format("== {}\n", targets[i].label).c_str(), stdout);
      std::fwrite(outcomes[i].text.data(), 1, outcomes[i].text.size(), stdout);
      if (several) std::fputs("\n", stdout);
    }
  }
  std::fflush(stdout);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!outcomes[i].ok) PrintError(fmt::format("{}: {}", targets[i].label, outcomes[i].detail));
  }
  if (several && Verbosity() > 0) std::fputs(SummaryTable(targets, outcomes).c_str(), stderr);
  std::fflush(stderr);
  if (AbortRequested().load()) return kExitInterrupted;
  return allOk ? kExitOk : kExitDeviceFailed;
}

}  // namespace darvctl
