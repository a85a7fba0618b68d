// A search for counterexamples to the proof that interior points never escape: random small
// regions near the boundary of the set, iterated by the renderer's lanes, and every point the
// proof stops iterated again by the reference to its full limit.
#pragma once

#include <cstdint>
#include <vector>

#include "complex/complex.h"

struct ProofSearchFinding {
  Complex c;
  int32_t max_iter = 0;
  int32_t reference_count = 0;  // what the reference gives; the proof claimed max_iter + 1
};

struct ProofSearchResult {
  int64_t points = 0;               // iterated by the lanes
  int64_t proven = 0;               // stopped by the proof, and checked
  int64_t escaping_mismatches = 0;  // other points whose count differs from the reference's
  std::vector<ProofSearchFinding> counterexamples;
};

// Searches `regions` regions of `columns` x `rows` points each, chosen from `seed`, with limits
// from 10 to 32767, on `threads` threads. Points that escape are checked against the reference
// too; points stopped by an exact repeat or by the limit are not (they would cost the whole
// limit each and are not the proof's).
ProofSearchResult SearchProofCounterexamples(uint64_t seed, int regions, int columns, int rows,
                                             int threads);
