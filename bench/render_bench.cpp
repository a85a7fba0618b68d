// The renderers on the fixed workloads at 320 x 350: the reference on a few rows, the program's
// renderer on the whole picture with 1, 2 and all threads. Counter "it/s": the sequential
// algorithm's iterations per second of wall time.
#include <benchmark/benchmark.h>

#include <thread>

#include "render/row_scheduler.h"
#include "render_workloads.h"

namespace {

void BM_Reference(benchmark::State& state) {
  const bench::Workload& w = bench::kWorkloads[state.range(0)];
  bench::StartQuietPc();
  // A band of rows through the middle of the picture keeps a run short.
  bench::SetWorkload(w, 170, 174);
  const int64_t iterations = bench::ReferenceIterations();
  for (auto _ : state) ComputePictureReference(bench::DrawNothing);
  state.SetLabel(w.name);
  state.counters["it/s"] = benchmark::Counter(static_cast<double>(iterations),
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Fast(benchmark::State& state) {
  const bench::Workload& w = bench::kWorkloads[state.range(0)];
  const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1))
                                         : static_cast<int>(std::thread::hardware_concurrency());
  bench::StartQuietPc();
  bench::SetWorkload(w);
  const int64_t iterations = bench::ReferenceIterations();
  for (auto _ : state) RenderPicture(bench::DrawNothing, threads);
  state.SetLabel(std::string(w.name) + ", " + std::to_string(threads) + " threads");
  state.counters["it/s"] = benchmark::Counter(static_cast<double>(iterations),
                                              benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_Reference)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fast)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
