// An observation: one angular measurement of a satellite by a sensor from an observer position,
// with its residual against a predicted state and its association with satellites.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bodies/sensor.hpp"
#include "elements/cartesian_state.hpp"
#include "elements/cartesian_vector.hpp"
#include "elements/geodetic_position.hpp"
#include "elements/topocentric_elements.hpp"
#include "estimation/observation_association.hpp"
#include "estimation/observation_residual.hpp"
#include "support/result.hpp"
#include "time/epoch.hpp"

namespace selvarin {

class Constellation;
class Satellite;

// A satellite key with its predicted TEME state at the observation epoch, absent when it
// could not be propagated.
using KeyedState = std::pair<std::string, std::optional<CartesianState>>;

// Copying an observation copies every field, the id included.
struct Observation {
  Sensor sensor;
  Epoch epoch;  // its raw day count is what reaches the engine
  // Measured TEME angles (degrees) with optional range and rates; residuals and associations
  // use only its observed_direction, never the angles or the measured range.
  TopocentricElements observed_teme_topocentric;
  CartesianVector observer_teme_position;  // km, TEME at epoch
  std::string id;
  std::optional<std::string> observed_satellite_id;
  // Derived once, at construction, from epoch and observer_teme_position.
  GeodeticPosition observer_geodetic_position;  // degrees, degrees, km
  double local_sidereal_angle = 0.0;             // radians

  // A new observation with a random version-4 UUID as its id and no attributed satellite:
  //  1. gst = FK5 Greenwich angle of `epoch` (radians);
  //  2. observer_geodetic_position = the engine's geodetic position of the observer at gst;
  //  3. local_sidereal_angle = gst + longitude (radians).
  // The engine gives no status for the geodetic conversion; its output is taken as it is (a
  // site at latitude 0, longitude 0, altitude 0 is an ordinary answer). Raises the fault
  // exception when the epoch has no Greenwich angle (UT1, TT).
  static Observation create(Sensor sensor, const Epoch& epoch,
                            TopocentricElements observed_teme_topocentric,
                            const CartesianVector& observer_teme_position);

  // The observations of a sensor file and a B3 observation file (formats in the README), in
  // the order the engine gives the records back, each attributed to its record's satellite
  // number and carrying a new sensor (id = the sensor number) with the file's noises:
  //  1. both files go into the engine's stores (sensors first), are read back and both stores
  //     are emptied; the steps below walk what was read back;
  //  2. a record whose sensor is not in the sensor file, or that has no observer position, is
  //     skipped with a warning;
  //  3. right ascension / declination records are rotated to TEME (equinox code 0 or less: mean
  //     of date to TEME; 1 or more: that mean equinox to TEME), keep the angular noise 0.002
  //     and get no rates;
  //  4. azimuth / elevation records become the TEME right ascension and declination (and, with
  //     both angle rates, their rates) of the line of sight from the site at the epoch; the
  //     angular noise is the root sum square of the sensor's two angular noises, 0.002 unless it
  //     has both (the same for the angular-rate noise);
  //  5. other records keep right ascension and declination 0;
  //  6. a range or range rate is kept only when the sensor has the matching noise.
  // Both engine stores are emptied on every way out: success, error, fault, also when the
  // first load fails. Every error (a file that cannot be loaded, named with its line where
  // one does not decode; a position without a geodetic form; a store that cannot be emptied)
  // is of the value kind; the observations made so far are discarded. Raises the fault
  // exception when an azimuth / elevation conversion fails or a right ascension / declination
  // record has no equinox code. Runs on the calling thread. The engine's stores are
  // process-wide: an import holds them under a process-wide lock from its first load until
  // both are empty again, a span that runs no Python code and logs nothing (warnings, debug
  // records and conversions come after it), so imports on any threads at once each give the
  // observations of their own files, and a child forked meanwhile finds no import in the
  // stores. (Engine calls made outside the import, which do not take the lock, are not held off.)
  static Result<std::vector<Observation>> from_saal_files(const std::string& sensor_file,
                                                          const std::string& observation_file);

  // The measured values. The angle setters store only the angle: observed_direction stays the
  // direction of construction, so residuals and associations do not change, while consumers
  // that read the angles themselves see the new value.
  double right_ascension() const { return observed_teme_topocentric.right_ascension(); }
  double declination() const { return observed_teme_topocentric.declination(); }
  void set_right_ascension(double value);
  void set_declination(double value);
  std::optional<double> range() const { return observed_teme_topocentric.range; }
  std::optional<double> range_rate() const { return observed_teme_topocentric.range_rate; }
  std::optional<double> right_ascension_rate() const {
    return observed_teme_topocentric.right_ascension_rate;
  }
  std::optional<double> declination_rate() const {
    return observed_teme_topocentric.declination_rate;
  }
  void set_range(std::optional<double> value) { observed_teme_topocentric.range = value; }
  void set_range_rate(std::optional<double> value) {
    observed_teme_topocentric.range_rate = value;
  }

  // The residual against a predicted TEME state:
  //  1. d = distance from the observer to the predicted position;
  //  2. the observed pseudo-position is the observer position + d * observed_direction, with
  //     the predicted velocity;
  //  3. the engine's relative state of the pseudo-state (secondary) to the predicted state
  //     (primary), option 1, at the epoch's raw day count; its first twelve values.
  // A predicted position on the observer gives d = 0: the pseudo-position is the observer.
  // Never fails; a position or direction that is not finite gives values that are not.
  ObservationResidual get_residual_from_state(const CartesianState& predicted) const;

  // The association with `satellite_id` at the predicted state, graded with kSatelliteTiers;
  // absent beyond them (or when the residual range is not a number).
  std::optional<ObservationAssociation> get_association_from_state(
      const std::string& satellite_id, const CartesianState& predicted) const;

  // The residual against the satellite's SGP4 state at the epoch (its cached ephemeris is not
  // consulted): absent without a propagator or when SGP4 fails. Raises the fault exception for
  // a propagator without a TLE.
  std::optional<ObservationResidual> get_residual(const Satellite& satellite) const;

  // As get_residual, graded with kSatelliteTiers under the satellite's id.
  std::optional<ObservationAssociation> get_association(const Satellite& satellite) const;

  // The associations with each keyed predicted state, computed on the worker pool, each pair
  // independently, and graded with kConstellationTiers under the pair's key. Pairs without a
  // state, and residual ranges of 100 km or more (or not a number), are dropped; the others
  // keep the order of `states`. Touches nothing but the observation and `states`.
  std::vector<ObservationAssociation> get_associations_from_states(
      const std::vector<KeyedState>& states) const;

  // The associations with the members of `constellation`, as get_associations_from_states of
  // their SGP4 states at the epoch (as Constellation::get_states_at_epoch gives them) under the
  // members' keys (not their ids). Pool tasks propagate and grade blocks of members, taken in
  // the map's storage order, which is also the order of the result; like the iteration order,
  // it is not defined. Raises the fault exception for a member whose propagator holds no TLE.
  std::vector<ObservationAssociation> get_associations(const Constellation& constellation) const;

  // ---- the orbit fit's view of an observation (observation_prediction.cpp)

  // The measured values and their weights (1 / noise squared, so a zero noise weighs
  // infinitely): right ascension and declination (angular_noise), then range, range rate,
  // right-ascension rate and declination rate, each only when the observation carries it and
  // the sensor the matching noise. Never fails.
  std::pair<std::vector<double>, std::vector<double>> get_measurement_and_weight_vector() const;

  // Empties `out` (keeping its storage) and fills it with the values predicted from the
  // satellite's TLE at the epoch: right ascension and declination, then range, range rate,
  // right-ascension rate and declination rate, each when the observation carries it (the
  // sensor's noises are not looked at). Error "Error propagating satellite {id} to {epoch}:
  // {engine's last error}" without a propagator or when SGP4 fails; the topocentric
  // conversion's error text. Raises the fault exception for a propagator without a TLE.
  Result<void> fill_predicted_vector(const Satellite& satellite, std::vector<double>& out) const;
};

// The fork handlers of the imports' lock: taken before a fork, once an import in progress has
// emptied the engine's stores, and before the engine's store locks; let go on both sides.
void lock_observation_imports_for_fork();
void unlock_observation_imports_after_fork();

}  // namespace selvarin
