// The transfer commands: upgrade and log, with progress.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <fstream>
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

bool IsImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::memcmp(magic, "*FRM", 4) == 0;
}

// The log is read into a buffer of the size the device announces, at most
// this much; a longer one is cut (the library reads and drops the rest).
constexpr std::uint32_t kFirstLogRead = 64 * 1024;
constexpr std::uint32_t kMostLog = 64 * 1024 * 1024;

}  // namespace

int CmdUpgrade(Globals& g, const std::string& file, const std::string& kindName) {
  std::ifstream probe(file, std::ios::binary | std::ios::ate);
  if (!probe) throw UsageError(fmt::format("cannot read {}", file));
  long long size = static_cast<long long>(probe.tellg());
  std::string chosen = kindName == "auto" ? (IsImage(file) ? "image" : "firmware") : kindName;
  const UpgradeKind* kind = nullptr;
  for (const UpgradeKind& k : kKinds) {
    if (chosen == k.name) kind = &k;
  }
  if (kind == nullptr) throw UsageError(fmt::format("--kind {}: firmware, image, application or file", kindName));
  if (chosen == "image" && !IsImage(file)) throw UsageError(fmt::format("{} is not a firmware image (*FRM)", file));
  // For the whole fleet, before any device is touched.
  CheckUpgradeFile(file, chosen);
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
    if (clear) s.Command("clearing the log", [](int h) { return dsc_ClearLog(h); });
    out.json = Json{{"bytes", total}, {"log", darv::model::TextJson(log)}};
    out.detail = fmt::format("{} bytes{}{}", total, kept < total ? " (cut)" : "", clear ? ", cleared" : "");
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
      out.text = safe;
      if (!out.text.empty() && out.text.back() != '\n') out.text += '\n';
      return;
    }
    // One file per device when there are several.
    std::string path = g.resolved > 1 ? output + "." + s.label() : output;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(log.data(), static_cast<std::streamsize>(log.size()));
    if (!file) throw DeviceError(0, fmt::format("cannot write {}", path));
    out.text = fmt::format("log: {} bytes to {}\n", total, path);
  });
}

}  // namespace darvctl
