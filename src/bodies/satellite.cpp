/*
 * Implements the satellite, keeping keplerian_state, force_properties and the inertial
 * propagator's TLE in step. The setters store the new value, rebuild the propagator from a freshly
 * built TLE, and restore the old value when the TLE is refused. get_ephemeris_with_failure
 * validates the step, reuses ephemeris_cache when it covers the span finely enough, and otherwise
 * samples the propagator, replaces the cache and re-registers the element set.
 * interpolate_state_at_epoch reads that cache before propagating. clone_at_epoch and
 * new_with_delta_x start from a copy of *this and replace its propagator and elements.
 */
#include "bodies/satellite.hpp"

#include <cmath>

#include <fmt/format.h>

#include "saal/src/astro.hpp"
#include "support/uuid.hpp"

namespace selvarin {
namespace {

// The coarsest sampling a cached ephemeris may have to serve a request at `step` days.
constexpr double kCacheStepToleranceDays = 1e-10;

// This message is used by the operations that cannot run without an inertial propagator.
constexpr const char* kNoPropagator = "Inertial propagator is not set";

}  // namespace

// The result is the smaller of the requested step and a quarter of the span. For example, step
// 0.01 day over a 1-day span gives 0.01. Over a 0.02-day span the quarter is 0.005, so 0.005 is
// returned.
double effective_step_days(const Epoch& start, const Epoch& end, TimeSpan step) {
  const double span = (end - start).in_days();
  // A quarter of the span, computed through minutes.
  const double quarter = ((span * 1440.0) * 0.25) * TimeSpan::kDaysPerMinute;
  // A NaN step or span raises the fault rather than returning an error.
  if (std::isnan(step.days) || std::isnan(quarter)) {
    raise_fault("The ephemeris step or span is not a number");
  }
  return step.days < quarter ? step.days : quarter;
}

Result<double> ephemeris_step(const Epoch& start, const Epoch& end, TimeSpan step) {
  // check_scan_step sees the raw step and day counts before the quarter-span rule. An accepted
  // step can therefore still shrink in effective_step_days.
  if (auto refused = check_scan_step(step.days, start.days_since_1950, end.days_since_1950);
      !refused) {
    return std::move(refused).error();
  }
  return effective_step_days(start, end, step);
}

Satellite Satellite::create() {
  Satellite satellite;
  satellite.id = uuid::v4();
  return satellite;
}

Satellite Satellite::from_tle(TLE tle) {
  Satellite satellite;
  // The id comes from the TLE rather than a new UUID. All fields are copied before the TLE is
  // moved into the propagator, so this order must stay.
  satellite.id = tle.satellite_id();
  satellite.name = tle.name();
  satellite.norad_id = tle.norad_id();
  satellite.keplerian_state = tle.keplerian_state();
  satellite.force_properties = tle.force_properties();
  satellite.inertial_propagator.emplace(std::move(tle));
  return satellite;
}

Result<TLE> Satellite::build_tle() const {
  // A satellite without a Keplerian state raises the fault; it does not return an error.
  if (!keplerian_state) raise_fault("The satellite " + id + " has no Keplerian state");
  return TLE::create(id, norad_id, name, Classification::Unclassified, std::string(),
                     *keplerian_state, force_properties);
}

// value_or_throw turns a refused TLE into an exception.
TLE Satellite::to_tle() const { return build_tle().value_or_throw(); }

std::optional<double> Satellite::periapsis() const {
  if (!keplerian_state) return std::nullopt;
  return keplerian_state->elements.periapsis();
}

std::optional<double> Satellite::apoapsis() const {
  if (!keplerian_state) return std::nullopt;
  return keplerian_state->elements.apoapsis();
}

std::optional<CartesianState> Satellite::get_propagated_state(const Epoch& epoch) const {
  if (!inertial_propagator) return std::nullopt;
  Result<CartesianState> state = inertial_propagator->get_cartesian_state_at_epoch(epoch);
  if (!state) return std::nullopt;  // already logged by the propagation
  return state.value();
}

std::optional<CartesianState> Satellite::interpolate_state_at_epoch(const Epoch& epoch) const {
  // The cache is used only when it covers the epoch. Otherwise the state is propagated, which
  // gives nullopt when there is no propagator.
  if (ephemeris_cache && ephemeris_cache->covers_epoch(epoch)) {
    return ephemeris_cache->get_state_at_epoch(epoch);
  }
  return get_propagated_state(epoch);
}

bool Satellite::cache_serves(const Epoch& start, const Epoch& end, double step_days) const {
  // The cache serves only a request it samples finely enough for: cubic interpolation between
  // coarser samples of a low orbit is off by kilometres.
  if (!ephemeris_cache || !ephemeris_cache->covers_range(start, end)) return false;
  const std::optional<double> coarsest = ephemeris_cache->get_coarsest_step();
  // A cache reporting no coarsest step counts as fine enough. With step 0.01 day, a cache whose
  // coarsest step is 0.01 + 1e-11 day still serves.
  return !coarsest || *coarsest <= step_days + kCacheStepToleranceDays;
}

Result<std::optional<Ephemeris>> Satellite::get_ephemeris(const Epoch& start, const Epoch& end,
                                                          TimeSpan step) {
  Result<EphemerisOutcome> outcome = get_ephemeris_with_failure(start, end, step);
  if (!outcome) return std::move(outcome).error();
  return std::move(outcome.value().ephemeris);
}

Result<EphemerisOutcome> Satellite::get_ephemeris_with_failure(const Epoch& start,
                                                               const Epoch& end, TimeSpan step) {
  Result<double> table_step = ephemeris_step(start, end, step);
  if (!table_step) return std::move(table_step).error();
  const double step_days = table_step.value();
  // A serving cache is returned as a copy, with no failure text.
  if (cache_serves(start, end, step_days)) return EphemerisOutcome{ephemeris_cache, {}};
  // Without a propagator the outcome holds neither a table nor a failure.
  if (!inertial_propagator) return EphemerisOutcome{};
  if (!inertial_propagator->tle()) raise_fault(kOsculatingNotImplemented);

  std::optional<std::string> failure;
  Result<std::optional<Ephemeris>> built = Ephemeris::sample_span(
      id, norad_id, start, end, step_days,
      [this, &failure](const Epoch& epoch) -> std::optional<CartesianState> {
        Result<CartesianState> state = inertial_propagator->get_cartesian_state_at_epoch(epoch);
        if (!state) {
          failure = fmt::format("propagation to {} failed: {}", epoch.to_iso(),
                                state.error().message);
          return std::nullopt;
        }
        return state.value();
      });
  if (!built) return std::move(built).error();
  // When no table is built, only the failure text is returned, and the cache is left as it was.
  if (!built.value()) return EphemerisOutcome{std::nullopt, std::move(failure)};
  // The cache is replaced before the reload. If the reload is refused, the cache keeps the new
  // table while the outcome has no ephemeris.
  ephemeris_cache = *built.value();
  if (Result<void> reloaded = inertial_propagator->reload(); !reloaded) {
    return EphemerisOutcome{std::nullopt, "the element set could not be registered again: " +
                                              reloaded.error().message};
  }
  return EphemerisOutcome{std::move(built).value(), {}};
}

Result<std::size_t> Satellite::count_new_ephemeris_samples(const Epoch& start, const Epoch& end,
                                                           TimeSpan step) const {
  Result<double> table_step = ephemeris_step(start, end, step);
  if (!table_step) return std::move(table_step).error();
  // This only counts samples and never builds them. It gives zero when the cache would serve or
  // nothing could be propagated.
  if (cache_serves(start, end, table_step.value()) || !inertial_propagator) return std::size_t{0};
  return Ephemeris::count_samples(start, end, table_step.value());
}

Result<void> Satellite::rebuild_tle() {
  Result<TLE> tle = build_tle();
  if (!tle) return std::move(tle).error();
  // The whole propagator is replaced, so any epoch it had been stepped to is lost.
  inertial_propagator = InertialPropagator(std::move(tle).value());
  return {};
}

Result<void> Satellite::set_keplerian_state(KeplerianState state) {
  // Osculating elements are refused before anything changes.
  if (state.keplerian_type == KeplerianType::Osculating) {
    return Error::value("Cannot set osculating elements directly; use TLE instead");
  }
  std::optional<KeplerianState> previous = std::move(keplerian_state);
  keplerian_state = std::move(state);
  // A refused element set leaves the satellite as it was.
  if (Result<void> rebuilt = rebuild_tle(); !rebuilt) {
    keplerian_state = std::move(previous);
    return rebuilt;
  }
  return {};
}

Result<void> Satellite::set_force_properties(ForceProperties properties) {
  const ForceProperties previous = force_properties;
  force_properties = properties;
  // Without a Keplerian state, or with osculating elements, the properties are stored without
  // rebuilding the TLE.
  if (!keplerian_state || keplerian_state->keplerian_type == KeplerianType::Osculating) return {};
  // Force properties whose element set is refused leave the satellite as it was.
  if (Result<void> rebuilt = rebuild_tle(); !rebuilt) {
    force_properties = previous;
    return rebuilt;
  }
  return {};
}

Result<void> Satellite::step_to_epoch(const Epoch& epoch) {
  if (!inertial_propagator) return Error::value(kNoPropagator);
  if (auto stepped = inertial_propagator->step_to_epoch(epoch); !stepped) {
    return Error::value(std::move(stepped).error().message);
  }
  // After stepping, keplerian_state is taken from the propagator's TLE, so the two agree.
  keplerian_state = inertial_propagator->tle()->keplerian_state();
  return {};
}

std::optional<GeodeticPosition> Satellite::get_geodetic_position() const {
  if (!keplerian_state) return std::nullopt;
  const CartesianState teme = keplerian_state->to_cartesian().to_frame(ReferenceFrame::TEME);
  const CartesianVector& p = teme.position;
  // The conversion uses the Keplerian state's own epoch, not the propagator's.
  const saal::astro::Geodetic lla =
      saal::astro::time_teme_to_lla({p.x, p.y, p.z}, keplerian_state->epoch.days_since_1950);
  return GeodeticPosition{lla[0], lla[1], lla[2]};
}

Result<Satellite> Satellite::clone_at_epoch(const Epoch& epoch) const {
  Satellite copy = *this;
  if (!inertial_propagator) return Error::runtime(kNoPropagator);
  Result<InertialPropagator> moved = inertial_propagator->clone_at_epoch(epoch);
  if (!moved) return std::move(moved).error();
  copy.inertial_propagator = std::move(moved).value();
  // The clone at least has a TLE, so this one has too.
  const TLE& own = *inertial_propagator->tle();
  // The mean elements come from this satellite's TLE, evaluated at the new epoch. A failure here
  // is a fault.
  Result<KeplerianElements> mean = own.get_mean_elements_at_epoch(epoch);
  if (!mean) raise_fault(mean.error().message);
  // The new state is tagged TEME and keeps the element type of the original TLE.
  copy.keplerian_state = KeplerianState{epoch, mean.value(), ReferenceFrame::TEME,
                                        own.keplerian_state().keplerian_type};
  return copy;
}

Result<Satellite> Satellite::new_with_delta_x(const std::vector<double>& delta_x,
                                              bool estimate_drag, bool estimate_srp) const {
  Satellite copy = *this;
  if (!inertial_propagator) return Error::runtime(kNoPropagator);
  if (!inertial_propagator->tle()) return Error::runtime(kOsculatingNotImplemented);
  Result<TLE> corrected =
      inertial_propagator->tle()->new_with_delta_x(delta_x, estimate_drag, estimate_srp);
  if (!corrected) return std::move(corrected).error();
  // The Keplerian state, force properties and propagator all come from the same corrected TLE, so
  // they stay consistent.
  copy.keplerian_state = corrected.value().keplerian_state();
  copy.force_properties = corrected.value().force_properties();
  copy.inertial_propagator = InertialPropagator(std::move(corrected).value());
  return copy;
}

Result<std::vector<PerturbedSatellite>> Satellite::build_perturbed_satellites(
    bool estimate_drag, bool estimate_srp) const {
  if (!inertial_propagator) return Error::runtime(kNoPropagator);
  if (!inertial_propagator->tle()) return Error::runtime(kOsculatingNotImplemented);
  // The work is delegated to the TLE; the two checks above turn a missing propagator or TLE into
  // runtime errors.
  return inertial_propagator->tle()->build_perturbed_satellites(estimate_drag, estimate_srp);
}

}  // namespace selvarin
