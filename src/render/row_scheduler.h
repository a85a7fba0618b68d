// The program's renderer: worker threads compute rows ahead into private buffers; the calling
// thread tests for a key before each row, then stores and draws the rows in order, exactly as
// the sequential algorithm stores and draws them.
#pragma once

#include "render/render_types.h"

// The lanes' arithmetic: the build's own, or the software kernel whatever the build (which the
// benchmark compares with the x87 unit's on one machine).
enum class LaneArithmetic { kBuilt, kSoft };

// ComputePicture with `threads` workers (at least 1), drawing through `plot`.
void RenderPicture(PixelPlotter plot, int threads,
                   LaneArithmetic arithmetic = LaneArithmetic::kBuilt);
