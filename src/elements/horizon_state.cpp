/*
 * Turns the geometry of a sensor and a target into horizon azimuth, elevation, range and rates
 * through the engine's astro conversions. It can also re-express a topocentric right ascension and
 * declination as azimuth and elevation at a ground site.
 */
#include "elements/horizon_state.hpp"

#include "elements/angles.hpp"
#include "elements/topocentric_state.hpp"
#include "saal/src/astro.hpp"

namespace selvarin {

HorizonState HorizonState::from_teme_states(const CartesianState& sensor_teme,
                                            const CartesianState& target_teme) {
  namespace topo = saal::astro::topo;
  const double gst = sensor_teme.epoch.to_fk5_greenwich_angle();
  const saal::astro::Vector site = sensor_teme.position.to_array();
  const saal::astro::Geodetic geodetic = saal::astro::gst_teme_to_lla(site, gst);
  const double latitude = geodetic[0];
  // The geodetic longitude arrives in degrees and the Greenwich angle in radians, so only the
  // longitude is converted: gst 1.0 rad at longitude 90 degrees gives 1.0 + 1.5708 = 2.5708 rad.
  const double local_sidereal_angle = gst + geodetic[1] * kRadiansPerDegree;
  auto components =
      saal::astro::teme_to_topo(local_sidereal_angle, latitude, site, target_teme.to_array());
  // The engine's error text becomes the fault message; no error value is returned.
  if (!components) raise_fault(std::move(components).error().message);
  const saal::astro::Topocentric& c = components.value();
  return {sensor_teme.epoch,
          HorizonElements{c[topo::kAzimuth], c[topo::kElevation], c[topo::kRange],
                          c[topo::kRangeRate], c[topo::kAzimuthRate], c[topo::kElevationRate]}};
}

HorizonState HorizonState::from_topocentric_state(const TopocentricState& state,
                                                  const GeodeticPosition& observer) {
  const auto [azimuth, elevation] = saal::astro::time_ra_dec_to_az_el(
      state.epoch.days_since_1950, observer.latitude, observer.longitude,
      state.elements.right_ascension(), state.elements.declination());
  return {state.epoch, HorizonElements{azimuth, elevation, state.elements.range, std::nullopt,
                                       std::nullopt, std::nullopt}};
}

}  // namespace selvarin
