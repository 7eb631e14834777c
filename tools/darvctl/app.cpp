#include "app.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>

#include "format.h"
#include "progress.h"
#include "text.h"

namespace darvctl {

namespace {
std::mutex g_outMutex;
int g_outErrno = 0;  // the first failed write's errno
}  // namespace

void Out(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_outMutex);
  if (g_outErrno != 0 || text.empty()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout)) {
    g_outErrno = errno != 0 ? errno : EIO;
  }
}

std::string OutputFailure() {
  std::lock_guard<std::mutex> lock(g_outMutex);
  if (g_outErrno == 0) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) g_outErrno = errno != 0 ? errno : EIO;
  }
  return g_outErrno == 0 ? std::string() : std::string(std::strerror(g_outErrno));
}

bool OutputClosed() {
  OutputFailure();
  std::lock_guard<std::mutex> lock(g_outMutex);
  return g_outErrno == EPIPE;
}

namespace {
std::atomic<bool> g_quietOnClosed{false};
}  // namespace

void SetQuietOnClosedOutput() { g_quietOnClosed = true; }
bool QuietOnClosedOutput() { return g_quietOnClosed.load(); }

void WriteFileWhole(const std::string& path, std::string_view data) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::random_device random;
  const fs::path temporary =
      target.parent_path() / fmt::format(".{}.{:08x}.part", target.filename().string(), random());
  auto fail = [&](const std::string& why) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw DeviceError(0, fmt::format("cannot write {}: {}", darv::model::Escape(path), why));
  };
  std::FILE* f = std::fopen(temporary.string().c_str(), "wb");
  if (!f) fail(std::strerror(errno));
  errno = 0;
  const bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0;
  const int e = errno;
  if (std::fclose(f) != 0 || !written) fail(std::strerror(e != 0 ? e : (errno != 0 ? errno : EIO)));
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) fail(ec.message());
}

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

int RunOnDevices(Globals& g, const DeviceJob& job, std::vector<std::pair<Target, Outcome>>* results) {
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
  if (results) {
    for (std::size_t i = 0; i < targets.size(); ++i) results->emplace_back(targets[i], outcomes[i]);
  }
  bool several = targets.size() > 1;
  if (g.json) {
    Json all = Json::array();
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const Outcome& o = outcomes[i];
      Json entry{{"device", targets[i].label}, {"ok", o.ok}};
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
    Out(darv::model::Dump(all, 2) + "\n");
  } else {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (!outcomes[i].ok || outcomes[i].text.empty()) continue;
      if (several) Out(fmt::format("== {}\n", targets[i].label));
      Out(outcomes[i].text);
      if (several) Out("\n");
    }
  }
  const std::string failure = OutputFailure();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!outcomes[i].ok) PrintError(fmt::format("{}: {}", targets[i].label, outcomes[i].detail));
  }
  if (several && Verbosity() > 0) std::fputs(SummaryTable(targets, outcomes).c_str(), stderr);
  std::fflush(stderr);
  if (AbortRequested().load()) return kExitInterrupted;
  return allOk && failure.empty() ? kExitOk : kExitDeviceFailed;
}

}  // namespace darvctl
