/*
 * Copies the engine's relative-state array of an observation residual into an ObservationResidual,
 * reading each field from the slot that the engine's relative-value constant of the same name
 * selects.
 */
#include "estimation/observation_residual.hpp"

namespace selvarin {

// Every one of the struct's twelve fields is assigned here, so none of its zero defaults survives
// into the returned residual.
ObservationResidual ObservationResidual::from_relative_array(
    const saal::satellite::RelativeArray& values) {
  namespace value = saal::satellite::relative;
  ObservationResidual r;
  r.range = values[value::kRange];
  r.time = values[value::kTime];
  r.radial = values[value::kRadial];
  r.in_track = values[value::kInTrack];
  r.cross_track = values[value::kCrossTrack];
  r.velocity = values[value::kVelocity];
  r.radial_velocity = values[value::kRadialVelocity];
  r.in_track_velocity = values[value::kInTrackVelocity];
  r.cross_track_velocity = values[value::kCrossTrackVelocity];
  r.beta = values[value::kBeta];
  r.height = values[value::kHeight];
  r.angular_momentum = values[value::kAngularMomentum];
  return r;
}

}  // namespace selvarin
