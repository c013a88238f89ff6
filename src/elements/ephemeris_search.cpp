// Close-approach, proximity and maneuver searches between two ephemerides.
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
// Everything runs on the tables locked once for the whole search; no step allocates.
#include <cmath>
#include <limits>

#include "elements/ephemeris.hpp"
#include "elements/ephemeris_scan.hpp"
#include "saal/src/satellite.hpp"

namespace selvarin {
namespace {

using detail::at_or_before;
using detail::next_scan_point;
using detail::ScanPoint;
using detail::TableView;

// The best distance before anything is found: the largest finite double, km.
constexpr double kNoDistance = std::numeric_limits<double>::max();

// Below this squared relative speed (km^2/s^2) the straight-line estimate is the step start.
constexpr double kStillSpeedSquared = 1e-12;

// The bracketed range-rate root: at most this many evaluations, stopping when the bracket is
// narrower than kSmallestBracketSeconds. The Illinois variant of regula falsi converges
// superlinearly on a simple root, so the cap only guards pathological tables.
constexpr int kBracketEvaluations = 60;
constexpr double kSmallestBracketSeconds = 1e-6;

// Metres per kilometre: the maneuver's velocities are m/s, the engine's km/s.
constexpr double kMetresPerKilometre = 1000.0;

// The two tables' states at one scan point.
struct PairState {
  CartesianState a;
  CartesianState b;

  CartesianVector dr() const { return a.position - b.position; }
  CartesianVector dv() const { return a.velocity - b.velocity; }
  double distance() const { return a.position.distance(b.position); }
  double range_rate() const { return dr().dot(dv()); }  // km^2/s: the sign of d|dr|/dt
};

std::optional<PairState> pair_at(const TableView& first, const TableView& second, double days,
                                 TimeSystem time_system) {
  std::optional<CartesianState> a = first.at(days, time_system);
  std::optional<CartesianState> b = second.at(days, time_system);
  if (!a || !b) return std::nullopt;
  return PairState{*a, *b};
}

// The straight-line estimate of the closest approach from the states at day count t: t minus
// (dr.dv)/(dv.dv) seconds, or t when the two move together.
double straight_line_estimate(const PairState& p, double t) {
  const CartesianVector dv = p.dv();
  const double dvv = dv.dot(dv);
  if (std::fabs(dvv) < kStillSpeedSquared) return t;
  return t - p.dr().dot(dv) / dvv / kSecondsPerDay;
}

std::optional<SeparationExtremum> newton(const TableView& first, const TableView& second,
                                         double est, TimeSystem time_system) {
  return refine_extremum_distance(first.states, *first.grid, second.states, *second.grid, est,
                                  time_system);
}

// The root of the range rate inside [lo, hi] whose ends have range rates of opposite signs
// (g_lo and g_hi, either end may be 0), by the Illinois method started at the regula falsi
// point lo + (hi - lo) g_lo / (g_lo - g_hi). Absent when a look-up gives nothing.
std::optional<SeparationExtremum> range_rate_root(const TableView& first,
                                                  const TableView& second, double lo,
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
    if (g == 0.0 || std::isnan(g) || (hi - lo) * kSecondsPerDay < kSmallestBracketSeconds) break;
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

}  // namespace

// --- Close approach ----------------------------------------------------------------------------

Result<std::optional<CloseApproach>> Ephemeris::get_close_approach(
    const Ephemeris& other, double distance_threshold,
    const std::optional<SearchSpan>& span) const {
  const detail::PairReadLock locks(*handle_, *other.handle_);
  if (locks.poisoned()) return std::optional<CloseApproach>{};
  const TableView& first = locks.first();
  const TableView& second = locks.second();
  const std::optional<detail::ScanInterval> interval = detail::scan_interval(first, second, span);
  if (!interval) return std::optional<CloseApproach>{};
  const double lo = interval->start.days_since_1950;
  const double hi = interval->end.days_since_1950;
  Result<void> checked = check_scan_step(kSearchStepDays, lo, hi);
  if (!checked) return std::move(checked).error();
  const TimeSystem system = interval->start.time_system;

  double best_distance = kNoDistance;
  double best_days = lo;
  double t = lo;
  std::optional<PairState> at_t = pair_at(first, second, t, system);
  while (at_t) {
    const ScanPoint e = next_scan_point(t, kSearchStepDays, hi);
    const std::optional<PairState> at_e = pair_at(first, second, e.days, system);
    if (!at_e) break;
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
    if (e.final) break;
    t = e.days;
    at_t = at_e;
  }

  if (!(distance_threshold > best_distance)) return std::optional<CloseApproach>{};
  return std::optional<CloseApproach>{CloseApproach{handle_->satellite_id,
                                                    other.handle_->satellite_id,
                                                    Epoch{best_days, system}, best_distance}};
}

// --- Proximity ---------------------------------------------------------------------------------

Result<std::optional<ProximityEvent>> Ephemeris::get_proximity_event(
    const Ephemeris& other, double distance_threshold,
    const std::optional<SearchSpan>& span) const {
  const detail::PairReadLock locks(*handle_, *other.handle_);
  if (locks.poisoned()) return std::optional<ProximityEvent>{};
  const TableView& first = locks.first();
  const TableView& second = locks.second();
  const std::optional<detail::ScanInterval> interval = detail::scan_interval(first, second, span);
  if (!interval) return std::optional<ProximityEvent>{};
  const double lo = interval->start.days_since_1950;
  const double hi = interval->end.days_since_1950;
  Result<void> checked = check_scan_step(kSearchStepDays, lo, hi);
  if (!checked) return std::move(checked).error();
  const TimeSystem system = interval->start.time_system;

  double minimum = kNoDistance;
  double maximum = 0.0;
  // Counts one separation; false when it takes the pair out of the threshold (a NaN threshold
  // never holds; a NaN distance is ignored).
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
    if (!(at_or_before(lo, est) && at_or_before(est, hi))) return true;
    return within(found->distance);
  };

  double t = lo;
  std::optional<PairState> at_t = pair_at(first, second, t, system);
  if (!at_t || !within(at_t->distance())) return std::optional<ProximityEvent>{};
  for (;;) {
    const ScanPoint e = next_scan_point(t, kSearchStepDays, hi);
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
  return std::optional<ProximityEvent>{ProximityEvent{handle_->satellite_id,
                                                      other.handle_->satellite_id,
                                                      interval->start, interval->end, minimum,
                                                      maximum}};
}

// --- Maneuver ----------------------------------------------------------------------------------

Result<std::optional<ManeuverEvent>> Ephemeris::get_maneuver_event(
    const Ephemeris& future, double distance_threshold, double velocity_threshold,
    const std::optional<SearchSpan>& span) const {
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
