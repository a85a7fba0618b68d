#include "tool_host.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pic {
namespace {

std::atomic<int> stop_signal{0};

void NoteStopSignal(int signal_number) {
  stop_signal.store(signal_number, std::memory_order_relaxed);
}

constexpr int kBarWidth = 30;

std::string Duration(double seconds) {
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int CaughtStopSignal() {
  return stop_signal.load(std::memory_order_relaxed);
}

std::string FailureReason(int error, int system_error) {
  std::string reason;
  switch (error) {
    case 2:
      reason = "file not found";
      break;
    case 3:
      reason = "path not found";
      break;
    case 4:
      reason = "too many open files";
      break;
    case 5:
      reason = "access denied";
      break;
    case 100:
      reason = "the file ends before the rows its header promises";
      break;
    case 101:
      reason = "disk write error";
      break;
    case 150:
      reason = "the disk is write-protected";
      break;
    case 160:
      reason = "device write fault";
      break;
    case 161:
      reason = "device read fault";
      break;
    default:
      return error > 0 && error < 100 ? std::strerror(error) : "error " + std::to_string(error);
  }
  if (system_error != 0) reason += std::string(" (") + std::strerror(system_error) + ")";
  return reason;
}

ToolHost::~ToolHost() {
  StopPainter();
}

void ToolHost::Run(pc::Machine& machine, std::function<void()> program) {
  (void)machine;
  program();
  std::exit(0);
}

void ToolHost::PollKeys(pc::Machine& machine) {
  if (!counting_) return;
  const int done = rows_seen_++;
  rows_done_.store(done, std::memory_order_relaxed);
  if (key_given_) return;
  if (row_limit_ >= 0 && done >= row_limit_) {
    stop_cause_ = StopCause::kRowLimit;
  } else if (const int signal_number = stop_signal.load(std::memory_order_relaxed)) {
    stop_cause_ = signal_number == SIGTERM ? StopCause::kTerminate : StopCause::kInterrupt;
  } else {
    return;
  }
  key_given_ = true;
  machine.PushKeys(" ");
}

void ToolHost::WaitForKeys(pc::Machine& machine) {
  // Nothing reads keys but the renderer's test; a read that waits gets a blank at once.
  machine.PushKeys(" ");
}

void ToolHost::Finish(int exit_code, std::string_view last_words) {
  const int system_error = errno;
  StopPainter();
  std::string reason = FailureReason(exit_code, system_error);
  if (!last_words.empty() && !last_words.starts_with("Runtime error")) {
    reason = last_words.substr(0, last_words.find_last_not_of("\r\n") + 1);
  }
  std::fprintf(stderr, "cardioid-pic: %s: %s\n", failure_context_.c_str(), reason.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

void ToolHost::BeginRows(int first_row, int last_row, int row_limit, bool show_progress) {
  counting_ = true;
  rows_seen_ = 0;
  row_limit_ = row_limit;
  key_given_ = false;
  stop_cause_ = StopCause::kNone;
  first_row_ = first_row;
  row_count_ = last_row - first_row + 1;
  rows_done_.store(0);
  started_ = std::chrono::steady_clock::now();
  if (show_progress && row_count_ > 0) {
    painter_stop_ = false;
    painter_ = std::thread([this] {
      std::unique_lock lock(painter_mutex_);
      while (!painter_wake_.wait_for(lock, std::chrono::milliseconds(250),
                                     [this] { return painter_stop_; })) {
        PaintProgress();
      }
    });
  }
}

void ToolHost::EndRows() {
  counting_ = false;
  StopPainter();
}

void ToolHost::StopPainter() {
  if (!painter_.joinable()) return;
  {
    std::lock_guard lock(painter_mutex_);
    painter_stop_ = true;
  }
  painter_wake_.notify_all();
  painter_.join();
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

void ToolHost::PaintProgress() {
  const int done = rows_done_.load(std::memory_order_relaxed);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const int filled = row_count_ > 0 ? done * kBarWidth / row_count_ : kBarWidth;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kBarWidth, '-');
  char line[160];
  if (done > 0 && elapsed > 0) {
    const double rate = done / elapsed;
    std::snprintf(line, sizeof line, "\r[%s] %d/%d rows  %.1f rows/s  %s left\033[K", bar.c_str(),
                  first_row_ + done, first_row_ + row_count_, rate,
                  Duration((row_count_ - done) / rate).c_str());
  } else {
    std::snprintf(line, sizeof line, "\r[%s] %d/%d rows  %s elapsed\033[K", bar.c_str(),
                  first_row_ + done, first_row_ + row_count_, Duration(elapsed).c_str());
  }
  std::fputs(line, stderr);
  std::fflush(stderr);
}

}  // namespace pic
