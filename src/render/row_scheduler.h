// The program's renderer: worker threads compute rows ahead into private buffers; the calling
// thread tests for a key before each row, then stores and draws the rows in order, exactly as
// the sequential algorithm stores and draws them.
#pragma once

#include "render/render_types.h"

// ComputePicture with `threads` workers (at least 1), drawing through `plot`; with `prove`
// false, interior points are stopped only by exact repeats (the renderer before the proof, for
// the benchmark's comparison).
void RenderPicture(PixelPlotter plot, int threads, bool prove = true);
