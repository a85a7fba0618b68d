#include "render/escape_time.h"

#include <thread>

#include "display/display_setup.h"
#include "render/parked_threads.h"
#include "render/reference_renderer.h"
#include "render/row_scheduler.h"

namespace {
int render_threads = 0;
}

// A build for a platform without threads (a browser page without shared memory) computes each
// picture with the sequential algorithm, on the program's thread.
#ifdef CARDIOID_RENDER_ON_ONE_THREAD

void ComputePicture() {
  ComputePictureReference();
}

void StartRenderThreads() {}

#else

namespace {
int RenderThreads() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return render_threads > 0 ? render_threads : std::max(cores, 1);
}
}  // namespace

void ComputePicture() {
  RenderPicture(PutLogicalPixel, RenderThreads());
}

void StartRenderThreads() {
  ParkedThreads::Reserve(RenderThreads());
}

#endif

void SetRenderThreads(int threads) {
  render_threads = threads;
}
