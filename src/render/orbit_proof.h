// A proof that a point never escapes, found long before its orbit repeats bit for bit: a disc
// around the current iterate that p steps of the program's own rounded iteration map strictly
// into itself, every disc on the way lying inside the escape circle. Computed in plain double
// arithmetic with every bound rounded outwards, so it holds whichever way the extended
// operations of the iteration are carried out.
#pragma once

#include <cstdint>

// A disc of the plane: every pair (re, im) of doubles within `radius` of the centre.
struct OrbitDisc {
  double re = 0.0;
  double im = 0.0;
  double radius = 0.0;
};

// The longest period a proof is attempted for.
inline constexpr int kMaxProofPeriod = 512;

// A disc holding the stored result of one iteration step (the squares and their difference,
// the doubled product and the sums kept extended, each part stored as a double) for every pair
// of doubles in `disc`, with c = (c_re, c_im).
OrbitDisc IterateDisc(const OrbitDisc& disc, double c_re, double c_im);

// True when no pair of doubles in `disc` escapes: the squared modulus the iteration computes
// for it, rounded to double, is below 4.
bool DiscPassesEscapeTest(const OrbitDisc& disc);

// True when the stored orbit through (z_re, z_im) at c provably never escapes: a disc around
// the pair is mapped strictly into itself by `period` steps, and it and its period - 1
// intermediate images pass the escape test. False says nothing about the point.
bool ProveOrbitNeverEscapes(double z_re, double z_im, double c_re, double c_im, int period);

// Where to try the proof for a point c inside the main cardioid or the period-2 disc, whose
// orbit is attracted to a fixed point or a 2-cycle: its period, and the count by which the orbit
// should have come near enough for a disc to hold (0: at once, from c itself), from the cycle's
// multiplier and the distance of c from it. Period 0 for every other point, and where that
// count is beyond `most`. Only a guess of where to try: the proof decides.
struct CycleProofPlan {
  int period = 0;
  int32_t count = 0;
};
CycleProofPlan PlanCycleProof(double c_re, double c_im, int32_t most);
