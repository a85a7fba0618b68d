// The escape-time algorithm written out step by step, one pixel after another on the calling
// thread: the reference that the program's renderer must equal in every stored byte and every
// drawn pixel. Used by the tests and the benchmark.
#pragma once

#include <cstdint>

#include "complex/complex.h"
#include "render/render_types.h"

// The iteration count of point c at limit max_iter: the number of iterations made before the
// squared modulus (rounded to double) reached 4, or max_iter + 1 when it never did.
int32_t ReferenceEscapeCount(const Complex& c, int32_t max_iter);

// ComputePicture, sequential, drawing through `plot`.
void ComputePictureReference(PixelPlotter plot = PutLogicalPixel);
