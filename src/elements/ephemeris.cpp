/*
 * Keeps a satellite's Cartesian samples in TEME, ordered by day count, in a shared handle that
 * holds two poison locks: one for the samples and one for a descriptor of whether they lie on a
 * uniform time grid. Each insertion converts the state, inserts it or replaces a sample at the
 * same epoch, and then updates the grid descriptor while still holding the samples lock. Coverage,
 * range and interpolation queries read both under read locks. The free helpers check day counts,
 * steps and thresholds, and use straight-line relative motion to estimate and Newton-refine the
 * epoch of a separation extremum between two sample tables.
 */
#include "elements/ephemeris.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "support/text.hpp"

namespace selvarin {
namespace {

using StatesLock = PoisonLock<std::vector<CartesianState>>;
using GridLock = PoisonLock<UniformGrid>;

// Newton refinement of a separation extremum: at most this many steps, stopping below a step
// of kNewtonSmallestStepSeconds.
constexpr int kNewtonSteps = 10;
constexpr double kNewtonSmallestStepSeconds = 1e-6;

// add_state and get_number_of_states raise these messages; the other readers answer false or
// nullopt on a poisoned lock instead.
constexpr char kSamplesPoisoned[] = "Ephemeris states lock poisoned";
constexpr char kGridPoisoned[] = "Ephemeris grid lock poisoned";

// The gap between two samples in seconds, later minus earlier (the Epoch difference converts
// the earlier epoch to the later one's time system and raises the fault exception when that
// is not possible).
double gap_seconds(const CartesianState& earlier, const CartesianState& later) {
  return (later.epoch - earlier.epoch).in_seconds();
}

// Keeps the grid descriptor after the sample at index c was inserted or replaced.
void maintain_grid(UniformGrid& grid, const std::vector<CartesianState>& states, std::size_t c) {
  // Once the grid is marked non-uniform it stays so; no later insertion restores it.
  if (!grid.uniform) return;
  const std::size_t n = states.size();
  // The start follows the first sample, because an insertion may land at the front.
  grid.start = states.front().epoch;
  // A single sample has no step.
  if (n == 1) {
    grid.step.reset();
    return;
  }
  double step = 0.0;
  // The step is fixed by the first positive gap and then kept. Example: samples at 0 s and 60 s
  // give a step of 60; a later sample at 30 s lands at c = 1, its gap of 30 differs from 60 by
  // more than the tolerance, and the grid becomes non-uniform.
  if (grid.step) {
    step = *grid.step;
  } else {
    step = gap_seconds(states[0], states[1]);
    if (step > 0.0) grid.step = step;
  }
  // This test is also true for a NaN step, not only for zero or negative ones.
  if (!(step > 0.0)) {
    grid.uniform = false;
    return;
  }
  // Only the two gaps next to index c can have changed, so only those are compared with the step.
  if (c > 0 && std::fabs(gap_seconds(states[c - 1], states[c]) - step) > kGridToleranceSeconds) {
    grid.uniform = false;
  }
  // Computed whatever the previous test found: the difference may raise its fault.
  if (c + 1 < n &&
      std::fabs(gap_seconds(states[c], states[c + 1]) - step) > kGridToleranceSeconds) {
    grid.uniform = false;
  }
}

}  // namespace

// --- Construction and insertion ---------------------------------------------------------------

Result<Ephemeris> Ephemeris::create(std::string satellite_id,
                                    std::optional<std::int32_t> norad_id,
                                    const CartesianState& state) {
  // The first sample is stored in TEME like every later one, and a missing catalogue number is
  // stored as kUnknownNoradId.
  return Ephemeris(std::make_shared<EphemerisHandle>(std::move(satellite_id),
                                                     norad_id.value_or(kUnknownNoradId),
                                                     state.to_frame(ReferenceFrame::TEME)));
}

Result<std::optional<sampling::Grid>> Ephemeris::sample_grid(double first_day, double last_day,
                                                              double step_days) {
  if (Result<void> finite = check_day_counts(first_day, last_day); !finite) {
    return std::move(finite).error();
  }
  // Only a span that reaches beyond its start needs (and looks at) the step.
  if (!(last_day > first_day) || last_day - first_day < kEpochToleranceDays) {
    return std::optional<sampling::Grid>{};
  }
  if (Result<void> checked = check_scan_step(step_days, first_day, last_day); !checked) {
    return std::move(checked).error();
  }
  // Counted before anything is sampled: a table too large to hold is refused at once.
  Result<sampling::Grid> grid =
      sampling::span_grid("Ephemeris", first_day, last_day, step_days, kEpochToleranceDays,
                          sampling::GridEnd::Cover, sizeof(CartesianState));
  if (!grid) return std::move(grid).error();
  return std::optional<sampling::Grid>{grid.value()};
}

Result<std::size_t> Ephemeris::count_samples(const Epoch& start, const Epoch& end,
                                             double step_days) {
  Result<std::optional<sampling::Grid>> grid =
      sample_grid(start.days_since_1950, end.days_since_1950, step_days);
  if (!grid) return std::move(grid).error();
  return grid.value() ? grid.value()->count : std::size_t{1};
}

void Ephemeris::reserve_samples(std::size_t count) {
  StatesLock::Writer states(handle_->states);
  states->reserve(count);
}

Result<void> Ephemeris::add_state(const CartesianState& state) {
  StatesLock::Writer states(handle_->states);
  if (states.poisoned()) raise_fault(kSamplesPoisoned);
  // Converting before the search keeps every stored sample in TEME, so interpolation never mixes
  // frames.
  const CartesianState teme = state.to_frame(ReferenceFrame::TEME);
  std::vector<CartesianState>& samples = *states;
  const detail::SearchResult where = detail::search_samples(samples, teme.epoch.days_since_1950);
  // A sample at an epoch already held replaces that sample, so day counts are not duplicated;
  // otherwise it goes in at the index the search returned.
  if (where.found) {
    samples[where.index] = teme;
  } else {
    samples.insert(samples.begin() + static_cast<std::ptrdiff_t>(where.index), teme);
  }
  // The grid lock is taken while the samples lock is held; a fault below poisons both.
  GridLock::Writer grid(handle_->grid);
  if (grid.poisoned()) raise_fault(kGridPoisoned);
  maintain_grid(*grid, samples, where.index);
  return {};
}

// --- Coverage ----------------------------------------------------------------------------------

namespace {

// Both ends are inclusive within kEpochToleranceDays, so an epoch just outside the first or last
// sample by less than that still counts as covered.
bool at_or_after_first(double x, double first) {
  return x >= first || std::fabs(x - first) < kEpochToleranceDays;
}
bool before_or_at_last(double x, double last) {
  return x < last || std::fabs(x - last) < kEpochToleranceDays;
}

}  // namespace

// A single epoch is a range whose start and end coincide.
bool Ephemeris::covers_epoch(const Epoch& epoch) const {
  return covers_range(epoch, epoch);
}

bool Ephemeris::covers_range(const Epoch& start, const Epoch& end) const {
  StatesLock::Reader states(handle_->states);
  // An empty or poisoned table covers nothing; no fault is raised.
  if (states.poisoned() || states->empty()) return false;
  return at_or_after_first(start.days_since_1950, states->front().epoch.days_since_1950) &&
         before_or_at_last(end.days_since_1950, states->back().epoch.days_since_1950);
}

std::optional<std::pair<Epoch, Epoch>> Ephemeris::get_epoch_range() const {
  StatesLock::Reader states(handle_->states);
  if (states.poisoned() || states->empty()) return std::nullopt;
  return std::pair<Epoch, Epoch>{states->front().epoch, states->back().epoch};
}

Result<std::size_t> Ephemeris::get_number_of_states() const {
  StatesLock::Reader states(handle_->states);
  if (states.poisoned()) raise_fault(kSamplesPoisoned);
  return states->size();
}

std::optional<double> Ephemeris::get_coarsest_step() const {
  StatesLock::Reader states(handle_->states);
  GridLock::Reader grid(handle_->grid);
  if (states.poisoned() || grid.poisoned() || states->size() < 2) return std::nullopt;
  // A uniform grid answers from its stored step in seconds, converted to days, without a scan.
  if (grid->uniform && grid->step) return *grid->step / TimeSpan::kSecondsPerDay;
  // Otherwise the largest gap between neighbouring raw day counts is taken; samples at days 0, 1
  // and 3 give 2.0.
  double largest = 0.0;
  for (std::size_t i = 1; i < states->size(); ++i) {
    largest = std::fmax(largest, (*states)[i].epoch.days_since_1950 -
                                     (*states)[i - 1].epoch.days_since_1950);
  }
  return largest;
}

// --- Look-up -----------------------------------------------------------------------------------

std::optional<CartesianState> Ephemeris::get_state_at_epoch(const Epoch& epoch) const {
  StatesLock::Reader states(handle_->states);
  GridLock::Reader grid(handle_->grid);
  if (states.poisoned() || grid.poisoned()) return std::nullopt;
  // Interpolation runs while both read locks are held, so no insertion can change the samples or
  // the grid during it.
  return interpolate_state_with_grid(*states, epoch.time_system, *grid, epoch.days_since_1950);
}

// --- Search helpers ----------------------------------------------------------------------------

Result<void> check_day_counts(double first_day, double last_day) {
  if (!std::isfinite(first_day) || !std::isfinite(last_day)) {
    return Error::value(fmt::format("Epoch day counts must be finite, got {} and {}",
                                    text::shortest(first_day), text::shortest(last_day)));
  }
  return {};
}

Result<void> check_scan_step(double step_days, double first_day, double last_day) {
  if (Result<void> finite = check_day_counts(first_day, last_day); !finite) return finite;
  // The negated test also rejects NaN, which fails every comparison.
  if (!(step_days > 0.0) || !std::isfinite(step_days)) {
    return Error::value(fmt::format("Step must be a positive number of days, got {}",
                                    text::shortest(step_days)));
  }
  // This refuses a step that is too small to change a day count: adding 1e-17 to 25000.0 leaves
  // 25000.0, so a scan would never advance.
  if (first_day + step_days == first_day || last_day + step_days == last_day) {
    return Error::value(fmt::format("Step of {} days is too small to advance the day count {}",
                                    text::shortest(step_days),
                                    text::shortest(first_day + step_days == first_day
                                                       ? first_day
                                                       : last_day)));
  }
  return {};
}

Result<void> check_threshold(std::string_view name, double value) {
  // Only NaN is refused; infinite thresholds are accepted.
  if (std::isnan(value)) {
    return Error::value(fmt::format("{} must be a number, got {}", name, text::shortest(value)));
  }
  return {};
}

// Returns the time t that minimises |dr + dv t| under straight-line relative motion, which is
// -dr·dv / |dv|^2. Example: dr = (10, 0, 0) km and dv = (-1, 0, 0) km/s give 10 s. A relative
// speed below the still limit gives 0.
double straight_line_offset_seconds(const CartesianVector& dr, const CartesianVector& dv) {
  const double dvv = dv.dot(dv);
  if (std::fabs(dvv) < kStillSpeedSquared) return 0.0;
  return -dr.dot(dv) / dvv;
}

std::optional<Epoch> estimate_close_approach_epoch(const CartesianState& a,
                                                   const CartesianState& b) {
  // Only two states at exactly the same day count and time system are compared; anything else
  // gives no estimate.
  if (!(a.epoch.days_since_1950 == b.epoch.days_since_1950) ||
      a.epoch.time_system != b.epoch.time_system) {
    return std::nullopt;
  }
  const double offset =
      straight_line_offset_seconds(a.position - b.position, a.velocity - b.velocity);
  return Epoch{a.epoch.days_since_1950 + offset / TimeSpan::kSecondsPerDay, a.epoch.time_system};
}

std::optional<SeparationExtremum> refine_extremum_distance(
    std::span<const CartesianState> first_states, const UniformGrid& first_grid,
    std::span<const CartesianState> second_states, const UniformGrid& second_grid, double est,
    TimeSystem time_system) {
  // Each Newton step interpolates both tables at est and moves est by the straight-line offset,
  // converted to days. The loop stops after kNewtonSteps steps or once a step is below a
  // microsecond, and gives nullopt once est leaves either table.
  for (int i = 0; i < kNewtonSteps; ++i) {
    const auto a = interpolate_state_with_grid(first_states, time_system, first_grid, est);
    const auto b = interpolate_state_with_grid(second_states, time_system, second_grid, est);
    if (!a || !b) return std::nullopt;
    const double dt = straight_line_offset_seconds(a->position - b->position,
                                                   a->velocity - b->velocity);
    est += dt * TimeSpan::kDaysPerSecond;
    if (std::fabs(dt) < kNewtonSmallestStepSeconds) break;
  }
  // The separation is measured again at the final est, because the loop has already moved it.
  const auto a = interpolate_state_with_grid(first_states, time_system, first_grid, est);
  const auto b = interpolate_state_with_grid(second_states, time_system, second_grid, est);
  if (!a || !b) return std::nullopt;
  return SeparationExtremum{est, a->position.distance(b->position)};
}

}  // namespace selvarin
