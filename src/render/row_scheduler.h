// The program's renderer: worker threads compute rows ahead into private buffers; the calling
// thread tests for a key before each row, then stores and draws the rows in order, exactly as
// the sequential algorithm stores and draws them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "display/display_setup.h"
#include "render/parked_threads.h"
#include "render/render_types.h"

// The lanes' arithmetic: the build's own, or the software kernel whatever the build (which the
// benchmark compares with the x87 unit's on one machine).
enum class LaneArithmetic { kBuilt, kSoft };

// ComputePicture with `threads` workers (at least 1), drawing through `plot`. With `prove`
// false, interior points are stopped only by exact repeats (the renderer before the proof, for
// the benchmark's comparison).
void RenderPicture(PixelPlotter plot, int threads,
                   LaneArithmetic arithmetic = LaneArithmetic::kBuilt, bool prove = true);

// The points of a picture of any size: point (x, y) is (column_reals[x], row_imaginaries[y]),
// coloured as the renderer colours it, Colours[k mod ColourCount] for k below the limit.
struct PointGrid {
  std::vector<double> column_reals;
  std::vector<double> row_imaginaries;
  int32_t max_iter = 0;
  ColourTable colours{};
  int32_t colour_count = 1;
};

struct RowPlan;

// Computes the colour codes of a grid's rows on worker threads, in picture order, never more
// than `rows_ahead` rows (at least 32) beyond the row last taken, so memory stays rows_ahead
// rows of codes whatever the grid's height. The workers stop, and are waited for, on destruction.
class RowWorkers {
 public:
  RowWorkers(PointGrid grid, int threads, int rows_ahead,
             LaneArithmetic arithmetic = LaneArithmetic::kBuilt, bool prove = true);
  ~RowWorkers();
  RowWorkers(const RowWorkers&) = delete;
  RowWorkers& operator=(const RowWorkers&) = delete;

  // Waits until row `row` is complete and gives its codes, valid until the next call. Rows are
  // taken once each, in ascending order from 0; the previous row's codes are given up.
  std::span<const uint8_t> TakeRow(int row);

 private:
  std::unique_ptr<RowPlan> plan_;
  std::unique_ptr<ParkedThreads> workers_;
};
