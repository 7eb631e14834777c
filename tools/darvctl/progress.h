// Progress of long work on one or many devices, and the abort flag that
// Ctrl-C raises. The library reports through Progress::Proc, which every
// handle of darvctl gets; its user value is the device's row.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "darv.h"

namespace darvctl {

// Set by Ctrl-C; the next progress call then returns 0 and the library
// aborts what it is doing.
std::atomic<bool>& AbortRequested();

class Progress {
 public:
  // live: redraw one status line (a terminal); otherwise one plain line per
  // step of 10 percent or change of phase.
  static void Configure(FILE* out, bool live);
  // One row per device, in the order of the user values.
  static void Relabel(std::vector<std::string> labels);
  // Rows report only while watched (transfers), not during queries.
  static void Watch(int row, const std::string& what);
  static void Unwatch(int row);
  // Fleet work on a terminal: a line per device in flight and a running
  // count, redrawn as devices begin and end (transfers keep their line).
  static void Begin(int row);
  static void End(int row);
  static void Finish();  // clears the live lines

  static int DARV_CALL Proc(int code, int phase, int percent, int userValue);

 private:
  struct Row {
    std::string label;
    std::string what;
    bool watched = false;
    int phase = -1;
    int percent = -1;
    int printedStep = -1;
    bool running = false;
    bool ended = false;
  };
  void DrawFleet();
  void ClearLines();
  void Report(int row, int phase, int percent);
  void Redraw();

  static Progress& Get();
  std::mutex mutex_;
  FILE* out_ = stdout;
  bool live_ = false;
  bool drawn_ = false;
  unsigned lastDraw_ = 0;
  int fleetLines_ = 0;  // lines of the fleet block on the terminal
  std::vector<Row> rows_;
};

// Phase names of the transfers.
const char* PhaseName(int phase);

}  // namespace darvctl
