// Horizon elements at an epoch, and the horizon view of a target from a sensor's TEME state.
#pragma once

#include "elements/cartesian_state.hpp"
#include "elements/horizon_elements.hpp"
#include "time/epoch.hpp"

namespace selvarin {

struct HorizonState {
  Epoch epoch;
  HorizonElements elements;

  // The target seen from the sensor, at the sensor's epoch:
  //  1. gst = FK5 Greenwich angle of the sensor's epoch (radians);
  //  2. the sensor's geodetic latitude and longitude of its TEME position at gst;
  //  3. local sidereal angle = gst + longitude (radians);
  //  4. the engine's topocentric components of the target's position and velocity seen from
  //     the sensor position at that angle and latitude.
  // Azimuth, elevation, range, range rate, azimuth rate and elevation rate are all present.
  // Both states are taken as TEME (their frames are not checked), the sensor velocity is not
  // used and the two epochs are not compared.
  // Raises the fault exception when the engine cannot compute the topocentric components
  // (its error text) or when the sensor's epoch has no Greenwich angle (UT1, TT).
  static HorizonState from_teme_states(const CartesianState& sensor_teme,
                                       const CartesianState& target_teme);
};

}  // namespace selvarin
