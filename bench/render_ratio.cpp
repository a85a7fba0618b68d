// Runs the reference and the program's renderer interleaved on the fixed workloads and prints
// iterations per second for each (the sequential algorithm's iterations over wall time), their
// ratio, the same for the lanes in the software arithmetic's kernel ("soft"; the build's own
// lanes where it is the software build) and the thread count: once drawing every pixel through the
// emulated PC as the program does ("pc"), once drawing nothing ("none"), which shows the
// computation alone.
//   render_ratio [--threads N] [--rounds N] [--reference-rows N]
// The reference's rate is measured on evenly spaced rows of each picture (all of them by
// default for the two lighter workloads, every 25th on the interior view, which would take a
// minute per round); the program's renderer always computes the whole picture. Each figure is
// the best of the rounds (default 5), since the machine may be shared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "render/row_scheduler.h"
#include "render_workloads.h"

namespace {

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Renders with the reference on every `stride`-th row: each as a picture of its own row, so the
// points are exactly those of the whole picture.
void ReferenceOnRows(const bench::Workload& w, int stride, PixelPlotter plot) {
  for (int16_t y = 0; y <= bench::kMaxRow; y = static_cast<int16_t>(y + stride)) {
    bench::SetWorkload(w, y, y);
    ComputePictureReference(plot);
  }
}

int64_t ReferenceIterationsOnRows(const bench::Workload& w, int stride) {
  int64_t total = 0;
  for (int16_t y = 0; y <= bench::kMaxRow; y = static_cast<int16_t>(y + stride)) {
    bench::SetWorkload(w, y, y);
    total += bench::ReferenceIterations();
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = static_cast<int>(std::thread::hardware_concurrency());
  int rounds = 5;
  int reference_stride = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--reference-rows")) reference_stride = std::atoi(argv[i + 1]);
  }
  threads = std::max(threads, 1);
  rounds = std::max(rounds, 1);

  bench::StartQuietPc();
  std::printf("%-9s %6s %-8s %15s %15s %8s %15s %8s %8s\n", "workload", "limit", "drawing",
              "reference it/s", "fast it/s", "ratio", "soft it/s", "ratio", "threads");
  for (const bench::Workload& w : bench::kWorkloads) {
    const int stride = reference_stride > 0 ? reference_stride : (w.max_iter > 5000 ? 25 : 1);
    bench::SetWorkload(w);
    const int64_t whole = bench::ReferenceIterations();
    const int64_t sampled = ReferenceIterationsOnRows(w, stride);

    // Best times of: reference and fast drawing through the PC, then both drawing nothing.
    double best[2][3] = {{1e300, 1e300, 1e300}, {1e300, 1e300, 1e300}};
    for (int round = 0; round < rounds; ++round) {
      for (int quiet = 0; quiet < 2; ++quiet) {
        const PixelPlotter plot = quiet ? bench::DrawNothing : PutLogicalPixel;
        best[quiet][0] =
            std::min(best[quiet][0], Seconds([&] { ReferenceOnRows(w, stride, plot); }));
        bench::SetWorkload(w);
        best[quiet][1] = std::min(best[quiet][1], Seconds([&] { RenderPicture(plot, threads); }));
        bench::SetWorkload(w);
        best[quiet][2] = std::min(
            best[quiet][2], Seconds([&] { RenderPicture(plot, threads, LaneArithmetic::kSoft); }));
      }
    }
    for (int quiet = 0; quiet < 2; ++quiet) {
      const double reference_rate = sampled / best[quiet][0];
      const double fast_rate = whole / best[quiet][1];
      const double soft_rate = whole / best[quiet][2];
      std::printf("%-9s %6d %-8s %15.4g %15.4g %7.1fx %15.4g %7.1fx %8d\n", w.name, w.max_iter,
                  quiet ? "none" : "pc", reference_rate, fast_rate, fast_rate / reference_rate,
                  soft_rate, soft_rate / reference_rate, threads);
    }
    std::fflush(stdout);
  }
}
