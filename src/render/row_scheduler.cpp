#include "render/row_scheduler.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "dialogue/console.h"
#include "display/display_setup.h"
#include "picture/picture_state.h"
#include "render/lane_kernel.h"

namespace {

// Points are handed out in chunks of this many, in picture order, so that all workers share the
// rows next in line and a stalled worker holds back only a few points.
constexpr int kChunk = 16;

// The work the program's thread does alone before it starts the workers, in iterations, each
// point counting one more (so that a picture whose points all escape at once, at most 126,000
// points, starts none): a short picture is done before threads could have started.
constexpr int64_t kWorkBeforeWorkers = int64_t{1} << 18;

// Everything the workers share: read-only inputs, the row buffers, and the hand-over counts.
struct RowPlan {
  std::vector<double> column_reals;
  std::vector<double> row_imaginaries;  // index: row - first_row
  int32_t max_iter = 0;
  bool prove = true;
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
  std::atomic<bool> stop{false};                // the calling thread wants no more points
  LaneArithmetic arithmetic = LaneArithmetic::kBuilt;
};

uint8_t CodeOf(const RowPlan& plan, int32_t k) {
  if (k >= plan.max_iter) return 0;
  return static_cast<uint8_t>(plan.colours[k % plan.colour_count] & 0xFF);
}

// One thread's feed: chunks of points claimed in picture order. Finished points are counted
// per row and subtracted from the row's pending count whenever none of the row's points that
// this thread took is still in a lane and its chunk has no more points of the row to hand out
// (so that points finished as soon as taken are not subtracted one by one); the thread that
// brings the count to 0 hands the row over.
class PointFeed {
 public:
  explicit PointFeed(RowPlan& plan)
      : plan_(plan), taken_(plan.row_count, 0), done_(plan.row_count, 0) {}

  // Makes Next end, at the end of a chunk, once `ready` is set (nullptr: only when the picture
  // ends or every point is handed out).
  void StopWhen(const std::atomic<bool>* ready) { until_ = ready; }
  // Makes Next end, at the end of a chunk, once the points done make `work` (their iterations,
  // and one for each point).
  void StopAfterWork(int64_t work) { work_limit_ = work; }
  int64_t Work() const { return work_; }
  bool Exhausted() const { return exhausted_; }

  bool Next(LanePoint& point) {
    if (next_ == end_) {
      if (exhausted_ || plan_.stop.load(std::memory_order_relaxed)) return false;
      if (until_ != nullptr && until_->load(std::memory_order_acquire)) return false;
      if (work_ >= work_limit_) return false;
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
    const int taken_row = row_;
    if (++column_ == plan_.columns) {
      column_ = 0;
      ++row_;
    }
    const int open_row = next_ < end_ && row_ == taken_row ? taken_row : -1;
    if (open_row_ >= 0 && open_row_ != open_row) {
      const int closed = open_row_;
      open_row_ = open_row;
      Flush(closed);
    }
    open_row_ = open_row;
    return true;
  }

  void Done(const LanePoint& point, int32_t k) {
    const int row = point.tag / plan_.columns;
    plan_.rows[row][point.tag % plan_.columns] = CodeOf(plan_, k);
    work_ += k + 1;
    ++done_[row];
    if (row != open_row_) Flush(row);
  }

 private:
  // Subtracts the row's finished points from its pending count once all it took are finished.
  void Flush(int row) {
    if (done_[row] == 0 || done_[row] < taken_[row]) return;
    const int finished = done_[row];
    taken_[row] = done_[row] = 0;
    if (plan_.pending[row].fetch_sub(finished, std::memory_order_acq_rel) == finished) {
      plan_.ready[row].store(true, std::memory_order_release);
      plan_.ready[row].notify_all();
    }
  }

  RowPlan& plan_;
  std::vector<int> taken_;  // per row: points this worker took and has not yet reported
  std::vector<int> done_;   // per row: of those, the ones finished
  int next_ = 0;            // the next point of the current chunk
  int end_ = 0;             // the end of the current chunk
  int row_ = 0;
  int column_ = 0;
  bool exhausted_ = false;  // every point is handed out
  const std::atomic<bool>* until_ = nullptr;
  int64_t work_ = 0;
  int64_t work_limit_ = std::numeric_limits<int64_t>::max();
  int open_row_ = -1;  // the row the current chunk has more points of, or -1
};

void Iterate(RowPlan& plan, PointFeed& feed) {
  const bool soft = plan.arithmetic == LaneArithmetic::kSoft;
  if (plan.prove) {
    soft ? IterateInLanes<true, StepLanesSoft>(feed, plan.max_iter)
         : IterateInLanes<true>(feed, plan.max_iter);
  } else {
    soft ? IterateInLanes<false, StepLanesSoft>(feed, plan.max_iter)
         : IterateInLanes<false>(feed, plan.max_iter);
  }
}

// Runs `count` workers: this thread and count - 1 more, started as a tree (each starts half of
// the rest) so that no thread waits for many starts before its first points. Returns when all
// of them have finished.
void RunWorkers(RowPlan& plan, int count) {
  std::vector<std::thread> helpers;
  while (count > 1) {
    const int half = count / 2;
    helpers.emplace_back(RunWorkers, std::ref(plan), half);
    count -= half;
  }
  PointFeed feed(plan);
  Iterate(plan, feed);
  for (std::thread& helper : helpers) helper.join();
}

// The workers of one picture: told to stop and joined however the picture's block is left.
class Workers {
 public:
  explicit Workers(RowPlan& plan) : plan_(plan) {}
  ~Workers() {
    plan_.stop.store(true, std::memory_order_relaxed);
    if (root_.joinable()) root_.join();
  }
  bool Started() const { return root_.joinable(); }
  void Start(int count) {
    if (count > 0) root_ = std::thread(RunWorkers, std::ref(plan_), count);
  }

 private:
  RowPlan& plan_;
  std::thread root_;
};

}  // namespace

void RenderPicture(PixelPlotter plot, int threads, LaneArithmetic arithmetic, bool prove,
                   int64_t work_alone) {
  plot(Picture.MaxCol, Picture.MaxRow, MaxColour);
  int16_t y = Picture.StartRow;
  if (RenderStateFitsStore() && y <= Picture.MaxRow) {
    RowPlan plan;
    plan.column_reals = ColumnReals();
    plan.row_imaginaries = RowImaginaries();
    plan.max_iter = Picture.MaxIter;
    plan.prove = prove;
    plan.arithmetic = arithmetic;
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
      // The program's thread computes too, whenever the row it is to draw next is not ready,
      // and alone until it has done `work_alone` (kWorkBeforeWorkers unless the caller says):
      // so the first row needs no worker to have started, and a short picture no worker at all.
      PointFeed own_feed(plan);
      if (work_alone < 0) work_alone = kWorkBeforeWorkers;
      own_feed.StopAfterWork(work_alone);
      // Declared after the plan, so the workers are stopped and joined before it goes, however
      // this block is left.
      Workers workers(plan);
      const int count =
          plan.points == 0 ? 0 : std::clamp(threads, 1, (plan.points + kChunk - 1) / kChunk);

      while (y <= Picture.MaxRow && !KeyWaiting()) {
        const int row = y - plan.first_row;
        own_feed.StopWhen(&plan.ready[row]);
        while (!plan.ready[row].load(std::memory_order_acquire) && !own_feed.Exhausted()) {
          Iterate(plan, own_feed);
          if (!workers.Started() && own_feed.Work() >= work_alone) {
            own_feed.StopAfterWork(std::numeric_limits<int64_t>::max());
            workers.Start(count);
          }
        }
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
