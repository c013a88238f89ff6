// The residual of an observation against a predicted satellite state: the relative state of
// the observed pseudo-position to the predicted one, in the predicted state's radial, in-track
// and cross-track frame.
#pragma once

#include "saal/src/satellite.hpp"

namespace selvarin {

struct ObservationResidual {
  double range = 0.0;                 // km, separation of the two positions
  double time = 0.0;                  // s
  double radial = 0.0;                // km
  double in_track = 0.0;              // km
  double cross_track = 0.0;           // km
  double velocity = 0.0;              // km/s
  double radial_velocity = 0.0;       // km/s
  double in_track_velocity = 0.0;     // km/s
  double cross_track_velocity = 0.0;  // km/s
  double beta = 0.0;                  // degrees
  double height = 0.0;                // km
  double angular_momentum = 0.0;      // km^2/s

  // The first twelve values of the engine's relative-state array, taken over unchanged.
  static ObservationResidual from_relative_array(const saal::satellite::RelativeArray& values);
};

}  // namespace selvarin
