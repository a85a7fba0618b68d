#include "proof_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>

#include "render/lane_kernel.h"
#include "render/reference_renderer.h"

namespace {

struct Region {
  Complex lower_left;
  Complex step;
  int32_t max_iter = 0;
};

// A point on the boundary of the set or just beside it: a cusp, the contact point of a bulb,
// a point of the cardioid's or the period-2 disc's edge, or a spot on a filament; or one
// anywhere inside the cardioid or the period-2 disc, where the proof is planned.
std::complex<double> BoundarySpot(std::mt19937_64& random) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double angle = 2.0 * std::numbers::pi * unit(random);
  switch (random() % 7) {
    case 0:  // the cardioid's edge: c = l/2 - l^2/4 for the multiplier l on the unit circle
    {
      const std::complex<double> l = std::polar(1.0, angle);
      return l / 2.0 - l * l / 4.0;
    }
    case 1:  // the contact point of the bulb of period q with the cardioid
    {
      const int q = 2 + static_cast<int>(random() % 12);
      const int p = 1 + static_cast<int>(random() % (q - 1));
      const std::complex<double> l = std::polar(1.0, 2.0 * std::numbers::pi * p / q);
      return l / 2.0 - l * l / 4.0;
    }
    case 2:  // the period-2 disc's edge
      return -1.0 + std::polar(0.25, angle);
    case 3:  // the cusp and the contact of the period-2 disc
      return random() % 2 ? std::complex<double>(0.25, 0.0) : std::complex<double>(-0.75, 0.0);
    case 4:  // the main filament on the real axis and the tips of the antennas
    {
      const std::complex<double> tips[] = {{-2.0, 0.0}, {0.0, 1.0}, {-0.1011, 0.9563}};
      return random() % 2 ? std::complex<double>(-1.4 - 0.6 * unit(random), 0.0)
                          : tips[random() % 3];
    }
    case 5:  // inside the cardioid or the period-2 disc, at a multiplier of modulus below 1
    {
      const double modulus = std::sqrt(unit(random));
      if (random() % 4 == 0) return -1.0 + std::polar(0.25 * modulus, angle);
      const std::complex<double> l = std::polar(modulus, angle);
      return l / 2.0 - l * l / 4.0;
    }
    default:  // just outside the cardioid: its edge pushed outwards
    {
      const std::complex<double> l = std::polar(1.0 + 0.05 * unit(random), angle);
      return l / 2.0 - l * l / 4.0;
    }
  }
}

Region ChooseRegion(std::mt19937_64& random, int columns, int rows) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::complex<double> spot = BoundarySpot(random);
  const double offset = std::pow(10.0, -1.0 - 7.0 * unit(random));
  const double width = offset * std::pow(10.0, -2.0 * unit(random)) * 2.0;
  const std::complex<double> centre =
      spot + std::polar(offset, 2.0 * std::numbers::pi * unit(random));
  Region region;
  region.lower_left = {centre.real() - width / 2.0, centre.imag() - width / 2.0};
  region.step = {width / columns, width / rows};
  region.max_iter = static_cast<int32_t>(
      std::round(std::exp(std::log(10.0) + (std::log(32767.0) - std::log(10.0)) * unit(random))));
  return region;
}

// The lanes' source: the region's points in order, each count kept and each proof noted.
struct RegionFeed {
  std::vector<LanePoint> points;
  std::vector<int32_t> counts;
  std::vector<char> proven;
  size_t next = 0;
  bool Next(LanePoint& point) {
    if (next == points.size()) return false;
    point = points[next];
    point.tag = static_cast<int32_t>(next++);
    return true;
  }
  void Done(const LanePoint& point, int32_t k) { counts[point.tag] = k; }
  void Proven(const LanePoint& point) { proven[point.tag] = 1; }
};

void SearchRegion(const Region& region, int columns, int rows, ProofSearchResult& result) {
  RegionFeed feed;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x)
      feed.points.push_back({region.lower_left.re + x * region.step.re,
                             region.lower_left.im + y * region.step.im, 0});
  feed.counts.assign(feed.points.size(), -1);
  feed.proven.assign(feed.points.size(), 0);
  IterateInLanes<true>(feed, region.max_iter);
  for (size_t i = 0; i < feed.points.size(); ++i) {
    const Complex c{feed.points[i].re, feed.points[i].im};
    ++result.points;
    if (feed.proven[i]) {
      ++result.proven;
      const int32_t reference = ReferenceEscapeCount(c, region.max_iter);
      if (reference != region.max_iter + 1 || feed.counts[i] != region.max_iter + 1)
        result.counterexamples.push_back({c, region.max_iter, reference});
    } else if (feed.counts[i] <= region.max_iter) {
      if (ReferenceEscapeCount(c, region.max_iter) != feed.counts[i]) ++result.escaping_mismatches;
    }
  }
}

}  // namespace

ProofSearchResult SearchProofCounterexamples(uint64_t seed, int regions, int columns, int rows,
                                             int threads) {
  std::mt19937_64 random(seed);
  std::vector<Region> chosen;
  for (int i = 0; i < regions; ++i) chosen.push_back(ChooseRegion(random, columns, rows));

  ProofSearchResult total;
  std::mutex total_lock;
  std::atomic<int> next{0};
  auto work = [&] {
    ProofSearchResult mine;
    for (int i = next++; i < regions; i = next++) SearchRegion(chosen[i], columns, rows, mine);
    std::lock_guard lock(total_lock);
    total.points += mine.points;
    total.proven += mine.proven;
    total.escaping_mismatches += mine.escaping_mismatches;
    total.counterexamples.insert(total.counterexamples.end(), mine.counterexamples.begin(),
                                 mine.counterexamples.end());
  };
  std::vector<std::jthread> workers;
  for (int i = 0; i < std::max(threads, 1); ++i) workers.emplace_back(work);
  workers.clear();
  return total;
}
