#include "render/row_scheduler.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "console/console.h"
#include "display/display_setup.h"
#include "picture/picture_state.h"
#include "render/lane_kernel.h"

namespace {

// Points are handed out in chunks of this many, in picture order, so that all workers share the
// rows next in line and a stalled worker holds back only a few points.
constexpr int kChunk = 16;

// Everything the workers share: read-only inputs, the row buffers, and the hand-over counts.
struct RowPlan {
  std::vector<double> column_reals;
  std::vector<double> row_imaginaries;  // index: row - first_row
  int32_t max_iter = 0;
  ColourTable colours{};
  int32_t colour_count = 1;
  int first_row = 0;
  int row_count = 0;
  int columns = 0;
  int points = 0;                               // row_count * columns
  std::vector<PixelRow> rows;                   // byte x of a row is written by one worker
  std::unique_ptr<std::atomic<int>[]> pending;  // points of each row not yet done
  std::unique_ptr<std::atomic<bool>[]> ready;   // set once the row's buffer is complete
  std::atomic<int> next_point{0};               // the next point, as row * columns + column
};

uint8_t CodeOf(const RowPlan& plan, int32_t k) {
  if (k >= plan.max_iter) return 0;
  return static_cast<uint8_t>(plan.colours[k % plan.colour_count] & 0xFF);
}

// One worker's feed: chunks of points claimed in picture order. Finished points are counted
// per row and subtracted from the row's pending count whenever none of the row's points that
// this worker took is still in a lane; the worker that brings the count to 0 hands the row over.
class PointFeed {
 public:
  PointFeed(RowPlan& plan, std::stop_token stop)
      : plan_(plan), stop_(stop), taken_(plan.row_count, 0), done_(plan.row_count, 0) {}

  bool Next(LanePoint& point) {
    if (next_ == end_) {
      if (exhausted_ || stop_.stop_requested()) return false;
      next_ = plan_.next_point.fetch_add(kChunk, std::memory_order_relaxed);
      if (next_ >= plan_.points) {
        exhausted_ = true;
        next_ = end_;
        return false;
      }
      end_ = std::min(next_ + kChunk, plan_.points);
      row_ = next_ / plan_.columns;
      column_ = next_ % plan_.columns;
    }
    point.re = plan_.column_reals[column_];
    point.im = plan_.row_imaginaries[row_];
    point.tag = next_++;
    ++taken_[row_];
    if (++column_ == plan_.columns) {
      column_ = 0;
      ++row_;
    }
    return true;
  }

  void Done(const LanePoint& point, int32_t k) {
    const int row = point.tag / plan_.columns;
    plan_.rows[row][point.tag % plan_.columns] = CodeOf(plan_, k);
    if (++done_[row] < taken_[row]) return;
    const int finished = done_[row];
    taken_[row] = done_[row] = 0;
    if (plan_.pending[row].fetch_sub(finished, std::memory_order_acq_rel) == finished) {
      plan_.ready[row].store(true, std::memory_order_release);
      plan_.ready[row].notify_all();
    }
  }

 private:
  RowPlan& plan_;
  std::stop_token stop_;
  std::vector<int> taken_;  // per row: points this worker took and has not yet reported
  std::vector<int> done_;   // per row: of those, the ones finished
  int next_ = 0;            // the next point of the current chunk
  int end_ = 0;             // the end of the current chunk
  int row_ = 0;
  int column_ = 0;
  bool exhausted_ = false;  // every point is handed out
};

void RunWorker(std::stop_token stop, RowPlan& plan) {
  PointFeed feed(plan, stop);
  IterateInLanes(feed, plan.max_iter);
}

}  // namespace

void RenderPicture(PixelPlotter plot, int threads) {
  plot(Picture.MaxCol, Picture.MaxRow, MaxColour);
  int16_t y = Picture.StartRow;
  if (RenderStateFitsStore() && y <= Picture.MaxRow) {
    RowPlan plan;
    plan.column_reals = ColumnReals();
    plan.row_imaginaries = RowImaginaries();
    plan.max_iter = Picture.MaxIter;
    plan.colours = Colours;
    plan.colour_count = ColourCount;
    plan.first_row = Picture.StartRow;
    plan.row_count = Picture.MaxRow - Picture.StartRow + 1;
    plan.columns = static_cast<int>(plan.column_reals.size());
    plan.points = plan.row_count * plan.columns;
    plan.rows.assign(plan.row_count, PixelRow{});
    plan.pending = std::make_unique<std::atomic<int>[]>(plan.row_count);
    plan.ready = std::make_unique<std::atomic<bool>[]>(plan.row_count);
    for (int row = 0; row < plan.row_count; ++row) {
      plan.pending[row].store(plan.columns, std::memory_order_relaxed);
      plan.ready[row].store(plan.columns == 0, std::memory_order_relaxed);
    }
    {
      // Declared after the plan, so the workers are stopped and joined before it goes, however
      // this block is left.
      std::vector<std::jthread> workers;
      const int count =
          plan.points == 0 ? 0 : std::clamp(threads, 1, (plan.points + kChunk - 1) / kChunk);
      for (int i = 0; i < count; ++i) workers.emplace_back(RunWorker, std::ref(plan));

      while (y <= Picture.MaxRow && !KeyWaiting()) {
        const int row = y - plan.first_row;
        plan.ready[row].wait(false, std::memory_order_acquire);
        Picture.Rows[y] = plan.rows[row];
        for (int16_t x = 0; x <= Picture.MaxCol; ++x) {
          plot(x, y, MaxColour);
          plot(x, y, Picture.Rows[y][x]);
        }
        ++y;
      }
    }
  }
  Picture.Header.RowsDone = y;
}
