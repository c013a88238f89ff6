/*
 * Converts a Keplerian state to Cartesian coordinates through the engine, and changes its frame by
 * a Cartesian round trip.
 */
#include "elements/keplerian_state.hpp"

#include "saal/src/astro.hpp"

namespace selvarin {

CartesianState KeplerianState::to_cartesian() const {
  return CartesianState::from_array(
      epoch, saal::astro::keplerian_to_cartesian(elements.to_saal_array()), frame);
}

KeplerianState KeplerianState::to_frame(ReferenceFrame target) const {
  return to_cartesian().to_frame(target).to_keplerian();
}

}  // namespace selvarin
