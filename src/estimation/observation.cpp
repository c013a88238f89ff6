#include "estimation/observation.hpp"

#include "bodies/constellation.hpp"
#include "bodies/satellite.hpp"
#include "elements/angles.hpp"
#include "saal/src/astro.hpp"
#include "saal/src/satellite.hpp"
#include "support/pool.hpp"
#include "support/uuid.hpp"

namespace selvarin {

Observation Observation::create(Sensor sensor, const Epoch& epoch,
                                TopocentricElements observed_teme_topocentric,
                                const CartesianVector& observer_teme_position) {
  const double gst = epoch.to_fk5_greenwich_angle();
  const GeodeticPosition geodetic = GeodeticPosition::from_array(
      saal::astro::gst_teme_to_lla(observer_teme_position.to_array(), gst));
  Observation observation;
  observation.sensor = std::move(sensor);
  observation.epoch = epoch;
  observation.observed_teme_topocentric = std::move(observed_teme_topocentric);
  observation.observer_teme_position = observer_teme_position;
  observation.id = uuid::v4();
  observation.observer_geodetic_position = geodetic;
  observation.local_sidereal_angle = gst + geodetic.longitude * kRadiansPerDegree;
  return observation;
}

void Observation::set_right_ascension(double value) {
  observed_teme_topocentric.set_angles_keeping_direction(value, declination());
}

void Observation::set_declination(double value) {
  observed_teme_topocentric.set_angles_keeping_direction(right_ascension(), value);
}

ObservationResidual Observation::get_residual_from_state(const CartesianState& predicted) const {
  const CartesianVector& site = observer_teme_position;
  const CartesianVector& u = observed_teme_topocentric.observed_direction();
  // The observation carries a direction only, so the pseudo-position is put on the line of
  // sight at the predicted distance: the residual then measures the angular miss alone.
  const double d = predicted.position.distance(site);
  const saal::satellite::State primary = predicted.to_array();
  const saal::satellite::State secondary{site.x + d * u.x,       site.y + d * u.y,
                                         site.z + d * u.z,       predicted.velocity.x,
                                         predicted.velocity.y,   predicted.velocity.z};
  return ObservationResidual::from_relative_array(
      saal::satellite::get_relative_array(primary, secondary, epoch.days_since_1950, 1));
}

std::optional<ObservationAssociation> Observation::get_association_from_state(
    const std::string& satellite_id, const CartesianState& predicted) const {
  const ObservationResidual residual = get_residual_from_state(predicted);
  const std::optional<AssociationConfidence> level =
      grade_residual_range(residual.range, kSatelliteTiers);
  if (!level) return std::nullopt;
  return ObservationAssociation{id, satellite_id, residual, *level};
}

std::optional<ObservationResidual> Observation::get_residual(const Satellite& satellite) const {
  const std::optional<CartesianState> predicted = satellite.get_propagated_state(epoch);
  if (!predicted) return std::nullopt;
  return get_residual_from_state(*predicted);
}

std::optional<ObservationAssociation> Observation::get_association(
    const Satellite& satellite) const {
  const std::optional<CartesianState> predicted = satellite.get_propagated_state(epoch);
  if (!predicted) return std::nullopt;
  return get_association_from_state(satellite.id, *predicted);
}

std::vector<ObservationAssociation> Observation::get_associations_from_states(
    const std::vector<KeyedState>& states) const {
  std::vector<std::optional<ObservationAssociation>> graded =
      pool::parallel_map(states.size(), [&](std::size_t i) -> std::optional<ObservationAssociation> {
        const auto& [key, predicted] = states[i];
        if (!predicted) return std::nullopt;
        const ObservationResidual residual = get_residual_from_state(*predicted);
        const std::optional<AssociationConfidence> level =
            grade_residual_range(residual.range, kConstellationTiers);
        if (!level) return std::nullopt;
        return ObservationAssociation{id, key, residual, *level};
      });
  std::vector<ObservationAssociation> kept;
  for (auto& association : graded) {
    if (association) kept.push_back(std::move(*association));
  }
  return kept;
}

std::vector<ObservationAssociation> Observation::get_associations(
    const Constellation& constellation) const {
  KeyedMap<std::optional<CartesianState>> states = constellation.get_states_at_epoch(epoch);
  std::vector<KeyedState> pairs;
  pairs.reserve(states.size());
  for (auto& [key, state] : states) pairs.emplace_back(key, std::move(state));
  return get_associations_from_states(pairs);
}

}  // namespace selvarin
