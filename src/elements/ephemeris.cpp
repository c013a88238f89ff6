#include "elements/ephemeris.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "support/text.hpp"

namespace selvarin {
namespace {

using StatesLock = detail::PoisonLock<std::vector<CartesianState>>;
using GridLock = detail::PoisonLock<UniformGrid>;

// Below this the interval of two samples is degenerate (days): the double epsilon.
constexpr double kDegenerateIntervalDays = std::numeric_limits<double>::epsilon();

// Below this squared relative speed (km^2/s^2) two states count as moving together.
constexpr double kStillSpeedSquared = 1e-12;

// Newton refinement of a separation extremum: at most this many steps, stopping below a step
// of kNewtonSmallestStepSeconds.
constexpr int kNewtonSteps = 10;
constexpr double kNewtonSmallestStepSeconds = 1e-6;

constexpr char kSamplesPoisoned[] = "Ephemeris states lock poisoned";
constexpr char kGridPoisoned[] = "Ephemeris grid lock poisoned";

// The outcome of a binary search: the index of a sample within kEpochToleranceDays of the
// target, or the index at which the target would be inserted.
struct SearchResult {
  bool found;
  std::size_t index;
};

// Binary search of day count x over the ascending samples.
SearchResult search_samples(std::span<const CartesianState> states, double x) {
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
std::int64_t saturating_int64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// The gap between two samples in seconds, later minus earlier (the Epoch difference converts
// the earlier epoch to the later one's time system and raises the fault exception when that
// is not possible).
double gap_seconds(const CartesianState& earlier, const CartesianState& later) {
  return (later.epoch - earlier.epoch).in_seconds();
}

// Keeps the grid descriptor after the sample at index c was inserted or replaced.
void maintain_grid(UniformGrid& grid, const std::vector<CartesianState>& states, std::size_t c) {
  if (!grid.uniform) return;
  const std::size_t n = states.size();
  grid.start = states.front().epoch;
  if (n == 1) {
    grid.step.reset();
    return;
  }
  double step = 0.0;
  if (grid.step) {
    step = *grid.step;
  } else {
    step = gap_seconds(states[0], states[1]);
    if (step > 0.0) grid.step = step;
  }
  if (!(step > 0.0)) {
    grid.uniform = false;
    return;
  }
  if (c > 0 && std::fabs(gap_seconds(states[c - 1], states[c]) - step) > kGridToleranceSeconds) {
    grid.uniform = false;
  }
  // Computed whatever the previous test found: the difference may raise its fault.
  if (c + 1 < n &&
      std::fabs(gap_seconds(states[c], states[c + 1]) - step) > kGridToleranceSeconds) {
    grid.uniform = false;
  }
}

double dot3(const CartesianVector& a, const CartesianVector& b) { return a.dot(b); }

}  // namespace

// --- Construction and insertion ---------------------------------------------------------------

Result<Ephemeris> Ephemeris::create(std::string satellite_id,
                                    std::optional<std::int32_t> norad_id,
                                    const CartesianState& state) {
  return Ephemeris(std::make_shared<EphemerisHandle>(std::move(satellite_id),
                                                     norad_id.value_or(kUnknownNoradId),
                                                     state.to_frame(ReferenceFrame::TEME)));
}

Result<void> Ephemeris::add_state(const CartesianState& state) {
  StatesLock::Writer states(handle_->states);
  if (states.poisoned()) raise_fault(kSamplesPoisoned);
  const CartesianState teme = state.to_frame(ReferenceFrame::TEME);
  std::vector<CartesianState>& samples = *states;
  const SearchResult where = search_samples(samples, teme.epoch.days_since_1950);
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

bool at_or_after_first(double x, double first) {
  return x >= first || std::fabs(x - first) < kEpochToleranceDays;
}
bool before_or_at_last(double x, double last) {
  return x < last || std::fabs(x - last) < kEpochToleranceDays;
}

}  // namespace

bool Ephemeris::covers_epoch(const Epoch& epoch) const {
  return covers_range(epoch, epoch);
}

bool Ephemeris::covers_range(const Epoch& start, const Epoch& end) const {
  StatesLock::Reader states(handle_->states);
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
  if (grid->uniform && grid->step) return *grid->step / kSecondsPerDay;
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
  return interpolate_state_with_grid(*states, epoch.time_system, *grid, epoch.days_since_1950);
}

std::optional<CartesianState> interpolate_state_with_grid(std::span<const CartesianState> states,
                                                          TimeSystem time_system,
                                                          const UniformGrid& grid, double x) {
  const std::size_t n = states.size();
  if (n == 0) return std::nullopt;
  if (n == 1) return states[0];
  const double first = states.front().epoch.days_since_1950;
  const double last = states.back().epoch.days_since_1950;
  if (x < first || std::fabs(x - first) < kEpochToleranceDays) return states.front();
  if (x >= last || std::fabs(x - last) < kEpochToleranceDays || std::isnan(x)) {
    return states.back();
  }
  if (grid.uniform && grid.step && *grid.step / kSecondsPerDay > 0.0) {
    const double step_days = *grid.step / kSecondsPerDay;
    const double k = (x - grid.start.days_since_1950) / step_days;
    const double g = std::round(k);
    const std::int64_t gi = saturating_int64(g);
    if (*grid.step * std::fabs(k - g) <= kGridToleranceSeconds && gi >= 0 &&
        static_cast<std::uint64_t>(gi) < n) {
      return states[static_cast<std::size_t>(gi)];
    }
    const std::int64_t f = saturating_int64(std::floor(k));
    if (f < 0) return states.front();
    if (static_cast<std::uint64_t>(f) >= n - 1) return states.back();
    const std::size_t i = static_cast<std::size_t>(f);
    return hermite_interpolate(states[i], states[i + 1], time_system, x);
  }
  const SearchResult where = search_samples(states, x);
  if (where.found) return states[where.index];
  // Strictly inside the span, so 0 < index < n.
  return hermite_interpolate(states[where.index - 1], states[where.index], time_system, x);
}

CartesianState hermite_interpolate(const CartesianState& a, const CartesianState& b,
                                   TimeSystem time_system, double x) {
  const double ta = a.epoch.days_since_1950;
  const double dt = b.epoch.days_since_1950 - ta;
  if (std::fabs(dt) < kDegenerateIntervalDays) return a;
  const double s = (x - ta) / dt;
  const double interval = dt * kSecondsPerDay;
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

// --- Search helpers ----------------------------------------------------------------------------

Result<void> check_scan_step(double step_days, double first_day, double last_day) {
  if (!std::isfinite(first_day) || !std::isfinite(last_day)) {
    return Error::value(fmt::format("Epoch day counts must be finite, got {} and {}",
                                    text::shortest(first_day), text::shortest(last_day)));
  }
  if (!(step_days > 0.0) || !std::isfinite(step_days)) {
    return Error::value(fmt::format("Step must be a positive number of days, got {}",
                                    text::shortest(step_days)));
  }
  if (first_day + step_days == first_day || last_day + step_days == last_day) {
    return Error::value(fmt::format("Step of {} days is too small to advance the day count {}",
                                    text::shortest(step_days),
                                    text::shortest(first_day + step_days == first_day
                                                       ? first_day
                                                       : last_day)));
  }
  return {};
}

std::optional<Epoch> estimate_close_approach_epoch(const CartesianState& a,
                                                   const CartesianState& b) {
  if (!(a.epoch.days_since_1950 == b.epoch.days_since_1950) ||
      a.epoch.time_system != b.epoch.time_system) {
    return std::nullopt;
  }
  const CartesianVector dr = a.position - b.position;
  const CartesianVector dv = a.velocity - b.velocity;
  const double dvv = dot3(dv, dv);
  if (std::fabs(dvv) < kStillSpeedSquared) return a.epoch;
  return Epoch{a.epoch.days_since_1950 - dot3(dr, dv) / dvv / kSecondsPerDay,
               a.epoch.time_system};
}

std::optional<SeparationExtremum> refine_extremum_distance(
    std::span<const CartesianState> first_states, const UniformGrid& first_grid,
    std::span<const CartesianState> second_states, const UniformGrid& second_grid, double est,
    TimeSystem time_system) {
  for (int i = 0; i < kNewtonSteps; ++i) {
    const auto a = interpolate_state_with_grid(first_states, time_system, first_grid, est);
    const auto b = interpolate_state_with_grid(second_states, time_system, second_grid, est);
    if (!a || !b) return std::nullopt;
    const CartesianVector dr = a->position - b->position;
    const CartesianVector dv = a->velocity - b->velocity;
    const double dvv = dot3(dv, dv);
    const double dt = std::fabs(dvv) < kStillSpeedSquared ? 0.0 : -dot3(dr, dv) / dvv;
    est += dt * TimeSpan::kDaysPerSecond;
    if (std::fabs(dt) < kNewtonSmallestStepSeconds) break;
  }
  const auto a = interpolate_state_with_grid(first_states, time_system, first_grid, est);
  const auto b = interpolate_state_with_grid(second_states, time_system, second_grid, est);
  if (!a || !b) return std::nullopt;
  return SeparationExtremum{est, a->position.distance(b->position)};
}

}  // namespace selvarin
