/*
 * Converts a horizon state seen from a ground site into right ascension and declination of date by
 * two engine calls. The first turns the range-azimuth-elevation array into the target's TEME state
 * from the site's TEME position. The second turns that state back into topocentric components.
 * Both calls use the same site and local sidereal angle. Any engine failure raises the fault
 * exception with the engine's own message.
 */
#include "elements/topocentric_state.hpp"

#include <optional>
#include <utility>

#include "elements/angles.hpp"
#include "elements/horizon_state.hpp"
#include "saal/src/astro.hpp"

namespace selvarin {

TopocentricState TopocentricState::from_horizon_state(const HorizonState& h,
                                                      const GeodeticPosition& observer) {
  namespace topo = saal::astro::topo;
  const double t = h.epoch.days_since_1950;
  const double gst = h.epoch.to_fk5_greenwich_angle();
  const saal::astro::Vector site = saal::astro::lla_to_teme(observer.to_array(), t);
  // The Greenwich angle is already in radians, so only the longitude, in degrees, is converted
  // before the two are added.
  const double local_sidereal_angle = gst + observer.longitude * kRadiansPerDegree;
  Result<saal::astro::State> target = saal::astro::horizon_to_teme(
      site, h.elements.xa_rae(), local_sidereal_angle, observer.latitude);
  if (!target) raise_fault(std::move(target).error().message);
  Result<saal::astro::Topocentric> components =
      saal::astro::teme_to_topo(local_sidereal_angle, observer.latitude, site, target.value());
  if (!components) raise_fault(std::move(components).error().message);
  const saal::astro::Topocentric& c = components.value();

  // Each rate is given only where the horizon state had the rate it comes from.
  auto if_present = [&c](const std::optional<double>& source, std::size_t slot) {
    // c is indexed by the engine's slot constants. A rate is taken from its slot only when the
    // matching horizon rate is present; otherwise it stays empty.
    return source ? std::optional<double>(c[slot]) : std::nullopt;
  };
  TopocentricElements elements(c[topo::kRightAscension], c[topo::kDeclination]);
  // The range is copied as it is, empty or not.
  elements.range = h.elements.range;
  elements.range_rate = if_present(h.elements.range_rate, topo::kRangeRate);
  elements.right_ascension_rate = if_present(h.elements.azimuth_rate, topo::kRightAscensionRate);
  elements.declination_rate = if_present(h.elements.elevation_rate, topo::kDeclinationRate);
  return {h.epoch, std::move(elements)};
}

}  // namespace selvarin
