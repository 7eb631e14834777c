/*
 * Shows the progress of device work as a redrawn terminal display or as plain lines. The library's
 * callback enters at Proc, which passes the report to the one shared instance, where Report
 * redraws the live line or prints a step. Proc aside, the public functions take mutex_, as Report
 * does; ClearLines, DrawFleet and Redraw expect it to be held. The fleet block and the transfer
 * line share the terminal: DrawFleet stays quiet while a row is watched, and Redraw erases the
 * block first. Relabel must come before the work, as calls for unknown rows are dropped.
 */
#include "progress.h"

#include <fmt/format.h>

#include <chrono>

#include "terminal.h"

namespace darvctl {

std::atomic<bool>& AbortRequested() {
  static std::atomic<bool> flag{false};
  return flag;
}

const char* PhaseName(int phase) {
  switch (phase) {
    case 20:
      return "sending";
    case 40:
      return "device processing";
    default:
      return "waiting";
  }
}

Progress& Progress::Get() {
  static Progress p;
  return p;
}

// A null `out` silences both displays, since the drawing paths test it before they write.
void Progress::Configure(FILE* out, bool live) {
  Progress& p = Get();
  std::lock_guard<std::mutex> lock(p.mutex_);
  p.out_ = out;
  p.live_ = live;
}

void Progress::Relabel(std::vector<std::string> labels) {
  Progress& p = Get();
  std::lock_guard<std::mutex> lock(p.mutex_);
  p.rows_.clear();
  for (auto& l : labels) {
    Row r;
    r.label = std::move(l);
    p.rows_.push_back(std::move(r));
  }
}

void Progress::Watch(int row, const std::string& what) {
  Progress& p = Get();
  std::lock_guard<std::mutex> lock(p.mutex_);
  if (row < 0 || row >= static_cast<int>(p.rows_.size())) return;
  Row& r = p.rows_[row];
  r.what = what;
  r.watched = true;
  // Forgets the previous transfer, so the first report counts as a change even at 0 percent, and
  // Redraw leaves the row out until then.
  r.phase = -1;
  r.percent = -1;
  r.printedStep = -1;
}

void Progress::Unwatch(int row) {
  Progress& p = Get();
  std::lock_guard<std::mutex> lock(p.mutex_);
  if (row < 0 || row >= static_cast<int>(p.rows_.size())) return;
  p.rows_[row].watched = false;
  if (p.live_) p.Redraw();
}

void Progress::Begin(int row) {
  Progress& p = Get();
  std::lock_guard<std::mutex> lock(p.mutex_);
  if (row < 0 || row >= static_cast<int>(p.rows_.size())) return;
  p.rows_[row].running = true;
  p.DrawFleet();
}

void Progress::End(int row) {
  Progress& p = Get();
  std::lock_guard<std::mutex> lock(p.mutex_);
  if (row < 0 || row >= static_cast<int>(p.rows_.size())) return;
  p.rows_[row].running = false;
  p.rows_[row].ended = true;
  p.DrawFleet();
}

void Progress::ClearLines() {
  if (fleetLines_ > 0) {
    // The cursor rests below the block, so 3 lines give ESC[3F, up to the start of the first, and
    // ESC[J erases from there to the end of the screen.
    std::fputs(fmt::format("\x1b[{}F\x1b[J", fleetLines_).c_str(), out_);
    fleetLines_ = 0;
  }
}

void Progress::DrawFleet() {
  if (out_ == nullptr || !live_ || rows_.size() < 2) return;
  for (const Row& r : rows_) {
    if (r.watched) return;  // a transfer's line is showing
  }
  using namespace std::chrono;
  // Cut down to unsigned; the difference from lastDraw_ stays right when the value wraps.
  unsigned now = static_cast<unsigned>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  std::size_t ended = 0;
  std::vector<const Row*> running;
  for (const Row& r : rows_) {
    ended += r.ended ? 1 : 0;
    if (r.running) running.push_back(&r);
  }
  // At most ten frames a second, and the last one.
  if (fleetLines_ > 0 && ended < rows_.size() && now - lastDraw_ < 100) return;
  lastDraw_ = now;
  const int columns = TerminalColumns();
  std::string block;
  int lines = 0;
  constexpr std::size_t kMostLines = 20;
  for (std::size_t i = 0; i < running.size() && i < kMostLines; ++i) {
    std::string line = fmt::format("  {}  working", running[i]->label);
    // A line that wrapped would take two on the terminal and make fleetLines_ too small for
    // ClearLines, so 80 columns leave at most 79 bytes of text.
    if (static_cast<int>(line.size()) >= columns) line.resize(columns > 1 ? columns - 1 : 0);
    block += line + "\n";
    ++lines;
  }
  if (running.size() > kMostLines) {
    block += fmt::format("  ... and {} more\n", running.size() - kMostLines);
    ++lines;
  }
  block += fmt::format("{} of {} devices done, {} in flight\n", ended, rows_.size(), running.size());
  ++lines;
  ClearLines();
  std::fputs(block.c_str(), out_);
  std::fflush(out_);
  fleetLines_ = lines;
}

void Progress::Finish() {
  Progress& p = Get();
  std::lock_guard<std::mutex> lock(p.mutex_);
  if (p.out_ == nullptr) return;
  if (p.live_) {
    p.ClearLines();
    std::fflush(p.out_);
  }
  if (p.live_ && p.drawn_) {
    std::fputs("\r\x1b[K", p.out_);
    std::fflush(p.out_);
    p.drawn_ = false;
  }
}

int DARV_CALL Progress::Proc(int code, int phase, int percent, int userValue) {
  (void)code;
  // Tested before and after the report: the first test skips the drawing, the second catches an
  // abort that came during it.
  if (AbortRequested().load()) return 0;
  if (phase == DSC_PHASE_DATA || phase == DSC_PHASE_PROCESS) Get().Report(userValue, phase, percent);
  return AbortRequested().load() ? 0 : 1;
}

void Progress::Report(int row, int phase, int percent) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (out_ == nullptr) return;
  if (row < 0 || row >= static_cast<int>(rows_.size()) || !rows_[row].watched) return;
  Row& r = rows_[row];
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  bool changed = r.phase != phase || r.percent != percent;
  // For plain output: 41 percent is step 4 and prints if step 3 was the last, then 45 stays quiet.
  // A new phase prints whatever the step.
  int step = percent / 10;
  bool newStep = r.phase != phase || step != r.printedStep;
  r.phase = phase;
  r.percent = percent;
  if (live_) {
    if (changed) Redraw();
    return;
  }
  if (newStep) {
    r.printedStep = step;
    std::fputs(fmt::format("{}: {} {} {}%\n", r.label, r.what, PhaseName(phase), percent).c_str(), out_);
    std::fflush(out_);
  }
}

void Progress::Redraw() {
  if (out_ == nullptr) return;
  ClearLines();
  using namespace std::chrono;
  unsigned now = static_cast<unsigned>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  std::vector<const Row*> active;
  for (const Row& r : rows_) {
    if (r.watched && r.phase >= 0) active.push_back(&r);
  }
  // At most ten frames a second, except for the end of a phase.
  bool final = active.size() == 1 && active[0]->percent == 100;
  if (drawn_ && !final && now - lastDraw_ < 100) return;
  lastDraw_ = now;
  int columns = TerminalColumns();
  std::string line;
  if (active.size() == 1) {
    const Row& r = *active[0];
    int width = 30;
    // At 45 percent, 45 * 30 / 100 gives 13 marks and leaves 17 dots.
    int filled = r.percent * width / 100;
    line = fmt::format("{} {} {:<17} [{}{}] {:3}%", r.label, r.what, PhaseName(r.phase), std::string(filled, '#'),
                       std::string(width - filled, '.'), r.percent);
  } else if (!active.empty()) {
    line = fmt::format("{} running:", active.size());
    for (const Row* r : active)
      line += fmt::format("  {} {} {}%", r->label, r->phase == DSC_PHASE_DATA ? "send" : "proc", r->percent);
  }
  if (static_cast<int>(line.size()) >= columns) line.resize(columns > 1 ? columns - 1 : 0);
  std::fputs(("\r\x1b[K" + line).c_str(), out_);
  std::fflush(out_);
  drawn_ = !line.empty();
}

}  // namespace darvctl
