// The ephemeris: a shared, time-sorted table of TEME states of one satellite (or ground site)
// with two-point cubic Hermite interpolation between samples, and the searches between two
// ephemerides (close approach, proximity, maneuver, horizon access).
//
// Locking. Each table has two reader-writer locks, one over its samples and one over its
// uniform-grid descriptor, always taken samples first. A writer (add_state) locks one table at
// a time; a search between two tables takes, for reading, the first's samples lock, the
// second's samples lock, the first's grid lock and the second's grid lock, once for the whole
// search, and never a lock it already holds (a table searched against itself is locked once).
// A lock whose writer was left by an exception stays poisoned for the life of the table: later
// queries give no answer and add_state raises the fault exception.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "events/close_approach.hpp"
#include "events/horizon_access.hpp"
#include "events/maneuver_event.hpp"
#include "events/proximity_event.hpp"
#include "support/poison_lock.hpp"
#include "support/sampling.hpp"
#include "support/result.hpp"
#include "time/epoch.hpp"
#include "time/time_span.hpp"

namespace selvarin {

// The catalogue number of an ephemeris made without one.
inline constexpr std::int32_t kUnknownNoradId = 99999;

// How far (s) a sample may lie off start + i * step and still count as on the grid: 1e-10 day.
inline constexpr double kGridToleranceSeconds = 8.64e-6;

// The descriptor that lets a look-up find its interval by one division.
struct UniformGrid {
  std::optional<double> step;  // s; absent until the table has two samples
  Epoch start;                 // the epoch of the first sample while the grid is uniform
  bool uniform = true;         // every sample on start + i * step; once false, false for good
};

// The part of the time line a search is asked about: [start, end] by raw day counts.
struct SearchSpan {
  Epoch start;
  Epoch end;
};


// The shared record behind every copy of an Ephemeris.
// Invariants of the samples: all TEME, ascending by raw day count, no two closer than
// kEpochToleranceDays, never empty after construction (there is no removal).
struct EphemerisHandle {
  EphemerisHandle(std::string satellite_id, std::int32_t norad_id, CartesianState first)
      : satellite_id(std::move(satellite_id)),
        norad_id(norad_id),
        states(std::vector<CartesianState>{first}),
        grid(UniformGrid{std::nullopt, first.epoch, true}) {}

  const std::string satellite_id;
  const std::int32_t norad_id;
  PoisonLock<std::vector<CartesianState>> states;
  PoisonLock<UniformGrid> grid;
};

// A shared, reference-counted handle: copies share one table, which lives as long as its last
// copy. Ordering, duplicate detection and every look-up compare raw day counts only; the time
// systems of samples and requested epochs are never compared or converted here (except inside
// the grid maintenance of add_state, which takes Epoch differences).
class Ephemeris {
 public:
  // A one-sample table of `state` converted to TEME (its epoch unchanged), with norad_id
  // 99999 when none is given. Never fails; the error branch exists for the Python layer.
  static Result<Ephemeris> create(std::string satellite_id, std::optional<std::int32_t> norad_id,
                                  const CartesianState& state);

  // A table sampled over [start, end] at `step_days`: start, start + s, start + 2s, ... (each
  // point start + k s computed by multiplication, each epoch in start's time system) up to and
  // including the first sample at or after end (within kEpochToleranceDays counts as at), so
  // that the table covers its whole span (one day from day count 27000 at 10 minutes: 145
  // samples). An end before start, or within kEpochToleranceDays of it, gives the start sample
  // alone, whatever the step.
  // `state_at(const Epoch&)` gives std::optional<CartesianState>; an absent state ends the
  // build with an absent table. Non-finite day counts, and (for a span to sample) a step that
  // is not a positive finite number or that does not advance the day counts of start and end,
  // are refused with an error of kind Value, and a sample count that cannot be held with an
  // error of kind Memory, before anything is sampled. Exceptions of `state_at` and the fault
  // of add_state pass through.
  // The table's sample list is allocated once, at its full size.
  template <class StateAt>
  static Result<std::optional<Ephemeris>> sample_span(std::string satellite_id,
                                                      std::optional<std::int32_t> norad_id,
                                                      const Epoch& start, const Epoch& end,
                                                      double step_days, StateAt&& state_at);

  // The number of samples sample_span holds over [start, end] at `step_days`: 1 for a span that
  // does not reach beyond start, otherwise the count of its grid. The same refusals as
  // sample_span (kind Value, kind Memory); nothing is sampled.
  static Result<std::size_t> count_samples(const Epoch& start, const Epoch& end,
                                           double step_days);

  const std::string& satellite_id() const { return handle_->satellite_id; }
  std::int32_t norad_id() const { return handle_->norad_id; }

  // Inserts `state` (converted to TEME) in day-count order, replacing a sample within
  // kEpochToleranceDays of it, and keeps the grid descriptor. Always success; raises the fault
  // exception when a lock is poisoned (a poisoned grid lock after inserting the sample) or an
  // Epoch difference in the grid maintenance cannot convert its time systems (both locks are
  // then poisoned, the sample stays inserted).
  Result<void> add_state(const CartesianState& state);

  // True when the epoch lies within the table's span (kEpochToleranceDays at both ends); false
  // for a poisoned lock and for a NaN day count.
  bool covers_epoch(const Epoch& epoch) const;

  // The same test with start against the first sample and end against the last; the order of
  // start and end is not checked.
  bool covers_range(const Epoch& start, const Epoch& end) const;

  // The epochs of the first and last samples as stored; absent for a poisoned lock.
  std::optional<std::pair<Epoch, Epoch>> get_epoch_range() const;

  // The sample count; raises the fault exception for a poisoned lock.
  Result<std::size_t> get_number_of_states() const;

  // The coarsest sampling of the table in days: the grid step while the grid is uniform,
  // otherwise the largest gap between neighbouring samples. Absent for one sample or a
  // poisoned lock. (What a cache check compares with the step it is asked for.)
  std::optional<double> get_coarsest_step() const;

  // The interpolated state at the epoch's raw day count (interpolate_state_with_grid); absent
  // when a lock is poisoned. No coverage check: outside the span the nearer end sample.
  std::optional<CartesianState> get_state_at_epoch(const Epoch& epoch) const;

  // --- Searches between two tables. The searched interval is the part of `span` (or, without
  // one, of this table's span) that both tables cover; a span whose end lies before its start
  // is its start instant alone (the table built for such a span is its start sample). An empty
  // or non-finite interval, or a poisoned lock, gives an absent answer. Errors (kind Value) are
  // NaN thresholds, refused before any work, and refused steps.

  // The smallest separation (km) from `other` over the interval, scanned at kSearchStepDays
  // and refined inside each step, reported when distance_threshold is strictly above it.
  Result<std::optional<CloseApproach>> get_close_approach(
      const Ephemeris& other, double distance_threshold,
      const std::optional<SearchSpan>& span = std::nullopt) const;

  // Whether the separation from `other` stays at or below distance_threshold (km) over the
  // whole interval, with its smallest and largest values; the event spans the interval.
  Result<std::optional<ProximityEvent>> get_proximity_event(
      const Ephemeris& other, double distance_threshold,
      const std::optional<SearchSpan>& span = std::nullopt) const;

  // Whether this trajectory and `future` (the same satellite from a later element set) part at
  // their close approach (closer than distance_threshold, km) with a relative velocity of at
  // least velocity_threshold (m/s); delta_v in m/s along radial, in-track and cross-track.
  Result<std::optional<ManeuverEvent>> get_maneuver_event(
      const Ephemeris& future, double distance_threshold, double velocity_threshold,
      const std::optional<SearchSpan>& span = std::nullopt) const;

  // The windows in which this satellite stands above min_el (degrees) over the horizon of the
  // site whose trajectory `sensor` is, lasting at least min_duration. A min_duration that is
  // NaN or not positive, or whose half does not advance the interval's day counts, is refused
  // (kind Value). Debug records on the target "selvarin::elements::ephemeris".
  Result<std::optional<std::vector<HorizonAccess>>> get_horizon_accesses(
      const Ephemeris& sensor, double min_el, TimeSpan min_duration,
      const std::optional<SearchSpan>& span = std::nullopt) const;

  // The shared record, for the search code that locks it.
  const EphemerisHandle& handle() const { return *handle_; }
  // True when both refer to one table.
  bool shares_table_with(const Ephemeris& other) const { return handle_ == other.handle_; }

 private:
  explicit Ephemeris(std::shared_ptr<EphemerisHandle> handle) : handle_(std::move(handle)) {}

  // The grid sample_span samples over [first_day, last_day] at `step_days`: absent for a span
  // that does not reach beyond its start (the start sample alone). Refuses non-finite day
  // counts and a bad step (kind Value) and a grid too large to hold (kind Memory).
  static Result<std::optional<sampling::Grid>> sample_grid(double first_day, double last_day,
                                                           double step_days);

  // Makes room for `count` samples in a table no other thread sees yet.
  void reserve_samples(std::size_t count);

  std::shared_ptr<EphemerisHandle> handle_;
};

// Refuses day counts that are not finite (Error::value naming both).
Result<void> check_day_counts(double first_day, double last_day);

// Refuses a scan or sampling step: Error::value unless step_days is a positive finite number
// that changes both day counts when added to them (the two bounds of the span it steps over;
// every day count between them then changes too), and both day counts are finite.
Result<void> check_scan_step(double step_days, double first_day, double last_day);

// The scan step of an access search over [first_day, last_day] with a minimum access duration:
// half the duration, at most kSearchStepDays (days). A duration that is NaN or not positive,
// or a step that does not advance the day counts (check_scan_step), is an error of kind Value;
// callers that must refuse before starting work can ask here first.
Result<double> access_scan_step(TimeSpan min_duration, double first_day, double last_day);

// The state at day count x from a locked sample list and its grid descriptor, in `time_system`
// when interpolated. Absent for an empty list. Before the first sample (or within
// kEpochToleranceDays of it) a copy of the first sample, at or after the last (or NaN) a copy
// of the last; on a uniform grid, a copy of the sample within kGridToleranceSeconds or Hermite
// in the interval found by one division; otherwise a copy of a sample within
// kEpochToleranceDays or Hermite in the interval found by binary search. A copy keeps its own
// epoch; an interpolated state carries (x, time_system), in TEME. Allocates nothing.
inline std::optional<CartesianState> interpolate_state_with_grid(
    std::span<const CartesianState> states, TimeSystem time_system, const UniformGrid& grid,
    double x);

// Cubic Hermite interpolation between samples a and b at day count x (positions km, velocities
// km/s, the interval in seconds). An interval shorter than the double epsilon (days) gives a
// copy of a. The result is at (x, time_system), in TEME.
inline CartesianState hermite_interpolate(const CartesianState& a, const CartesianState& b,
                                          TimeSystem time_system, double x);

// Refuses a NaN search threshold: Error::value naming it ("Distance threshold", "Velocity
// threshold", "Minimum elevation") and the value given. Infinities are thresholds like any
// other.
Result<void> check_threshold(std::string_view name, double value);

// Below this squared relative speed (km^2/s^2) two states count as moving together.
inline constexpr double kStillSpeedSquared = 1e-12;

// The time (s) from two states' common epoch to the closest approach of straight-line motions
// with relative position dr (km) and velocity dv (km/s): -(dr.dv)/(dv.dv), or 0 when they move
// together (|dv.dv| < kStillSpeedSquared). The straight-line estimate and each Newton step of
// the refinements.
double straight_line_offset_seconds(const CartesianVector& dr, const CartesianVector& dv);

// The epoch of closest approach of two states moving in straight lines: a's day count plus
// straight_line_offset_seconds, in a's time system. Absent unless the two epochs have exactly
// equal day counts and equal time systems.
std::optional<Epoch> estimate_close_approach_epoch(const CartesianState& a,
                                                   const CartesianState& b);

// A refined extremum of the separation of two tables: its day count and distance (km).
struct SeparationExtremum {
  double days_since_1950 = 0.0;
  double distance = 0.0;
};

// Newton refinement of a separation extremum from day count `est`: at most 10 steps of
// -(dr.dv)/(dv.dv) seconds (0 when |dv.dv| < 1e-12), stopping when a step is below 1e-6 s;
// the distance at the final day count. Absent when a look-up gives nothing. The tables are the
// caller's, already locked.
std::optional<SeparationExtremum> refine_extremum_distance(
    std::span<const CartesianState> first_states, const UniformGrid& first_grid,
    std::span<const CartesianState> second_states, const UniformGrid& second_grid, double est,
    TimeSystem time_system);

// ---------------------------------------------------------------------------------------------

// --- Look-up (inline: the inner loop of every search) -----------------------------------------

namespace detail {

// The outcome of a binary search: the index of a sample within kEpochToleranceDays of the
// target, or the index at which the target would be inserted.
struct SearchResult {
  bool found;
  std::size_t index;
};

// Binary search of day count x over the ascending samples.
inline SearchResult search_samples(std::span<const CartesianState> states, double x) {
  const std::size_t n = states.size();
  if (n == 0) return {false, 0};
  std::size_t base = 0;
  std::size_t size = n;
  while (size > 1) {
    const std::size_t half = size / 2;
    const std::size_t mid = base + half;
    const double day = states[mid].epoch.days_since_1950;
    if (x > day || std::fabs(day - x) < kEpochToleranceDays) base = mid;
    size -= half;
  }
  const double day = states[base].epoch.days_since_1950;
  if (std::fabs(day - x) < kEpochToleranceDays) return {true, base};
  return {false, x > day ? base + 1 : base};
}

// A double as a signed 64-bit integer, saturating at both ends, NaN as 0.
inline std::int64_t saturating_int64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace detail

inline CartesianState hermite_interpolate(const CartesianState& a, const CartesianState& b,
                                          TimeSystem time_system, double x) {
  const double ta = a.epoch.days_since_1950;
  const double dt = b.epoch.days_since_1950 - ta;
  if (std::fabs(dt) < std::numeric_limits<double>::epsilon()) return a;
  const double s = (x - ta) / dt;
  const double interval = dt * TimeSpan::kSecondsPerDay;
  const double s2 = s * s;
  const double s3 = s2 * s;
  // Hermite basis of the positions and tangents and its derivatives with respect to s.
  const double h00 = 2.0 * s3 - 3.0 * s2 + 1.0;
  const double h10 = s3 - 2.0 * s2 + s;
  const double h01 = -2.0 * s3 + 3.0 * s2;
  const double h11 = s3 - s2;
  const double d00 = 6.0 * s2 - 6.0 * s;
  const double d10 = 3.0 * s2 - 4.0 * s + 1.0;
  const double d01 = -6.0 * s2 + 6.0 * s;
  const double d11 = 3.0 * s2 - 2.0 * s;
  auto blend = [&](double ra, double va, double rb, double vb, double p, double q, double r,
                   double u) { return p * ra + q * interval * va + r * rb + u * interval * vb; };
  const CartesianVector& ra = a.position;
  const CartesianVector& rb = b.position;
  const CartesianVector& va = a.velocity;
  const CartesianVector& vb = b.velocity;
  CartesianState out;
  out.epoch = Epoch{x, time_system};
  out.frame = ReferenceFrame::TEME;
  out.position = {blend(ra.x, va.x, rb.x, vb.x, h00, h10, h01, h11),
                  blend(ra.y, va.y, rb.y, vb.y, h00, h10, h01, h11),
                  blend(ra.z, va.z, rb.z, vb.z, h00, h10, h01, h11)};
  out.velocity = {blend(ra.x, va.x, rb.x, vb.x, d00, d10, d01, d11) / interval,
                  blend(ra.y, va.y, rb.y, vb.y, d00, d10, d01, d11) / interval,
                  blend(ra.z, va.z, rb.z, vb.z, d00, d10, d01, d11) / interval};
  return out;
}

inline std::optional<CartesianState> interpolate_state_with_grid(
    std::span<const CartesianState> states, TimeSystem time_system, const UniformGrid& grid,
    double x) {
  const std::size_t n = states.size();
  if (n == 0) return std::nullopt;
  if (n == 1) return states[0];
  const double first = states.front().epoch.days_since_1950;
  const double last = states.back().epoch.days_since_1950;
  if (x < first || std::fabs(x - first) < kEpochToleranceDays) return states.front();
  if (x >= last || std::fabs(x - last) < kEpochToleranceDays || std::isnan(x)) {
    return states.back();
  }
  if (grid.uniform && grid.step && *grid.step / TimeSpan::kSecondsPerDay > 0.0) {
    const double step_days = *grid.step / TimeSpan::kSecondsPerDay;
    const double k = (x - grid.start.days_since_1950) / step_days;
    const double g = std::round(k);
    const std::int64_t gi = detail::saturating_int64(g);
    if (*grid.step * std::fabs(k - g) <= kGridToleranceSeconds && gi >= 0 &&
        static_cast<std::uint64_t>(gi) < n) {
      return states[static_cast<std::size_t>(gi)];
    }
    const std::int64_t f = detail::saturating_int64(std::floor(k));
    if (f < 0) return states.front();
    if (static_cast<std::uint64_t>(f) >= n - 1) return states.back();
    const std::size_t i = static_cast<std::size_t>(f);
    return hermite_interpolate(states[i], states[i + 1], time_system, x);
  }
  const detail::SearchResult where = detail::search_samples(states, x);
  if (where.found) return states[where.index];
  // Strictly inside the span, so 0 < index < n.
  return hermite_interpolate(states[where.index - 1], states[where.index], time_system, x);
}

template <class StateAt>
Result<std::optional<Ephemeris>> Ephemeris::sample_span(std::string satellite_id,
                                                        std::optional<std::int32_t> norad_id,
                                                        const Epoch& start, const Epoch& end,
                                                        double step_days, StateAt&& state_at) {
  Result<std::optional<sampling::Grid>> counted =
      sample_grid(start.days_since_1950, end.days_since_1950, step_days);
  if (!counted) return std::move(counted).error();
  const std::optional<sampling::Grid>& grid = counted.value();
  std::optional<CartesianState> first = state_at(start);
  if (!first) return std::optional<Ephemeris>{};
  Ephemeris table = create(std::move(satellite_id), norad_id, *first).value_or_throw();
  if (!grid) return std::optional<Ephemeris>{std::move(table)};
  table.reserve_samples(grid->count);
  // The grid start + k s through the first point at or after end, a point within the epoch
  // tolerance of end taken at end itself, so the table covers its span.
  for (std::size_t k = 1; k < grid->count; ++k) {
    std::optional<CartesianState> state = state_at(Epoch{grid->day(k), start.time_system});
    if (!state) return std::optional<Ephemeris>{};
    table.add_state(*state).value_or_throw();
  }
  return std::optional<Ephemeris>{std::move(table)};
}

}  // namespace selvarin
