/*
 * Maps Keplerian elements to and from the engine's array order, and hands them to the engine for
 * mean motion, mean-element and equinoctial conversions.
 */
#include "elements/keplerian_elements.hpp"

#include "elements/equinoctial_elements.hpp"
#include "saal/src/astro.hpp"

namespace selvarin {

KeplerianElements KeplerianElements::from_saal_array(const std::array<double, 6>& saal) {
  // Engine slot 3 is the mean anomaly, so it goes last here, and slots 4 and 5 move up to RAAN and
  // argument of perigee.
  return {saal[0], saal[1], saal[2], saal[4], saal[5], saal[3]};
}

std::array<double, 6> KeplerianElements::to_saal_array() const {
  return {semi_major_axis, eccentricity, inclination, mean_anomaly, raan, argument_of_perigee};
}

double KeplerianElements::get_mean_motion(KeplerianType element_type) const {
  const double brouwer = saal::astro::sma_to_mean_motion(semi_major_axis);
  if (element_type != KeplerianType::MeanKozaiGP) return brouwer;
  return saal::astro::brouwer_to_kozai(eccentricity, inclination, brouwer);
}

KeplerianElements KeplerianElements::to_mean() const {
  return from_saal_array(saal::astro::osculating_to_mean(to_saal_array()));
}

EquinoctialElements KeplerianElements::to_equinoctial() const {
  return EquinoctialElements::from_array(saal::astro::keplerian_to_equinoctial(to_saal_array()));
}

}  // namespace selvarin
