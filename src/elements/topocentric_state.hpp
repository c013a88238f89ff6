// Topocentric elements at an epoch, and the topocentric view of a horizon state seen from a
// ground site.
#pragma once

#include "elements/geodetic_position.hpp"
#include "elements/topocentric_elements.hpp"
#include "time/epoch.hpp"

namespace selvarin {

struct HorizonState;

struct TopocentricState {
  Epoch epoch;
  TopocentricElements elements;

  // The right ascension and declination of date of a horizon state `h` seen from an observer
  // (latitude, longitude in degrees, altitude in km):
  //  1. gst = FK5 Greenwich angle of h's epoch (radians);
  //  2. site = the observer's TEME position at h's raw day count;
  //  3. local sidereal angle = gst + longitude (radians);
  //  4. the target's TEME state of h's range-azimuth-elevation array (a unit-range pseudo
  //     target when h has no range; the angles do not depend on it) seen from the site;
  //  5. the engine's topocentric components of that target seen from the site.
  // The result: the right ascension and declination of step 5 (direction computed from them);
  // h's range as it is; the range rate of step 5 when h has a range rate, the right-ascension
  // rate when h has an azimuth rate, the declination rate when h has an elevation rate (each
  // absent otherwise); h's epoch.
  // Raises the fault exception when the engine cannot convert either way (its error text) or
  // when h's epoch has no Greenwich angle (UT1, TT).
  static TopocentricState from_horizon_state(const HorizonState& h,
                                             const GeodeticPosition& observer);
};

}  // namespace selvarin
