// A proof that a point never escapes, found long before its orbit repeats bit for bit: a disc
// around the current iterate that p steps of the program's own rounded iteration map strictly
// into itself, every disc on the way lying inside the escape circle. Computed in plain double
// arithmetic with every bound rounded outwards, so it holds whichever way the extended
// operations of the iteration are carried out.
#pragma once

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

// The same proof from the start, for a point c well inside the main cardioid or the period-2
// disc: true when the stored orbit from c itself provably never escapes. Tried only where the
// attracting fixed point or 2-cycle has a multiplier below 3/4, where a disc around c nearly
// always holds; false for every other c, and false says nothing.
bool ProveNeverEscapesFromStart(double c_re, double c_im);
