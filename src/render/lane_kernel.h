// The iteration of many points at once: several lanes of x87 extended arithmetic advanced in
// lockstep, so that their independent dependency chains overlap; a lane whose point is settled
// takes the next point at once. Results equal ReferenceEscapeCount bit for bit.
#pragma once

#include <bit>
#include <cstdint>

#include "complex/extended.h"

inline constexpr int kLanes = 8;

// The smallest extended value that rounds to the double 4.0 (ties to even): an extended sum is
// at least this exactly when the squared modulus, stored as a double, is at least 4.
inline constexpr Extended kEscapeBound = 4.0L - 0x1p-52L;

// One point handed to a lane; `tag` is the caller's, given back with the point's count.
struct LanePoint {
  double re = 0.0;
  double im = 0.0;
  int32_t tag = 0;
};

// Iterates every point `source` hands out (source.Next(LanePoint&) -> bool, false when none is
// left) and reports each one's iteration count with source.Done(const LanePoint&, int32_t k).
// A point whose pair (z.re, z.im) repeats bit for bit can never escape, since the map on that
// pair is deterministic and every value of the cycle has passed the escape test: it is reported
// as max_iter + 1 at once. Repeats are found by Brent's method: the pair is saved at iterations
// 1, 2, 4, 8, ... and every later pair is compared with the saved one.
template <typename Source>
void IterateInLanes(Source& source, int32_t max_iter) {
  double z_re[kLanes], z_im[kLanes], c_re[kLanes], c_im[kLanes];
  uint64_t saved_re[kLanes], saved_im[kLanes];
  int32_t k[kLanes], checkpoint[kLanes];
  LanePoint point[kLanes];

  auto start = [&](int lane) {
    z_re[lane] = c_re[lane] = point[lane].re;
    z_im[lane] = c_im[lane] = point[lane].im;
    saved_re[lane] = std::bit_cast<uint64_t>(point[lane].re);
    saved_im[lane] = std::bit_cast<uint64_t>(point[lane].im);
    k[lane] = 0;
    checkpoint[lane] = 1;
  };

  int active = 0;
  while (active < kLanes && source.Next(point[active])) start(active++);

  // Lanes 0..active-1 hold points; a finished lane is refilled, or replaced by the last lane.
  auto finish = [&](int lane, int32_t count) {
    source.Done(point[lane], count);
    if (source.Next(point[lane])) {
      start(lane);
      return;
    }
    --active;
    point[lane] = point[active];
    z_re[lane] = z_re[active];
    z_im[lane] = z_im[active];
    c_re[lane] = c_re[active];
    c_im[lane] = c_im[active];
    saved_re[lane] = saved_re[active];
    saved_im[lane] = saved_im[active];
    k[lane] = k[active];
    checkpoint[lane] = checkpoint[active];
  };

  while (active > 0) {
    for (int lane = 0; lane < active; ++lane) {
      const Extended re = z_re[lane];
      const Extended im = z_im[lane];
      const Extended re2 = re * re;
      const Extended im2 = im * im;
      if (k[lane] > max_iter || im2 + re2 >= kEscapeBound) {
        finish(lane, k[lane]);
        continue;
      }
      z_re[lane] = static_cast<double>(re2 - im2 + static_cast<Extended>(c_re[lane]));
      z_im[lane] = static_cast<double>((im + im) * re + static_cast<Extended>(c_im[lane]));
      ++k[lane];
      const uint64_t bits_re = std::bit_cast<uint64_t>(z_re[lane]);
      const uint64_t bits_im = std::bit_cast<uint64_t>(z_im[lane]);
      if (bits_re == saved_re[lane] && bits_im == saved_im[lane]) {
        finish(lane, max_iter + 1);
        continue;
      }
      if (k[lane] == checkpoint[lane]) {
        saved_re[lane] = bits_re;
        saved_im[lane] = bits_im;
        checkpoint[lane] *= 2;
      }
    }
  }
}
