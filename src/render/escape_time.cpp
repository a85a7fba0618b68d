#include "render/escape_time.h"

#include <thread>

#include "display/display_setup.h"
#include "render/reference_renderer.h"
#include "render/row_scheduler.h"

namespace {
int render_threads = 0;
}

void ComputePicture() {
#ifdef CARDIOID_NO_THREADS
  // A platform without threads (a browser page without shared memory): the sequential
  // algorithm, on the program's thread.
  ComputePictureReference();
  return;
#endif
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  RenderPicture({PutLogicalPixel, PutMarkedLogicalRow},
                render_threads > 0 ? render_threads : std::max(cores, 1));
}

void SetRenderThreads(int threads) {
  render_threads = threads;
}
