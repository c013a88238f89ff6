// Close-approach, proximity and maneuver searches between two ephemerides, and the read locks
// the searches take.
//
// Both scans walk the interval the two tables cover (within the span asked for) at
// kSearchStepDays, looking each scan point up once, the last point being the interval's end.
// Inside a step [t, e] they refine the separation's extrema:
//  - from the straight-line estimate of the closest approach made at t, when it falls in the
//    step (Newton on the range rate, refine_extremum_distance);
//  - where the range rate g = dr.dv changes sign between t and e: a minimum where it turns
//    from negative to non-negative, a maximum where it turns from positive to non-positive.
//    The straight-line estimate misses a minimum late in a step (it overshoots the step), and
//    nothing else would find a maximum between scan points.
// The close-approach scan first asks whether the step can hold a separation below the
// threshold at all (separation_can_fall_below): a refined minimum is only kept inside its own
// step, so a step whose interpolated separation provably stays at or above the threshold
// cannot give an approach that would be reported, and skipping its refinement changes no
// answer. Most steps of most pairs end there, after their two look-ups.
// Everything runs on the tables locked once for the whole search; no step allocates.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "elements/ephemeris.hpp"
#include "elements/ephemeris_scan.hpp"
#include "saal/src/satellite.hpp"

namespace selvarin {

// --- Locks -------------------------------------------------------------------------------------

EphemerisReadLocks::EphemerisReadLocks(std::span<const Ephemeris> tables) {
  std::vector<const EphemerisHandle*> order;
  order.reserve(tables.size());
  for (const Ephemeris& table : tables) order.push_back(&table.handle());
  std::sort(order.begin(), order.end(), std::less<const EphemerisHandle*>());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  states_.reserve(order.size());
  grids_.reserve(order.size());
  for (const EphemerisHandle* handle : order) states_.emplace_back(std::in_place, handle->states);
  for (const EphemerisHandle* handle : order) grids_.emplace_back(std::in_place, handle->grid);
  views_.reserve(tables.size());
  poisoned_.reserve(tables.size());
  for (const Ephemeris& table : tables) {
    const auto at = std::lower_bound(order.begin(), order.end(), &table.handle(),
                                     std::less<const EphemerisHandle*>());
    const std::size_t k = static_cast<std::size_t>(at - order.begin());
    const StatesReader& states = *states_[k];
    const GridReader& grid = *grids_[k];
    poisoned_.push_back(states.poisoned() || grid.poisoned());
    views_.push_back(EphemerisView{std::span<const CartesianState>(*states), &*grid,
                                   &table.handle()});
  }
}

EphemerisReadLocks::~EphemerisReadLocks() {
  for (auto it = grids_.rbegin(); it != grids_.rend(); ++it) it->reset();
  for (auto it = states_.rbegin(); it != states_.rend(); ++it) it->reset();
}

namespace detail {

PairReadLock::PairReadLock(const EphemerisHandle& first, const EphemerisHandle& second) {
  const bool same = &first == &second;
  const bool first_low = std::less<const EphemerisHandle*>()(&first, &second) || same;
  const EphemerisHandle& low = first_low ? first : second;
  const EphemerisHandle& high = first_low ? second : first;
  low_states_.emplace(low.states);
  if (!same) high_states_.emplace(high.states);
  low_grid_.emplace(low.grid);
  if (!same) high_grid_.emplace(high.grid);
  const StatesReader& high_states = same ? *low_states_ : *high_states_;
  const GridReader& high_grid = same ? *low_grid_ : *high_grid_;
  poisoned_ = low_states_->poisoned() || high_states.poisoned() || low_grid_->poisoned() ||
              high_grid.poisoned();
  const EphemerisView low_view{std::span<const CartesianState>(**low_states_), &**low_grid_,
                               &low};
  const EphemerisView high_view{std::span<const CartesianState>(*high_states), &*high_grid,
                                &high};
  first_ = first_low ? low_view : high_view;
  second_ = first_low ? high_view : low_view;
}

PairReadLock::~PairReadLock() {
  high_grid_.reset();
  low_grid_.reset();
  high_states_.reset();
  low_states_.reset();
}

std::optional<ScanInterval> scan_interval(const EphemerisView& first, const EphemerisView& second,
                                          const std::optional<SearchSpan>& span) {
  if (first.states.empty() || second.states.empty()) return std::nullopt;
  Epoch start = first.states.front().epoch;
  Epoch end = first.states.back().epoch;
  auto raise_start = [&start](const Epoch& candidate) {
    if (candidate.days_since_1950 > start.days_since_1950) start = candidate;
  };
  auto lower_end = [&end](const Epoch& candidate) {
    if (candidate.days_since_1950 < end.days_since_1950) end = candidate;
  };
  raise_start(second.states.front().epoch);
  lower_end(second.states.back().epoch);
  if (span) {
    if (!(std::isfinite(span->start.days_since_1950) &&
          std::isfinite(span->end.days_since_1950))) {
      return std::nullopt;
    }
    raise_start(span->start);
    // A reversed span is its start instant, as the table built for it is its start sample.
    lower_end(at_or_before(span->start.days_since_1950, span->end.days_since_1950)
                  ? span->end
                  : span->start);
  }
  if (!std::isfinite(start.days_since_1950) || !std::isfinite(end.days_since_1950)) {
    return std::nullopt;
  }
  if (!at_or_before(start.days_since_1950, end.days_since_1950)) return std::nullopt;
  return ScanInterval{start, end};
}

}  // namespace detail

namespace {

using detail::at_or_before;
using detail::scan_point;
using detail::ScanPoint;

// The best distance before anything is found: the largest finite double, km.
constexpr double kNoDistance = std::numeric_limits<double>::max();

// The bracketed range-rate root: at most this many evaluations, stopping when the bracket is
// narrower than kSmallestBracketSeconds. The Illinois variant of regula falsi converges
// superlinearly on a simple root, so the cap only guards pathological tables.
constexpr int kBracketEvaluations = 60;
constexpr double kSmallestBracketSeconds = 1e-6;

// Metres per kilometre: the maneuver's velocities are m/s, the engine's km/s.
constexpr double kMetresPerKilometre = 1000.0;

// Subdivisions of a step's cubic when one separating plane does not show it stays beyond the
// threshold: each halves the step; four leave sixteenths, on which the curve is nearly
// straight and the bound nearly the true distance.
constexpr int kBoundDepth = 4;

// The two tables' states at one scan point.
struct PairState {
  CartesianState a;
  CartesianState b;

  CartesianVector dr() const { return a.position - b.position; }
  CartesianVector dv() const { return a.velocity - b.velocity; }
  double distance() const { return a.position.distance(b.position); }
  double range_rate() const { return dr().dot(dv()); }  // km^2/s: the sign of d|dr|/dt
};

std::optional<PairState> pair_at(const EphemerisView& first, const EphemerisView& second,
                                 double days, TimeSystem time_system) {
  std::optional<CartesianState> a = first.at(days, time_system);
  std::optional<CartesianState> b = second.at(days, time_system);
  if (!a || !b) return std::nullopt;
  return PairState{*a, *b};
}

// The straight-line estimate of the closest approach from the states at day count t.
double straight_line_estimate(const PairState& p, double t) {
  return t + straight_line_offset_seconds(p.dr(), p.dv()) / TimeSpan::kSecondsPerDay;
}

std::optional<SeparationExtremum> newton(const EphemerisView& first, const EphemerisView& second,
                                         double est, TimeSystem time_system) {
  return refine_extremum_distance(first.states, *first.grid, second.states, *second.grid, est,
                                  time_system);
}

// The root of the range rate inside [lo, hi] whose ends have range rates of opposite signs
// (g_lo and g_hi, either end may be 0), by the Illinois method started at the regula falsi
// point lo + (hi - lo) g_lo / (g_lo - g_hi). Absent when a look-up gives nothing.
std::optional<SeparationExtremum> range_rate_root(const EphemerisView& first,
                                                  const EphemerisView& second, double lo,
                                                  double g_lo, double hi, double g_hi,
                                                  TimeSystem time_system) {
  double x = lo;
  std::optional<PairState> at_x;
  int side = 0;  // which end was kept last: -1 lo, +1 hi
  for (int i = 0; i < kBracketEvaluations; ++i) {
    x = lo + (hi - lo) * (g_lo / (g_lo - g_hi));
    if (!(x > lo && x < hi)) x = lo + 0.5 * (hi - lo);
    at_x = pair_at(first, second, x, time_system);
    if (!at_x) return std::nullopt;
    const double g = at_x->range_rate();
    if (g == 0.0 || std::isnan(g) ||
        (hi - lo) * TimeSpan::kSecondsPerDay < kSmallestBracketSeconds) {
      break;
    }
    if (std::signbit(g) == std::signbit(g_lo)) {
      lo = x;
      g_lo = g;
      if (side == -1) g_hi *= 0.5;  // the same end kept twice: halve the other's weight
      side = -1;
    } else {
      hi = x;
      g_hi = g;
      if (side == +1) g_lo *= 0.5;
      side = +1;
    }
  }
  if (!at_x) return std::nullopt;
  return SeparationExtremum{x, at_x->distance()};
}

// --- A lower bound of the separation over a step -------------------------------------------

// The relative position over an interval on which both tables interpolate one cubic each, in
// Bezier form: the curve B(s) = sum of the Bernstein polynomials of degree 3 times p[k], s in
// [0, 1], lies in the convex hull of p[0..3]. From the relative states at the ends (dr, dv) and
// the interval T (s): p0 = dr0, p1 = dr0 + T dv0 / 3, p2 = dr1 - T dv1 / 3, p3 = dr1, which is
// the cubic Hermite form of the same polynomial.
struct Bezier {
  double p[4][3];
};

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// True when the curve provably stays farther than `floor` (> 0) from the origin: the box of
// the control points lies that far away, or a plane normal to the chord's point nearest the
// origin (through the origin) has every control point,
// and so the whole hull, at least `floor` on its far side; failing that, the same for both
// halves (de Casteljau at s = 1/2), down to `depth` more halvings. False as soon as an end of
// a piece lies within `floor`, where no plane can help.
bool stays_beyond(const Bezier& c, double floor, int depth) {
  const double floor2 = floor * floor;
  // The cheapest test first: the hull lies in the box of the control points.
  double gap2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double lo = std::min(std::min(c.p[0][i], c.p[1][i]), std::min(c.p[2][i], c.p[3][i]));
    const double hi = std::max(std::max(c.p[0][i], c.p[1][i]), std::max(c.p[2][i], c.p[3][i]));
    const double gap = lo > 0.0 ? lo : (hi < 0.0 ? -hi : 0.0);
    gap2 += gap * gap;
  }
  if (gap2 >= floor2) return true;
  if (dot(c.p[0], c.p[0]) <= floor2 || dot(c.p[3], c.p[3]) <= floor2) return false;
  double chord[3] = {c.p[3][0] - c.p[0][0], c.p[3][1] - c.p[0][1], c.p[3][2] - c.p[0][2]};
  const double length2 = dot(chord, chord);
  double s = length2 > 0.0 ? -dot(c.p[0], chord) / length2 : 0.0;
  s = std::clamp(s, 0.0, 1.0);
  const double n[3] = {c.p[0][0] + s * chord[0], c.p[0][1] + s * chord[1],
                       c.p[0][2] + s * chord[2]};
  const double n2 = dot(n, n);
  const double low = std::min(std::min(dot(n, c.p[0]), dot(n, c.p[1])),
                              std::min(dot(n, c.p[2]), dot(n, c.p[3])));
  // min_k (n.p_k) / |n| >= floor, without the square root.
  if (low > 0.0 && low * low >= floor2 * n2) return true;
  if (depth == 0) return false;
  Bezier left, right;
  for (int i = 0; i < 3; ++i) {
    const double a = 0.5 * (c.p[0][i] + c.p[1][i]);
    const double b = 0.5 * (c.p[1][i] + c.p[2][i]);
    const double d = 0.5 * (c.p[2][i] + c.p[3][i]);
    const double ab = 0.5 * (a + b);
    const double bd = 0.5 * (b + d);
    const double mid = 0.5 * (ab + bd);
    left.p[0][i] = c.p[0][i];
    left.p[1][i] = a;
    left.p[2][i] = ab;
    left.p[3][i] = mid;
    right.p[0][i] = mid;
    right.p[1][i] = bd;
    right.p[2][i] = d;
    right.p[3][i] = c.p[3][i];
  }
  return stays_beyond(left, floor, depth - 1) && stays_beyond(right, floor, depth - 1);
}

// The index i of the one Hermite segment of a table that holds a step [t, e]: samples i and
// i + 1 with t and e between them, up to kEpochToleranceDays, so that the table interpolates
// one cubic over the whole step. `hint` is tried first (the segment after the previous
// step's). Absent when a sample lies inside the step or the table has one sample.
std::optional<std::size_t> segment_holding(const EphemerisView& view, double t, double e,
                                           std::size_t hint) {
  const std::span<const CartesianState> s = view.states;
  const std::size_t n = s.size();
  if (n < 2) return std::nullopt;
  auto holds = [&](std::size_t i) {
    return i + 1 < n && at_or_before(s[i].epoch.days_since_1950, t) &&
           at_or_before(e, s[i + 1].epoch.days_since_1950);
  };
  if (holds(hint)) return hint;
  const UniformGrid& grid = *view.grid;
  const double mid = 0.5 * (t + e);
  std::size_t i = 0;
  if (grid.uniform && grid.step && *grid.step > 0.0) {
    const double k = std::floor((mid - grid.start.days_since_1950) /
                                (*grid.step / TimeSpan::kSecondsPerDay));
    if (!(k >= 0.0) || k >= static_cast<double>(n - 1)) return std::nullopt;
    i = static_cast<std::size_t>(k);
  } else {
    const auto above = std::upper_bound(
        s.begin(), s.end(), mid,
        [](double x, const CartesianState& c) { return x < c.epoch.days_since_1950; });
    if (above == s.begin() || above == s.end()) return std::nullopt;
    i = static_cast<std::size_t>(above - s.begin()) - 1;
  }
  if (!holds(i)) return std::nullopt;
  return i;
}

// How far (s) from the time it is asked for a look-up inside segment i may answer with a
// sample: a look-up returns a sample for a day count within kEpochToleranceDays of it, or, on
// a uniform grid, within kGridToleranceSeconds of its grid point start + i step, which lies
// off the sample itself (the grid step is one rounded gap, so the grid points drift from
// samples laid by multiplication by up to 2e-5 s over a day). Infinite when a grid point has
// drifted by a quarter step or more, where a look-up inside the segment might answer another
// segment's sample.
double snap_seconds(const EphemerisView& view, std::size_t i) {
  constexpr double kDayTolerance = kEpochToleranceDays * TimeSpan::kSecondsPerDay;
  const UniformGrid& grid = *view.grid;
  if (!(grid.uniform && grid.step && *grid.step > 0.0)) return kDayTolerance;
  const double step = *grid.step;
  double off_grid = 0.0;
  for (std::size_t j : {i, i + 1}) {
    const double grid_point = grid.start.days_since_1950 +
                              static_cast<double>(j) * (step / TimeSpan::kSecondsPerDay);
    off_grid = std::fmax(off_grid, std::fabs(view.states[j].epoch.days_since_1950 - grid_point) *
                                       TimeSpan::kSecondsPerDay);
  }
  if (!(off_grid < 0.25 * step)) return std::numeric_limits<double>::infinity();
  return kGridToleranceSeconds + off_grid + kDayTolerance;
}

// The relative cubic of two segments, each a table's samples (positions km, velocities km/s)
// over its own interval (s): the difference of the two Bezier forms at equal parameter s. On
// one grid the two parameters are one time.
Bezier relative_bezier(const CartesianState& a0, const CartesianState& a1, double ta,
                       const CartesianState& b0, const CartesianState& b1, double tb) {
  Bezier c;
  const double ka = ta * (1.0 / 3.0);
  const double kb = tb * (1.0 / 3.0);
  const double d0[3] = {a0.position.x - b0.position.x, a0.position.y - b0.position.y,
                        a0.position.z - b0.position.z};
  const double d3[3] = {a1.position.x - b1.position.x, a1.position.y - b1.position.y,
                        a1.position.z - b1.position.z};
  const double w0[3] = {ka * a0.velocity.x - kb * b0.velocity.x,
                        ka * a0.velocity.y - kb * b0.velocity.y,
                        ka * a0.velocity.z - kb * b0.velocity.z};
  const double w3[3] = {ka * a1.velocity.x - kb * b1.velocity.x,
                        ka * a1.velocity.y - kb * b1.velocity.y,
                        ka * a1.velocity.z - kb * b1.velocity.z};
  for (int i = 0; i < 3; ++i) {
    c.p[0][i] = d0[i];
    c.p[1][i] = d0[i] + w0[i];
    c.p[2][i] = d3[i] - w3[i];
    c.p[3][i] = d3[i];
  }
  return c;
}

double l1(const CartesianVector& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }
double l1(const double* p) { return std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(p[2]); }

// The margin (km) to add to a threshold before a step's cubic is shown to stay beyond it: a
// look-up may answer a sample up to `snap` seconds from the cubic's time (at most the speeds
// times that, with half again for their change over so short a time; `speed` bounds the sum
// of the four end states' speeds, km/s), and rounding (relative to the separations at the
// ends, plus a micrometre).
double look_up_margin(const Bezier& c, double snap, double speed) {
  return 1.5 * snap * speed + 1e-9 * (l1(c.p[0]) + l1(c.p[3])) + 1e-9;
}

}  // namespace

namespace detail {

SampleCursor SampleCursor::at(const EphemerisView& view, double lo) {
  constexpr double kDayTolerance = kEpochToleranceDays * TimeSpan::kSecondsPerDay;
  SampleCursor c;
  c.lo = lo;
  c.samples = view.states.data();
  c.count = view.states.size();
  const UniformGrid& grid = *view.grid;
  const bool on_grid = grid.uniform && grid.step && *grid.step > 0.0;
  if (c.count < 2) return c;
  std::size_t i0 = 0;
  if (on_grid) {
    const double step_days = *grid.step / TimeSpan::kSecondsPerDay;
    const double k = std::round((lo - grid.start.days_since_1950) / step_days);
    if (!(k >= 0.0) || !(k < static_cast<double>(c.count))) return c;
    i0 = static_cast<std::size_t>(k);
    const double off0 = std::fabs(c.samples[i0].epoch.days_since_1950 -
                                  (grid.start.days_since_1950 + k * step_days)) *
                        TimeSpan::kSecondsPerDay;
    c.snap_base = kGridToleranceSeconds + off0 + 3.0 * kDayTolerance + 1e-9;
    c.snap_drift = std::fabs(kSearchStepDays - step_days) * TimeSpan::kSecondsPerDay +
                   1e-12;  // and the rounding of the scan points
  } else {
    const SearchResult where = search_samples(view.states, lo);
    if (!where.found) return c;
    i0 = where.index;
    c.snap_base = kDayTolerance;
  }
  if (!(std::fabs(c.samples[i0].epoch.days_since_1950 - lo) < kEpochToleranceDays)) return c;
  c.i0 = i0;
  for (const CartesianState& sample : view.states) {
    c.speed = std::max(c.speed, l1(sample.velocity));
    c.reach = std::max(c.reach, l1(sample.position));
  }
  c.usable = std::isfinite(c.snap_base) && std::isfinite(c.snap_drift) &&
             std::isfinite(c.speed) && std::isfinite(c.reach);
  return c;
}

}  // namespace detail

namespace {

// Coordinates are held as floats within +-kUnboundedKm; a bound that is not a number or lies
// beyond is that, which no path reaches (the gaps of such bounds stay finite in floats).
constexpr float kUnboundedKm = 1e30f;

// A float at or below x, and one at or above it, within +-kUnboundedKm.
float float_below(double x) {
  if (!(x > -kUnboundedKm && x < kUnboundedKm)) return -kUnboundedKm;
  float f = static_cast<float>(x);
  if (static_cast<double>(f) > x) f = std::nextafter(f, -kUnboundedKm);
  return f;
}
float float_above(double x) { return -float_below(-x); }

}  // namespace

ScanGuide make_scan_guide(const EphemerisView& view, double lo) {
  ScanGuide guide;
  guide.cursor = detail::SampleCursor::at(view, lo);
  const detail::SampleCursor& cursor = guide.cursor;
  if (!cursor.usable) return guide;
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // Step k (from 1) is guided while its end samples lie at the scan points lo + (k - 1) step
  // and lo + k step, as the scan of a pair finds them on its steps before the last.
  std::size_t steps = 0;
  while (steps < kMostGuidedSteps &&
         cursor.step(steps + 1, scan_point(lo, steps, kSearchStepDays, kInfinity).days,
                     scan_point(lo, steps + 1, kSearchStepDays, kInfinity).days)) {
    ++steps;
  }
  guide.steps = steps;
  guide.bounds.resize(6 * steps);
  for (std::size_t k = 0; k < steps; ++k) {
    const CartesianState* s = cursor.samples + cursor.i0 + k;
    // The control points as the relative cubic makes them.
    const double third =
        (s[1].epoch.days_since_1950 - s[0].epoch.days_since_1950) * TimeSpan::kSecondsPerDay *
        (1.0 / 3.0);
    const double p0[3] = {s[0].position.x, s[0].position.y, s[0].position.z};
    const double v0[3] = {s[0].velocity.x, s[0].velocity.y, s[0].velocity.z};
    const double p3[3] = {s[1].position.x, s[1].position.y, s[1].position.z};
    const double v3[3] = {s[1].velocity.x, s[1].velocity.y, s[1].velocity.z};
    for (int c = 0; c < 3; ++c) {
      const double points[4] = {p0[c], p0[c] + third * v0[c], p3[c] - third * v3[c], p3[c]};
      double low = points[0];
      double high = points[0];
      bool nan = false;
      for (double x : points) {
        nan = nan || std::isnan(x);
        low = x < low ? x : low;
        high = x > high ? x : high;
      }
      guide.bounds[c * steps + k] = nan ? -kUnboundedKm : float_below(low);
      guide.bounds[(c + 3) * steps + k] = nan ? kUnboundedKm : float_above(high);
    }
  }
  return guide;
}

namespace {

// Marks in near[k - 1], for the steps k = 1 .. count of both guides, whether the two boxes of
// step k come within the floor whose square is floor2 (float, already enlarged for the float
// arithmetic). Without branches, so that it runs as one pass over the bounds.
// The gap between [lo_a, hi_a] and [lo_b, hi_b] along one axis (0 when they meet): at most
// one of the two differences is positive. Selections against zero only, which the loop over
// the steps runs on vectors.
inline float positive_part(float x) { return x > 0.0f ? x : 0.0f; }
inline float axis_gap(float lo_a, float hi_a, float lo_b, float hi_b) {
  return positive_part(lo_a - hi_b) + positive_part(lo_b - hi_a);
}

void mark_near_steps(const ScanGuide& a, const ScanGuide& b, std::size_t count, float floor2,
                     std::uint8_t* __restrict near) {
  const float* __restrict a_lo_x = a.bounds.data();
  const float* __restrict a_lo_y = a_lo_x + a.steps;
  const float* __restrict a_lo_z = a_lo_y + a.steps;
  const float* __restrict a_hi_x = a_lo_z + a.steps;
  const float* __restrict a_hi_y = a_hi_x + a.steps;
  const float* __restrict a_hi_z = a_hi_y + a.steps;
  const float* __restrict b_lo_x = b.bounds.data();
  const float* __restrict b_lo_y = b_lo_x + b.steps;
  const float* __restrict b_lo_z = b_lo_y + b.steps;
  const float* __restrict b_hi_x = b_lo_z + b.steps;
  const float* __restrict b_hi_y = b_hi_x + b.steps;
  const float* __restrict b_hi_z = b_hi_y + b.steps;
  for (std::size_t k = 0; k < count; ++k) {
    const float gx = axis_gap(a_lo_x[k], a_hi_x[k], b_lo_x[k], b_hi_x[k]);
    const float gy = axis_gap(a_lo_y[k], a_hi_y[k], b_lo_y[k], b_hi_y[k]);
    const float gz = axis_gap(a_lo_z[k], a_hi_z[k], b_lo_z[k], b_hi_z[k]);
    near[k] = gx * gx + gy * gy + gz * gz < floor2;
  }
}


// Whether the interpolated separation over step k, [t, e], may fall below `threshold`: false
// only when both tables interpolate one cubic each over the whole step and their relative
// cubic provably stays beyond the threshold plus look_up_margin. Where it cannot tell, true.
// From the four samples when the cursors find them at the step's ends (no look-up); otherwise
// from the states at the step's ends, looked up into at_t and at_e (which the caller keeps
// for the refinement); `hints` carry each table's segment to the next step.
bool separation_can_fall_below(const EphemerisView& first, const EphemerisView& second,
                               const detail::SampleCursor (&cursors)[2], std::size_t k, double t,
                               double e, TimeSystem system, double threshold,
                               std::size_t (&hints)[2], std::optional<PairState>& at_t,
                               std::optional<PairState>& at_e) {
  if (!(threshold < std::numeric_limits<double>::infinity())) return true;
  const CartesianState* a = cursors[0].step(k, t, e);
  const CartesianState* b = a ? cursors[1].step(k, t, e) : nullptr;
  Bezier c;
  double speed = 0.0;
  double snap = 0.0;
  if (a && b) {
    c = relative_bezier(
        a[0], a[1], (a[1].epoch.days_since_1950 - a[0].epoch.days_since_1950) * TimeSpan::kSecondsPerDay,
        b[0], b[1], (b[1].epoch.days_since_1950 - b[0].epoch.days_since_1950) * TimeSpan::kSecondsPerDay);
    // The margin of look_up_margin from the tables' largest speeds and distances; the two
    // tables' samples may lie up to two day tolerances apart in time.
    const double snap_time = std::max(cursors[0].snap(k), cursors[1].snap(k)) +
                             2.0 * kEpochToleranceDays * TimeSpan::kSecondsPerDay;
    const double floor = threshold + 1.5 * snap_time * 2.0 * (cursors[0].speed + cursors[1].speed) +
                         2e-9 * (cursors[0].reach + cursors[1].reach) + 1e-9;
    if (!(floor > 0.0)) return false;
    return !stays_beyond(c, floor, kBoundDepth);
  } else {
    if (!at_t) at_t = pair_at(first, second, t, system);
    if (!at_e) at_e = pair_at(first, second, e, system);
    if (!at_t || !at_e) return true;
    const std::optional<std::size_t> i = segment_holding(first, t, e, hints[0]);
    if (!i) return true;
    const std::optional<std::size_t> j = segment_holding(second, t, e, hints[1]);
    if (!j) return true;
    hints[0] = *i + 1;
    hints[1] = *j + 1;
    const double seconds = (e - t) * TimeSpan::kSecondsPerDay;
    c = relative_bezier(at_t->a, at_e->a, seconds, at_t->b, at_e->b, seconds);
    speed = l1(at_t->a.velocity) + l1(at_t->b.velocity) + l1(at_e->a.velocity) +
            l1(at_e->b.velocity);
    snap = std::max(snap_seconds(first, *i), snap_seconds(second, *j));
  }
  const double floor = threshold + look_up_margin(c, snap, speed);
  if (!(floor > 0.0)) return false;  // no separation lies below a threshold at or below zero
  return !stays_beyond(c, floor, kBoundDepth);
}

// The set-up every scan shares: the threshold check, the interval both tables cover within
// `span`, its bounds as day counts, the time system of its start, and the step check.
struct Scan {
  detail::ScanInterval interval;
  double lo;
  double hi;
  TimeSystem system;
};

Result<std::optional<Scan>> prepare_scan(const EphemerisView& first, const EphemerisView& second,
                                         double distance_threshold,
                                         const std::optional<SearchSpan>& span) {
  if (Result<void> checked = check_threshold("Distance threshold", distance_threshold);
      !checked) {
    return std::move(checked).error();
  }
  const std::optional<detail::ScanInterval> interval = detail::scan_interval(first, second, span);
  if (!interval) return std::optional<Scan>{};
  const double lo = interval->start.days_since_1950;
  const double hi = interval->end.days_since_1950;
  if (Result<void> checked = check_scan_step(kSearchStepDays, lo, hi); !checked) {
    return std::move(checked).error();
  }
  return std::optional<Scan>{Scan{*interval, lo, hi, interval->start.time_system}};
}

}  // namespace

// --- Close approach ----------------------------------------------------------------------------

Result<std::optional<CloseApproach>> find_close_approach(const EphemerisView& first,
                                                         const EphemerisView& second,
                                                         double distance_threshold,
                                                         const std::optional<SearchSpan>& span,
                                                         const ScanGuide* first_guide,
                                                         const ScanGuide* second_guide) {
  Result<std::optional<Scan>> prepared = prepare_scan(first, second, distance_threshold, span);
  if (!prepared) return std::move(prepared).error();
  if (!prepared.value()) return std::optional<CloseApproach>{};
  const Scan& scan = *prepared.value();
  const TimeSystem system = scan.system;

  double best_distance = kNoDistance;
  double best_days = scan.lo;
  std::size_t hints[2] = {0, 0};
  // Guides serve a scan from the point they were made for.
  const bool guided = first_guide && second_guide && first_guide->cursor.lo == scan.lo &&
                      second_guide->cursor.lo == scan.lo;
  const detail::SampleCursor cursors[2] = {
      guided ? first_guide->cursor : detail::SampleCursor::at(first, scan.lo),
      guided ? second_guide->cursor : detail::SampleCursor::at(second, scan.lo)};
  // The steps both guides bound (before the last step, which ends at the interval's end), and
  // which of them come near: within the threshold plus the look-up margin of
  // separation_can_fall_below at the last of those steps, the largest, enlarged by a relative
  // 1e-5 for the float arithmetic (rounding is relative to the gaps themselves).
  std::size_t guided_steps =
      guided ? std::min({first_guide->steps, second_guide->steps, kMostGuidedSteps}) : 0;
  std::uint8_t near[kMostGuidedSteps];
  if (guided_steps > 0) {
    const double snap_time =
        std::max(cursors[0].snap(guided_steps), cursors[1].snap(guided_steps)) +
        2.0 * kEpochToleranceDays * TimeSpan::kSecondsPerDay;
    const double floor = distance_threshold +
                         1.5 * snap_time * 2.0 * (cursors[0].speed + cursors[1].speed) +
                         2e-9 * (cursors[0].reach + cursors[1].reach) + 1e-9;
    // (A floor beyond 1e12 km, which no orbit needs, is left to the exact test.)
    if (floor > 0.0 && floor < 1e12) {
      mark_near_steps(*first_guide, *second_guide, guided_steps,
                      float_above(floor * floor * (1.0 + 1e-5)), near);
    } else {
      guided_steps = 0;
    }
    // Only steps before the last are passed.
    const double whole_steps = std::floor((scan.hi - scan.lo) / kSearchStepDays);
    std::size_t before_last =
        static_cast<std::size_t>(std::fmin(static_cast<double>(guided_steps), whole_steps));
    while (before_last > 0 && scan_point(scan.lo, before_last, kSearchStepDays, scan.hi).final) {
      --before_last;
    }
    guided_steps = before_last;
  }
  double t = scan.lo;
  // The states at the step's ends, looked up only for the steps that need them (declared
  // once: an optional of this size is cleared on construction).
  std::optional<PairState> at_t;
  std::optional<PairState> at_e;
  for (std::size_t k = 1;; ++k) {
    if (k <= guided_steps && !near[k - 1]) {
      // Pass the far steps up to the next near one (or the first unguided one).
      const void* next = std::memchr(near + k, 1, guided_steps - k);
      k = next ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - near) + 1
               : guided_steps + 1;
      t = scan_point(scan.lo, k - 1, kSearchStepDays, scan.hi).days;
      at_t.reset();
    }
    const ScanPoint e = scan_point(scan.lo, k, kSearchStepDays, scan.hi);
    at_e.reset();
    if (separation_can_fall_below(first, second, cursors, k, t, e.days, system,
                                  distance_threshold, hints, at_t, at_e)) {
      if (!at_t) at_t = pair_at(first, second, t, system);
      if (!at_e) at_e = pair_at(first, second, e.days, system);
      if (!at_t || !at_e) break;
      // A refined epoch belongs to the half-open step [t, e); the last step also owns its end,
      // the interval's end, which no later step starts at. Returns whether it was in the step.
      auto consider = [&](const std::optional<SeparationExtremum>& found) {
        if (!found) return false;
        const double est = found->days_since_1950;
        const bool in_step =
            at_or_before(t, est) &&
            (e.final ? at_or_before(est, e.days)
                     : est < e.days && !(std::fabs(est - e.days) < kEpochToleranceDays));
        if (in_step && found->distance < best_distance) {
          best_distance = found->distance;
          best_days = est;
        }
        return in_step;
      };
      const double estimate = straight_line_estimate(*at_t, t);
      bool refined = false;
      if (at_or_before(t, estimate) && at_or_before(estimate, e.days)) {
        refined = consider(newton(first, second, estimate, system));
      }
      const double g0 = at_t->range_rate();
      const double g1 = at_e->range_rate();
      // A minimum already refined inside this step is the one the range rate brackets.
      if (!refined && g0 < 0.0 && g1 >= 0.0) {
        // The separation stops shrinking inside the step: refine from the root of the range
        // rate's chord; when Newton leaves the step, solve inside the bracket instead.
        const double start = t + (e.days - t) * (g0 / (g0 - g1));
        if (!consider(newton(first, second, start, system))) {
          consider(range_rate_root(first, second, t, g0, e.days, g1, system));
        }
      }
    }
    if (e.final) break;
    t = e.days;
    if (at_e) {
      at_t = *at_e;
    } else {
      at_t.reset();
    }
  }

  if (!(distance_threshold > best_distance)) return std::optional<CloseApproach>{};
  return std::optional<CloseApproach>{CloseApproach{first.handle->satellite_id,
                                                    second.handle->satellite_id,
                                                    Epoch{best_days, system}, best_distance}};
}

namespace {

// A search of two tables under their pair lock: a NaN threshold is refused before locking, a
// poisoned lock gives no answer.
template <class Answer, class Find>
Result<std::optional<Answer>> locked_search(const EphemerisHandle& first,
                                            const EphemerisHandle& second,
                                            double distance_threshold,
                                            const std::optional<SearchSpan>& span, Find find) {
  if (Result<void> checked = check_threshold("Distance threshold", distance_threshold);
      !checked) {
    return std::move(checked).error();
  }
  const detail::PairReadLock locks(first, second);
  if (locks.poisoned()) return std::optional<Answer>{};
  return find(locks.first(), locks.second(), distance_threshold, span);
}

}  // namespace

Result<std::optional<CloseApproach>> Ephemeris::get_close_approach(
    const Ephemeris& other, double distance_threshold,
    const std::optional<SearchSpan>& span) const {
  return locked_search<CloseApproach>(
      *handle_, *other.handle_, distance_threshold, span,
      [](const EphemerisView& a, const EphemerisView& b, double threshold,
         const std::optional<SearchSpan>& within) {
        return find_close_approach(a, b, threshold, within);
      });
}

// --- Proximity ---------------------------------------------------------------------------------

Result<std::optional<ProximityEvent>> find_proximity_event(const EphemerisView& first,
                                                           const EphemerisView& second,
                                                           double distance_threshold,
                                                           const std::optional<SearchSpan>& span) {
  Result<std::optional<Scan>> prepared = prepare_scan(first, second, distance_threshold, span);
  if (!prepared) return std::move(prepared).error();
  if (!prepared.value()) return std::optional<ProximityEvent>{};
  const Scan& scan = *prepared.value();
  const TimeSystem system = scan.system;

  double minimum = kNoDistance;
  double maximum = 0.0;
  // Counts one separation; false when it takes the pair out of the threshold (a NaN distance
  // is ignored).
  auto within = [&](double d) {
    maximum = std::fmax(maximum, d);
    if (!(maximum <= distance_threshold)) return false;
    minimum = std::fmin(minimum, d);
    return true;
  };
  auto within_refined = [&](const std::optional<SeparationExtremum>& found) {
    if (!found) return true;
    const double est = found->days_since_1950;
    // Only separations inside the interval asked about count.
    if (!(at_or_before(scan.lo, est) && at_or_before(est, scan.hi))) return true;
    return within(found->distance);
  };

  double t = scan.lo;
  std::optional<PairState> at_t = pair_at(first, second, t, system);
  if (!at_t || !within(at_t->distance())) return std::optional<ProximityEvent>{};
  for (std::size_t k = 1;; ++k) {
    const ScanPoint e = scan_point(scan.lo, k, kSearchStepDays, scan.hi);
    const std::optional<PairState> at_e = pair_at(first, second, e.days, system);
    if (!at_e || !within(at_e->distance())) return std::optional<ProximityEvent>{};
    const double estimate = straight_line_estimate(*at_t, t);
    if (at_or_before(t, estimate) && at_or_before(estimate, e.days) &&
        !within_refined(newton(first, second, estimate, system))) {
      return std::optional<ProximityEvent>{};
    }
    const double g0 = at_t->range_rate();
    const double g1 = at_e->range_rate();
    const bool minimum_inside = g0 < 0.0 && g1 >= 0.0;
    const bool maximum_inside = g0 > 0.0 && g1 <= 0.0;
    if ((minimum_inside || maximum_inside) &&
        !within_refined(range_rate_root(first, second, t, g0, e.days, g1, system))) {
      return std::optional<ProximityEvent>{};
    }
    if (e.final) break;
    t = e.days;
    at_t = at_e;
  }
  return std::optional<ProximityEvent>{ProximityEvent{first.handle->satellite_id,
                                                      second.handle->satellite_id,
                                                      scan.interval.start, scan.interval.end,
                                                      minimum, maximum}};
}

Result<std::optional<ProximityEvent>> Ephemeris::get_proximity_event(
    const Ephemeris& other, double distance_threshold,
    const std::optional<SearchSpan>& span) const {
  return locked_search<ProximityEvent>(*handle_, *other.handle_, distance_threshold, span,
                                       find_proximity_event);
}

// --- Maneuver ----------------------------------------------------------------------------------

Result<std::optional<ManeuverEvent>> Ephemeris::get_maneuver_event(
    const Ephemeris& future, double distance_threshold, double velocity_threshold,
    const std::optional<SearchSpan>& span) const {
  if (Result<void> checked = check_threshold("Velocity threshold", velocity_threshold);
      !checked) {
    return std::move(checked).error();
  }
  Result<std::optional<CloseApproach>> approach =
      get_close_approach(future, distance_threshold, span);
  if (!approach) return std::move(approach).error();
  if (!approach.value()) return std::optional<ManeuverEvent>{};
  const Epoch epoch = approach.value()->epoch;
  // One table's locks at a time: the close approach has released its own.
  const std::optional<CartesianState> later = future.get_state_at_epoch(epoch);
  if (!later) return std::optional<ManeuverEvent>{};
  const std::optional<CartesianState> current = get_state_at_epoch(epoch);
  if (!current) return std::optional<ManeuverEvent>{};
  const saal::satellite::RelativeArray relative = saal::satellite::get_relative_array(
      current->to_array(), later->to_array(), epoch.days_since_1950, 1);
  if (velocity_threshold > kMetresPerKilometre * relative[saal::satellite::relative::kVelocity]) {
    return std::optional<ManeuverEvent>{};
  }
  return std::optional<ManeuverEvent>{ManeuverEvent{
      handle_->satellite_id, epoch,
      CartesianVector{kMetresPerKilometre * relative[saal::satellite::relative::kRadialVelocity],
                      kMetresPerKilometre * relative[saal::satellite::relative::kInTrackVelocity],
                      kMetresPerKilometre * relative[saal::satellite::relative::kCrossTrackVelocity]}}};
}

}  // namespace selvarin
