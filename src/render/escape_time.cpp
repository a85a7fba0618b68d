#include "render/escape_time.h"

#include <thread>

#include "display/display_setup.h"
#include "render/row_scheduler.h"

namespace {
int render_threads = 0;
}

void ComputePicture() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  RenderPicture(PutLogicalPixel, render_threads > 0 ? render_threads : std::max(cores, 1));
}

void SetRenderThreads(int threads) {
  render_threads = threads;
}
