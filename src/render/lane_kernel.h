// The iteration of many points at once: several lanes of extended arithmetic advanced in
// lockstep, so that their independent dependency chains overlap; a lane whose point is settled
// takes the next point at once. Results equal ReferenceEscapeCount bit for bit.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "render/lane_step.h"

// One point handed to a lane; `tag` is the caller's, given back with the point's count.
struct LanePoint {
  double re = 0.0;
  double im = 0.0;
  int32_t tag = 0;
};

// The first count at which the saved pair (c itself until then) is refreshed: most points that
// escape do so before it, and so pass through no checkpoint.
inline constexpr int32_t kFirstCheckpoint = 32;

// Iterates every point `source` hands out (source.Next(LanePoint&) -> bool, false when none is
// left) and reports each one's iteration count with source.Done(const LanePoint&, int32_t k).
// A point whose pair (z.re, z.im) repeats bit for bit can never escape, since the map on that
// pair is deterministic and every value of the cycle has passed the escape test: it is reported
// as max_iter + 1 at once. Repeats are found by Brent's method: every pair is compared with a
// saved one, which is c itself until the count kFirstCheckpoint and is refreshed there and at
// every doubling of the count. Points beyond the double range give what the reference gives: an
// infinite squared modulus escapes at once, and a NaN pair never escapes and soon repeats.
// `Step` is the lanes' arithmetic (StepLanes, the build's own, unless told).
template <typename Source,
          uint32_t (*Step)(double*, double*, const double*, const double*) = StepLanes>
void IterateInLanes(Source& source, int32_t max_iter) {
  // Every lane steps once per round; a lane's count is the rounds since it took its point.
  struct Lanes {
    double z_re[kLanes], z_im[kLanes], c_re[kLanes], c_im[kLanes];
    uint64_t saved_re[kLanes], saved_im[kLanes];
    int64_t start[kLanes];       // the round at which the lane took its point
    int64_t event[kLanes];       // the round at which its pair is saved or its limit is reached
    int32_t checkpoint[kLanes];  // the next count at which the pair is saved
    LanePoint point[kLanes];
    bool busy[kLanes];
  } s;
  const int32_t limit = max_iter + 1;
  int64_t round = 0;
  int busy = 0;

  // Gives `lane` the next point; with none left the lane idles on c = 0, where it neither
  // escapes nor repeats a saved pair, and has no event.
  auto take = [&](int lane) {
    LanePoint& p = s.point[lane];
    while (source.Next(p)) {
      if (limit <= 0) {  // no iteration at all: k = 0 for every point
        source.Done(p, 0);
        continue;
      }
      s.z_re[lane] = s.c_re[lane] = p.re;
      s.z_im[lane] = s.c_im[lane] = p.im;
      std::memcpy(&s.saved_re[lane], &p.re, sizeof(double));
      std::memcpy(&s.saved_im[lane], &p.im, sizeof(double));
      s.start[lane] = round;
      s.checkpoint[lane] = kFirstCheckpoint;
      s.event[lane] = round + (kFirstCheckpoint < limit ? kFirstCheckpoint : limit);
      s.busy[lane] = true;
      ++busy;
      return;
    }
    s.z_re[lane] = s.c_re[lane] = s.z_im[lane] = s.c_im[lane] = 0.0;
    s.saved_re[lane] = s.saved_im[lane] = ~uint64_t{0};
    s.start[lane] = round;
    s.event[lane] = std::numeric_limits<int64_t>::max();
    s.busy[lane] = false;
  };
  auto finish = [&](int lane, int32_t count) {
    --busy;
    source.Done(s.point[lane], count);
    take(lane);
  };
  auto next_event = [&] {
    int64_t next = s.event[0];
    for (int lane = 1; lane < kLanes; ++lane) next = s.event[lane] < next ? s.event[lane] : next;
    return next;
  };

  for (int lane = 0; lane < kLanes; ++lane) take(lane);
  int64_t event = next_event();
  while (busy > 0) {
    // One step of every lane, without branches; what needs attention is handled after it. A
    // lane that escaped computed a value that is thrown away.
    const uint32_t escaped = Step(s.z_re, s.z_im, s.c_re, s.c_im);
    uint32_t repeated = 0;
#pragma GCC unroll 16
    for (int lane = 0; lane < kLanes; ++lane) {
      uint64_t bits_re, bits_im;
      std::memcpy(&bits_re, &s.z_re[lane], sizeof(double));
      std::memcpy(&bits_im, &s.z_im[lane], sizeof(double));
      repeated |=
          static_cast<uint32_t>(((bits_re ^ s.saved_re[lane]) | (bits_im ^ s.saved_im[lane])) == 0)
          << lane;
    }
    ++round;
    if ((escaped | repeated) == 0 && round != event) [[likely]]
      continue;
    uint32_t due = 0;
    if (round == event) {
      for (int lane = 0; lane < kLanes; ++lane)
        due |= static_cast<uint32_t>(s.event[lane] == round) << lane;
    }
    for (uint32_t pending = escaped | repeated | due; pending != 0; pending &= pending - 1) {
      const int lane = std::countr_zero(pending);
      const uint32_t bit = uint32_t{1} << lane;
      if (escaped & bit) {
        finish(lane, static_cast<int32_t>(round - 1 - s.start[lane]));
      } else if (repeated & bit) {
        if (s.busy[lane]) finish(lane, limit);
      } else if (round - s.start[lane] == limit) {
        finish(lane, limit);
      } else {
        std::memcpy(&s.saved_re[lane], &s.z_re[lane], sizeof(double));
        std::memcpy(&s.saved_im[lane], &s.z_im[lane], sizeof(double));
        s.checkpoint[lane] *= 2;
        s.event[lane] = s.start[lane] + (s.checkpoint[lane] < limit ? s.checkpoint[lane] : limit);
      }
    }
    event = next_event();
  }
}
