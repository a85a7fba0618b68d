// The program's renderer: worker threads compute rows ahead into private buffers; the calling
// thread tests for a key before each row, then stores and draws the rows in order, exactly as
// the sequential algorithm stores and draws them.
#pragma once

#include <cstdint>

#include "render/render_types.h"

// The lanes' arithmetic: the build's own, or the software kernel whatever the build (which the
// benchmark compares with the x87 unit's on one machine).
enum class LaneArithmetic { kBuilt, kSoft };

// ComputePicture with `threads` workers (at least 1), drawing through `plot`. With `prove`
// false, interior points are stopped only by exact repeats (the renderer before the proof, for
// the benchmark's comparison). The workers start once the calling thread has done `work_alone`
// iterations (each point counting one more) by itself; negative: the renderer's own choice,
// 0: at once.
void RenderPicture(PixelPlotter plot, int threads,
                   LaneArithmetic arithmetic = LaneArithmetic::kBuilt, bool prove = true,
                   int64_t work_alone = -1);
