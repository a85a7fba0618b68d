// The large search for counterexamples to the proof that interior points never escape:
//   proof_search [--seed N] [--regions N] [--size N] [--threads N]
// Prints what it searched and every counterexample; exit code 1 when there is one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "proof_search.h"

int main(int argc, char** argv) {
  uint64_t seed = 1;
  int regions = 20000, size = 24;
  int threads = static_cast<int>(std::thread::hardware_concurrency());
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--regions")) regions = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--size")) size = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
  }
  const ProofSearchResult result = SearchProofCounterexamples(seed, regions, size, size, threads);
  std::printf("seed %llu: %d regions of %d x %d points, %lld points, %lld stopped by the proof\n",
              static_cast<unsigned long long>(seed), regions, size, size,
              static_cast<long long>(result.points), static_cast<long long>(result.proven));
  for (const ProofSearchFinding& found : result.counterexamples)
    std::printf("counterexample: c = (%.17g, %.17g) at limit %d, the reference counts %d\n",
                found.c.re, found.c.im, found.max_iter, found.reference_count);
  std::printf("%zu counterexamples, %lld escaping points counted differently\n",
              result.counterexamples.size(), static_cast<long long>(result.escaping_mismatches));
  return result.counterexamples.empty() && result.escaping_mismatches == 0 ? 0 : 1;
}
