/*
 * Runs one job per target on a bounded pool of threads and turns whatever happens into an Outcome.
 * RunFleet hands out target indexes from a shared counter, and RunOne opens the session, calls the
 * job and catches its exceptions, so one device's failure does not stop the others. Jobs run at
 * the same time, so state they share needs its own lock. The remaining functions put outcomes into
 * words and a table.
 */
#include "fleet.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "format.h"
#include "progress.h"
#include "text.h"

namespace darvctl {
namespace {

void RunOne(const Target& target, int row, const FleetSettings& settings, const DeviceJob& job, Outcome& out) {
  if (!target.error.empty()) {
    out.code = target.errorCode;
    out.detail = target.error;
    Progress::End(row);
    return;
  }
  Progress::Begin(row);
  try {
    // out.ok is set last, so an exception at any earlier step leaves it false. The session ends
    // with this block, before the progress row is closed.
    Session::CheckAbort();
    Session session(target.record, settings.timing, row, target.label);
    if (target.refresh) session.Refresh();
    job(session, out);
    out.ok = true;
  } catch (const DeviceError& e) {
    out.code = e.code;
    out.detail = e.what();
    out.system = e.system;
  } catch (const UsageError& e) {
    out.detail = e.what();
  } catch (const std::exception& e) {
    out.detail = e.what();
  }
  Progress::Unwatch(row);
  Progress::End(row);
}

}  // namespace

std::vector<Outcome> RunFleet(const std::vector<Target>& targets, const FleetSettings& settings, const DeviceJob& job) {
  std::vector<Outcome> outcomes(targets.size());
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    // Each index is taken once and the vector never grows, so workers write to separate elements
    // without a lock.
    for (std::size_t i = next++; i < targets.size(); i = next++) {
      RunOne(targets[i], static_cast<int>(i), settings, job, outcomes[i]);
    }
  };
  // With 16 workers, 3 targets get 3 threads and 100 get 16; a setting below 1 counts as 1.
  std::size_t threads = std::min<std::size_t>(targets.size(), static_cast<std::size_t>(std::max(1, settings.workers)));
  if (threads <= 1) {
    worker();
  } else {
    std::vector<std::thread> pool;
    for (std::size_t i = 0; i < threads; ++i) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
  }
  Progress::Finish();
  return outcomes;
}

const char* OutcomeWord(const Outcome& o) { return o.ok ? "ok" : OutcomeWordForCode(o.code); }

const char* OutcomeWordForCode(int code) {
  if (AbortRequested().load() && code == DSC_EABORT) return "interrupted";
  switch (code) {
    case DSC_ETIMEOUT:
      return "time-out";
    case DSC_EABORT:
      return "aborted";
    case DSC_EFAIL:
    case DSC_EINVAL:
    case DSC_EDEV254:
    case DSC_EDEV252:
      return "refused";
    case DSC_ENET:
      return "network";
    case DSC_ENOLOGIN:
      return "no login";
    case DSC_EFILE:
      return "file";
    default:
      return "failed";
  }
}

std::string SummaryTable(const std::vector<Target>& targets, const std::vector<Outcome>& outcomes) {
  Table table({"DEVICE", "RESULT", "DETAIL"});
  int ok = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Outcome& o = outcomes[i];
    if (o.ok) ++ok;
    table.Add({targets[i].label, OutcomeWord(o), darv::model::Escape(o.detail)});
  }
  return table.Render() + fmt::format("{} of {} devices succeeded\n", ok, targets.size());
}

}  // namespace darvctl
