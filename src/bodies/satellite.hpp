// A satellite: an identity with an optional Keplerian state, force properties, an optional
// propagator holding its TLE and a cache of the last ephemeris it built. Copies share the
// propagator's engine key and the cached ephemeris.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "elements/ephemeris.hpp"
#include "elements/geodetic_position.hpp"
#include "elements/keplerian_state.hpp"
#include "elements/tle.hpp"
#include "estimation/observation_residual.hpp"
#include "propagation/force_properties.hpp"
#include "propagation/inertial_propagator.hpp"
#include "support/result.hpp"
#include "time/epoch.hpp"
#include "time/time_span.hpp"

namespace selvarin {

struct Observation;
struct ObservationAssociation;
struct ObservationCollection;

// What Satellite::get_ephemeris_with_failure gives.
struct EphemerisOutcome {
  std::optional<Ephemeris> ephemeris;
  // Set when the ephemeris is absent because the propagation failed: why.
  std::optional<std::string> failure;
};

class Satellite {
 public:
  std::string id;
  std::optional<std::string> name;
  std::int32_t norad_id = 99999;
  std::optional<KeplerianState> keplerian_state;
  ForceProperties force_properties = ForceProperties::defaults();
  std::optional<InertialPropagator> inertial_propagator;
  std::optional<Ephemeris> ephemeris_cache;

  // A new satellite: a random id, catalogue number 99999, default force properties, nothing
  // else.
  static Satellite create();

  // A satellite propagated through `tle`: its id, number, name, elements and force properties.
  static Satellite from_tle(TLE tle);

  // A new, registered TLE of the satellite's elements (Unclassified, no designator). Raises the
  // fault exception without a Keplerian state; an element set the engine refuses (a field that
  // does not fit the two-line layout, a catalogue number out of range) is thrown as its value
  // error.
  TLE to_tle() const;

  // Periapsis and apoapsis radii (km) of the Keplerian state.
  std::optional<double> periapsis() const;
  std::optional<double> apoapsis() const;

  // The SGP4 TEME state at `epoch`; absent without a propagator or when SGP4 fails. Raises the
  // fault exception for a propagator without a TLE.
  std::optional<CartesianState> get_propagated_state(const Epoch& epoch) const;

  // Asks the processor to bring in what get_propagated_state reads of this object first (the
  // propagator's flags and the element set's key), so that a loop over many satellites can
  // overlap their cache misses. Changes nothing.
  void prefetch_propagation() const noexcept {
    const char* propagator = reinterpret_cast<const char*>(&inertial_propagator);
    __builtin_prefetch(propagator);
    __builtin_prefetch(propagator + sizeof inertial_propagator - 1);
  }

  // The cached ephemeris's state when it covers `epoch`, otherwise the propagated state.
  std::optional<CartesianState> interpolate_state_at_epoch(const Epoch& epoch) const;

  // The ephemeris over [start, end]: the cached one when it covers the span and samples no more
  // coarsely than the effective step (the smaller of `step` and a quarter of the span),
  // otherwise a new one sampled at that step up to the first sample at or after `end`, which
  // replaces the cache. Absent without a propagator or when SGP4 fails. A step that is not
  // positive, NaN or too small to advance the day counts is a value error.
  Result<std::optional<Ephemeris>> get_ephemeris(const Epoch& start, const Epoch& end,
                                                 TimeSpan step);

  // get_ephemeris, with the reason when the ephemeris is absent although the satellite has a
  // propagator: "propagation to {epoch} failed: {error}" for the propagation that failed, or
  // the error of the re-registration after the build.
  Result<EphemerisOutcome> get_ephemeris_with_failure(const Epoch& start, const Epoch& end,
                                                      TimeSpan step);

  // The number of samples a call of get_ephemeris with these arguments adds: 0 when the cache
  // serves it or there is no propagator, otherwise the new table's sample count
  // (Ephemeris::count_samples). The same refusals as get_ephemeris, before anything is
  // propagated; a propagation that fails part way makes fewer.
  Result<std::size_t> count_new_ephemeris_samples(const Epoch& start, const Epoch& end,
                                                  TimeSpan step) const;

  // Stores a mean Keplerian state and rebuilds the TLE from it; osculating states are refused.
  // When the rebuilt element set is refused (a value error), the satellite is left as it was.
  Result<void> set_keplerian_state(KeplerianState state);

  // Stores the force properties and rebuilds the TLE when there is a mean Keplerian state. When
  // the rebuilt element set is refused (a value error), the satellite is left as it was.
  Result<void> set_force_properties(ForceProperties properties);

  // Re-epochs the TLE and takes its elements as the Keplerian state.
  Result<void> step_to_epoch(const Epoch& epoch);

  // The geodetic position of the stored elements at their own epoch (no propagation).
  std::optional<GeodeticPosition> get_geodetic_position() const;

  // The residual of each observation against interpolate_state_at_epoch at its epoch, in
  // observation order; observations without a state are skipped. Error (kind Value) "No valid
  // residuals computed" when none gives a residual.
  Result<std::vector<ObservationResidual>> get_residuals(
      const std::vector<Observation>& observations) const;

  // The root mean square of the residual ranges (km) of get_residuals: the square root of the
  // sum of the squares (added in observation order) over their count. The same error when no
  // observation gives a residual.
  Result<double> get_rms(const std::vector<Observation>& observations) const;

  // The association of the satellite with each collection (ObservationCollection::
  // get_association), the present ones in collection order; possibly none. Raises the fault
  // exception for a propagator without a TLE.
  std::vector<ObservationAssociation> get_associations(
      const std::vector<ObservationCollection>& collections) const;

  // ---- copies for the orbit fit. None changes this satellite; each copy shares its cached
  // ephemeris and holds a newly registered TLE under a key of its own.

  // A copy whose propagator holds a TLE re-made at `epoch` from the SGP4 mean elements there,
  // and whose Keplerian state is those mean elements (this satellite's own TLE at the epoch's
  // day count) with `epoch` as passed, frame TEME and this TLE's type. Error "Inertial
  // propagator is not set" without a propagator; the propagator's error is returned. A failure
  // of the mean elements after the clone raises the fault exception.
  Result<Satellite> clone_at_epoch(const Epoch& epoch) const;

  // A copy propagated through TLE::new_with_delta_x of this satellite's TLE, taking its
  // Keplerian state and force properties. Errors "Inertial propagator is not set" and
  // "Propagation of osculating elements has not been implemented" (a propagator without a
  // TLE); the TLE's error is returned.
  Result<Satellite> new_with_delta_x(const std::vector<double>& delta_x, bool estimate_drag,
                                     bool estimate_srp) const;

  // TLE::build_perturbed_satellites of this satellite's TLE, with the same two errors.
  Result<std::vector<PerturbedSatellite>> build_perturbed_satellites(bool estimate_drag,
                                                                     bool estimate_srp) const;

 private:
  // The TLE of the satellite's identity, Keplerian state and force properties (Unclassified,
  // no designator): the one builder behind to_tle and the setters' rebuild. Raises the fault
  // exception without a Keplerian state; a refused element set is a value error.
  Result<TLE> build_tle() const;

  // Replaces the propagator by one holding build_tle(); on error nothing changes.
  Result<void> rebuild_tle();

  // Whether the cached ephemeris serves a request over [start, end] at the effective step
  // `step_days`: it covers the span and samples no more coarsely than the step.
  bool cache_serves(const Epoch& start, const Epoch& end, double step_days) const;
};

// The effective step of an ephemeris over [start, end]: the smaller of `step` and a quarter of
// the span (computed through minutes). Raises the fault exception when `start` cannot be
// converted into `end`'s time system or either value is not a number.
double effective_step_days(const Epoch& start, const Epoch& end, TimeSpan step);

// The step at which an ephemeris over [start, end] is sampled (effective_step_days), after the
// step asked for is refused as check_scan_step refuses it (before the quarter-span rule can
// hide it): not positive, NaN or too small to advance the day counts is a value error.
Result<double> ephemeris_step(const Epoch& start, const Epoch& end, TimeSpan step);

}  // namespace selvarin
