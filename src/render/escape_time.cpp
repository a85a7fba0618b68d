#include "render/escape_time.h"

#include "render/reference_renderer.h"

namespace {
int render_threads = 0;
}

void ComputePicture() {
  ComputePictureReference(PutLogicalPixel);
}

void SetRenderThreads(int threads) {
  render_threads = threads;
}
