// The tool's PC: a silent screen, keys only to stop the renderer, progress on a terminal, and
// failures that end the run reported as the tool's own errors.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "pc/host_interface.h"
#include "pc/machine.h"

namespace pic {

// Why the renderer was asked to stop before the last row.
enum class StopCause { kNone, kRowLimit, kInterrupt, kTerminate };

// Ctrl+C and SIGTERM ask the renderer to stop after the current row; a second Ctrl+C ends the
// process at once.
void CatchStopSignals();
// The stop signal caught since CatchStopSignals, or 0.
int CaughtStopSignal();

class ToolHost : public pc::Host {
 public:
  ToolHost() = default;
  ~ToolHost() override;

  [[noreturn]] void Run(pc::Machine& machine, std::function<void()> program) override;
  // Called before each row the renderer computes: counts it, shows progress, and hands over a
  // key when the row limit is reached or a stop signal came.
  void PollKeys(pc::Machine& machine) override;
  void WaitForKeys(pc::Machine& machine) override;
  void Wait(int milliseconds) override { (void)milliseconds; }
  // A failure that ends the run: the current context and the reason on standard error, exit 1.
  [[noreturn]] void Finish(int exit_code, std::string_view last_words) override;

  // Starts counting the rows of one computation of rows `first_row` to `last_row`; after
  // `row_limit` rows (negative: no limit) the renderer is stopped.
  void BeginRows(int first_row, int last_row, int row_limit, bool show_progress);
  // Shows `done` rows of work not done through the PC's renderer.
  void ShowRowsDone(int done) { rows_done_.store(done, std::memory_order_relaxed); }
  // Stops counting and clears the progress line.
  void EndRows();
  StopCause stop_cause() const { return stop_cause_; }

  // What the run is doing, named in the report of a failure, e.g. "cannot save out.pic".
  void SetFailureContext(std::string context) { failure_context_ = std::move(context); }

 private:
  void PaintProgress();
  void StopPainter();

  bool counting_ = false;
  int rows_seen_ = 0;
  int row_limit_ = -1;
  bool key_given_ = false;
  StopCause stop_cause_ = StopCause::kNone;
  std::string failure_context_ = "failed";

  int first_row_ = 0;
  int row_count_ = 0;
  std::atomic<int> rows_done_{0};
  std::chrono::steady_clock::time_point started_;
  std::thread painter_;
  std::mutex painter_mutex_;
  std::condition_variable painter_wake_;
  bool painter_stop_ = false;
};

// The reason for a failure number that ended the run: the disk system's meaning of its numbers,
// with the system's own text for `system_error` (errno, 0 for none); the system's text for the
// other numbers.
std::string FailureReason(int error, int system_error);

}  // namespace pic
