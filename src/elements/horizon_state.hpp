// Horizon elements at an epoch, the horizon view of a target from a sensor's TEME state, and
// the horizon view of a topocentric state seen from a ground site.
#pragma once

#include "elements/cartesian_state.hpp"
#include "elements/geodetic_position.hpp"
#include "elements/horizon_elements.hpp"
#include "time/epoch.hpp"

namespace selvarin {

struct TopocentricState;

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

  // The azimuth and elevation of a topocentric state's right ascension and declination seen
  // from an observer's latitude and longitude (its altitude is not used) at the state's raw
  // day count, with the state's range as it is (present or absent), no rates (also when the
  // topocentric state has some) and the state's epoch. Never fails.
  static HorizonState from_topocentric_state(const TopocentricState& state,
                                             const GeodeticPosition& observer);
};

}  // namespace selvarin
