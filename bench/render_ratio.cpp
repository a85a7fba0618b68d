// Runs the reference, the program's renderer without the proof that interior points never
// escape ("exact", the renderer before it), the program's renderer ("proof") and the same in
// the software arithmetic's kernel ("soft"; the build's own lanes where it is the software
// build) interleaved on the fixed workloads and prints iterations per second for each (the
// sequential algorithm's iterations over wall time), the times of exact and proof, the ratios
// to the reference and of proof to exact, and the thread count: once drawing every pixel
// through the emulated PC as the program does ("pc"), once drawing nothing ("none"), which
// shows the computation alone.
//   render_ratio [--threads N] [--rounds N] [--reference-rows N] [--workloads NAME,NAME...]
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
  std::string chosen;  // ",name,name," of the workloads to run; empty: all
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--reference-rows")) reference_stride = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--workloads")) chosen = std::string(",") + argv[i + 1] + ",";
  }
  threads = std::max(threads, 1);
  rounds = std::max(rounds, 1);

  bench::StartQuietPc();
  std::printf("%-9s %6s %-7s %14s %14s %14s %14s %9s %9s %9s %9s %11s %9s %7s\n", "workload",
              "limit", "drawing", "reference it/s", "exact it/s", "proof it/s", "soft it/s",
              "exact ms", "proof ms", "exact/ref", "proof/ref", "proof/exact", "soft/ref",
              "threads");
  for (const bench::Workload& w : bench::kWorkloads) {
    if (!chosen.empty() && chosen.find(std::string(",") + w.name + ",") == std::string::npos) {
      continue;
    }
    const int stride = reference_stride > 0 ? reference_stride : (w.max_iter > 5000 ? 25 : 1);
    bench::SetWorkload(w);
    const int64_t whole = bench::ReferenceIterations();
    const int64_t sampled = ReferenceIterationsOnRows(w, stride);

    // Best times of: reference, exact, proof and soft drawing through the PC, then drawing
    // nothing.
    double best[2][4] = {{1e300, 1e300, 1e300, 1e300}, {1e300, 1e300, 1e300, 1e300}};
    for (int round = 0; round < rounds; ++round) {
      for (int quiet = 0; quiet < 2; ++quiet) {
        const PixelPlotter plot = quiet ? bench::DrawNothing : PutLogicalPixel;
        // The program's own drawing: a row at a time through the PC.
        const PixelDrawing drawing = quiet ? PixelDrawing(bench::DrawNothing)
                                           : PixelDrawing(PutLogicalPixel, PutMarkedLogicalRow);
        best[quiet][0] =
            std::min(best[quiet][0], Seconds([&] { ReferenceOnRows(w, stride, plot); }));
        for (int prove = 0; prove < 2; ++prove) {
          bench::SetWorkload(w);
          best[quiet][1 + prove] =
              std::min(best[quiet][1 + prove], Seconds([&] {
                         RenderPicture(drawing, threads, LaneArithmetic::kBuilt, prove != 0);
                       }));
        }
        bench::SetWorkload(w);
        best[quiet][3] =
            std::min(best[quiet][3],
                     Seconds([&] { RenderPicture(drawing, threads, LaneArithmetic::kSoft); }));
      }
    }
    for (int quiet = 0; quiet < 2; ++quiet) {
      const double reference_rate = sampled / best[quiet][0];
      const double exact_rate = whole / best[quiet][1];
      const double proof_rate = whole / best[quiet][2];
      const double soft_rate = whole / best[quiet][3];
      std::printf(
          "%-9s %6d %-7s %14.4g %14.4g %14.4g %14.4g %9.2f %9.2f %8.1fx %8.1fx %10.2fx %8.1fx "
          "%7d\n",
          w.name, w.max_iter, quiet ? "none" : "pc", reference_rate, exact_rate, proof_rate,
          soft_rate, best[quiet][1] * 1e3, best[quiet][2] * 1e3, exact_rate / reference_rate,
          proof_rate / reference_rate, best[quiet][1] / best[quiet][2], soft_rate / reference_rate,
          threads);
    }
    std::fflush(stdout);
  }
}
