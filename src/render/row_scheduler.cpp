#include "render/row_scheduler.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "dialogue/console.h"
#include "display/display_setup.h"
#include "picture/picture_state.h"
#include "render/lane_kernel.h"

namespace {

// Everything the workers share: read-only inputs, the row buffers, and the hand-over flags.
struct RowPlan {
  std::vector<double> column_reals;
  std::vector<double> row_imaginaries;  // index: row - first_row
  int32_t max_iter = 0;
  ColourTable colours{};
  int32_t colour_count = 1;
  int first_row = 0;
  int row_count = 0;
  std::vector<PixelRow> rows;                  // written by the row's worker until ready
  std::unique_ptr<std::atomic<bool>[]> ready;  // set once the row's buffer is complete
  std::atomic<int> next_row{0};                // the next row a worker claims
};

uint8_t CodeOf(const RowPlan& plan, int32_t k) {
  if (k >= plan.max_iter) return 0;
  return static_cast<uint8_t>(plan.colours[k % plan.colour_count] & 0xFF);
}

void PublishRow(RowPlan& plan, int row) {
  plan.ready[row].store(true, std::memory_order_release);
  plan.ready[row].notify_all();
}

// One worker's feed of points: the columns of the rows it claims, in order; a row is handed over
// as soon as its last point is done.
class RowFeed {
 public:
  RowFeed(RowPlan& plan, std::stop_token stop)
      : plan_(plan), stop_(stop), pending_(plan.row_count, 0) {}

  bool Next(LanePoint& point) {
    const int columns = static_cast<int>(plan_.column_reals.size());
    if (exhausted_) return false;
    while (row_ < 0 || column_ == columns) {
      if (stop_.stop_requested()) return false;
      row_ = plan_.next_row.fetch_add(1, std::memory_order_relaxed);
      if (row_ >= plan_.row_count) {
        exhausted_ = true;
        return false;
      }
      column_ = 0;
      pending_[row_] = columns;
      if (columns == 0) PublishRow(plan_, row_);
    }
    point.re = plan_.column_reals[column_];
    point.im = plan_.row_imaginaries[row_];
    point.tag = row_ * kRowBytes + column_;
    ++column_;
    return true;
  }

  void Done(const LanePoint& point, int32_t k) {
    const int row = point.tag / kRowBytes;
    plan_.rows[row][point.tag % kRowBytes] = CodeOf(plan_, k);
    if (--pending_[row] == 0) PublishRow(plan_, row);
  }

 private:
  RowPlan& plan_;
  std::stop_token stop_;
  std::vector<int> pending_;  // points of each claimed row still being iterated
  int row_ = -1;
  int column_ = 0;
  bool exhausted_ = false;  // every row is claimed
};

void RunWorker(std::stop_token stop, RowPlan& plan) {
  RowFeed feed(plan, stop);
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
    plan.rows.assign(plan.row_count, PixelRow{});
    plan.ready = std::make_unique<std::atomic<bool>[]>(plan.row_count);
    {
      // Declared after the plan, so the workers are stopped and joined before it goes, however
      // this block is left.
      std::vector<std::jthread> workers;
      const int count = std::clamp(threads, 1, plan.row_count);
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
