/*
 * Converts equinoctial elements to Keplerian ones by passing their six-value array through the
 * engine's conversion.
 */
#include "elements/equinoctial_elements.hpp"

#include "elements/keplerian_elements.hpp"
#include "saal/src/astro.hpp"

namespace selvarin {

KeplerianElements EquinoctialElements::to_keplerian() const {
  return KeplerianElements::from_saal_array(saal::astro::equinoctial_to_keplerian(to_array()));
}

}  // namespace selvarin
