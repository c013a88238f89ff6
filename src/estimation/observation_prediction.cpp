// What the orbit fit compares for one observation: its measured values with their weights, and
// the values predicted for them from a satellite.
#include <fmt/format.h>

#include "bodies/satellite.hpp"
#include "estimation/observation.hpp"
#include "saal/src/astro.hpp"
#include "saal/src/failure.hpp"

namespace selvarin {

// Builds two parallel lists, the measured values and their weights, with each weight being the
// inverse variance of the sensor's noise: an angular noise of 0.01 gives a weight of 1 / 0.0001 =
// 10000. Right ascension and declination are always present. Each later value is added only when
// both the observed value and the matching sensor noise are present.
std::pair<std::vector<double>, std::vector<double>>
Observation::get_measurement_and_weight_vector() const {
  std::pair<std::vector<double>, std::vector<double>> vectors;
  auto& [values, weights] = vectors;
  values.reserve(6);
  weights.reserve(6);
  auto add = [&](double value, double noise) {
    values.push_back(value);
    weights.push_back(1.0 / (noise * noise));
  };
  const TopocentricElements& seen = observed_teme_topocentric;
  add(seen.right_ascension(), sensor.angular_noise);
  add(seen.declination(), sensor.angular_noise);
  // The order used here (right ascension, declination, range, range rate, right ascension rate,
  // declination rate) is the order in which fill_predicted_vector writes its values.
  if (seen.range && sensor.range_noise) add(*seen.range, *sensor.range_noise);
  if (seen.range_rate && sensor.range_rate_noise) add(*seen.range_rate, *sensor.range_rate_noise);
  if (seen.right_ascension_rate && sensor.angular_rate_noise) {
    add(*seen.right_ascension_rate, *sensor.angular_rate_noise);
  }
  if (seen.declination_rate && sensor.angular_rate_noise) {
    add(*seen.declination_rate, *sensor.angular_rate_noise);
  }
  return vectors;
}

// Propagates the satellite's element set with SGP4 to the observation's epoch. It then turns the
// TEME state into topocentric values seen from the observer, using the local sidereal angle and
// the observer's latitude, and writes the values that the observation measured into out.
Result<void> Observation::fill_predicted_vector(const Satellite& satellite,
                                                std::vector<double>& out) const {
  // The engine's own last message says more than the propagation's trimmed copy of it.
  auto propagation_failure = [&] {
    return Error::runtime(fmt::format("Error propagating satellite {} to {}: {}", satellite.id,
                                      epoch.to_iso(), saal::get_last_error_message()));
  };
  // A satellite with no propagator is reported the same way as a failed propagation, with the
  // engine's last message.
  if (!satellite.inertial_propagator) return propagation_failure();
  const std::optional<TLE>& tle = satellite.inertial_propagator->tle();
  // A propagator without an element set raises the fault exception here instead of returning an
  // error.
  if (!tle) raise_fault(kOsculatingNotImplemented);
  const Result<CartesianState> propagated = tle->get_cartesian_state_at_epoch(epoch);
  if (!propagated) return propagation_failure();
  const CartesianState& state = propagated.value();
  Result<saal::astro::Topocentric> topo =
      saal::astro::teme_to_topo(local_sidereal_angle, observer_geodetic_position.latitude,
                                observer_teme_position.to_array(), state.to_array());
  // A failed conversion hands on the engine's own message unchanged.
  if (!topo) return Error::runtime(std::move(topo).error().message);

  namespace slot = saal::astro::topo;
  const saal::astro::Topocentric& v = topo.value();
  const TopocentricElements& seen = observed_teme_topocentric;
  // Up to this point out is untouched, so every early return leaves it as the caller passed it.
  // From here on, clearing it lets a reused buffer hold only this observation's values.
  out.clear();
  // The reservation counts exactly the values pushed below: two angles plus one for each optional
  // value that was observed.
  out.reserve(2 + (seen.range ? 1 : 0) + (seen.range_rate ? 1 : 0) +
              (seen.right_ascension_rate ? 1 : 0) + (seen.declination_rate ? 1 : 0));
  out.push_back(v[slot::kRightAscension]);
  out.push_back(v[slot::kDeclination]);
  if (seen.range) out.push_back(v[slot::kRange]);
  if (seen.range_rate) out.push_back(v[slot::kRangeRate]);
  if (seen.right_ascension_rate) out.push_back(v[slot::kRightAscensionRate]);
  if (seen.declination_rate) out.push_back(v[slot::kDeclinationRate]);
  return {};
}

}  // namespace selvarin
