// The transfer commands: upgrade and log, with progress.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "commands.h"
#include "fleet_ops.h"
#include "format.h"
#include "progress.h"
#include "terminal.h"
#include "text.h"

namespace darvctl {
namespace {

// What a kind of upgrade sends, and through which export.
struct UpgradeKind {
  const char* name;
  const char* what;
  int(DARV_CALL* call)(int, const char*);
};

const UpgradeKind kKinds[] = {
    {"firmware", "firmware", dsc_Upgrade},
    {"image", "firmware image (two sections)", dsc_UpgradeAPKernel},
    {"application", "user application", dsc_UpgradeAP},
    {"file", "file", dsc_UpgradeFile},
};

// The log is read into a buffer of the size the device announces, at most
// this much; a longer one is cut (the library reads and drops the rest).
constexpr std::uint32_t kFirstLogRead = 64 * 1024;
constexpr std::uint32_t kMostLog = 64 * 1024 * 1024;

}  // namespace

int CmdUpgrade(Globals& g, const std::string& file, const std::string& kindName) {
  // The model's preflight, for the whole fleet, before any device is
  // touched: a regular file, not empty, of the form its kind needs.
  darv::model::UpgradeFile checked;
  try {
    checked = darv::model::CheckUpgradeFile(file, kindName);
  } catch (const darv::model::Error& e) {
    throw UsageError(e.code == DARV_MODEL_EFILE ? std::string(e.what()) + ": no device was touched"
                                                : "--" + std::string(e.what()));
  }
  const long long size = static_cast<long long>(checked.bytes);
  const UpgradeKind* kind = nullptr;
  for (const UpgradeKind& k : kKinds) {
    if (checked.kind == k.name) kind = &k;
  }
  if (kind == nullptr) throw UsageError(fmt::format("--kind {}: firmware, image, application or file", kindName));
  if (int rc = DryRun(g, fmt::format("upgrade: {} {} ({} bytes)", kind->what, file, size)); rc >= 0) return rc;
  const std::string& password = g.password.Get();
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    s.Login(password);
    Progress::Watch(s.row(), "upgrade");
    s.Transfer("upgrading", [&](int h) { return kind->call(h, file.c_str()); });
    out.text = fmt::format("upgraded: {} {} ({} bytes)\n", kind->what, file, size);
    out.json = Json{{"kind", kind->name}, {"file", file}, {"bytes", size}};
    out.detail = fmt::format("{} sent", kind->name);
  });
}

int CmdLog(Globals& g, const std::string& output, bool clear) {
  const std::string& password = g.password.Get();
  return RunOnDevices(g, [&](Session& s, Outcome& out) {
    s.Login(password);
    Progress::Watch(s.row(), "log");
    std::vector<char> buffer(kFirstLogRead);
    std::uint32_t total = 0;
    s.Transfer("reading the log",
               [&](int h) { return dsc_RecvLog(h, buffer.data(), static_cast<int>(buffer.size()), &total); });
    if (total > buffer.size()) {
      // Longer than the first read: once more with room for all of it.
      buffer.resize(std::min(total, kMostLog));
      s.Transfer("reading the log",
                 [&](int h) { return dsc_RecvLog(h, buffer.data(), static_cast<int>(buffer.size()), &total); });
    }
    std::size_t kept = std::min<std::size_t>(total, buffer.size());
    std::string log(buffer.data(), kept);
    out.json = Json{{"bytes", total}, {"log", darv::model::TextJson(log)}};
    out.detail = fmt::format("{} bytes{}", total, kept < total ? " (cut)" : "");
    // The log is stored whole (a file renamed into place, or stdout
    // flushed) before the device's copy is cleared.
    auto clearAfterStored = [&] {
      if (!clear) return;
      s.Command("clearing the log", [](int h) { return dsc_ClearLog(h); });
      out.detail += ", cleared";
    };
    if (output.empty()) {
      // Lines stay lines; every other control byte is escaped.
      std::string safe;
      std::size_t start = 0;
      while (start <= log.size()) {
        std::size_t nl = log.find('\n', start);
        std::string_view line(log.data() + start, (nl == std::string::npos ? log.size() : nl) - start);
        safe += darv::model::Escape(line, "");
        if (nl == std::string::npos) break;
        safe += '\n';
        start = nl + 1;
      }
      if (!safe.empty() && safe.back() != '\n') safe += '\n';
      if (!clear || g.json) {
        out.text = safe;
        if (clear && g.json) {
          // The JSON list is printed once every device is done: the log
          // reaches stdout only then, so it is not cleared.
          throw DeviceError(0, "--clear with --json needs --output FILE: the log is stored before it is cleared");
        }
        return;
      }
      {
        static std::mutex printing;
        std::lock_guard<std::mutex> lock(printing);
        if (g.resolved > 1) Out(fmt::format("== {}\n", s.label()));
        Out(safe);
        if (const std::string failure = OutputFailure(); !failure.empty()) {
          throw DeviceError(0, "cannot write the log: " + failure + "; the device's log was not cleared");
        }
      }
      clearAfterStored();
      return;
    }
    // One file per device when there are several.
    std::string path = g.resolved > 1 ? output + "." + s.label() : output;
    try {
      WriteFileWhole(path, log);
    } catch (const DeviceError& e) {
      throw DeviceError(0, std::string(e.what()) + (clear ? "; the device's log was not cleared" : ""));
    }
    clearAfterStored();
    out.text = fmt::format("log: {} bytes to {}\n", total, path);
  });
}

}  // namespace darvctl
