// Results of satellite geometry: the state of one satellite relative to another, and the angles
// between a line of sight and the directions to the Earth, the Sun and the Moon.
#pragma once

#include <string>

#include "elements/cartesian_vector.hpp"
#include "time/epoch.hpp"

namespace selvarin {

// Position (km) and velocity (km/s) of a secondary satellite as radial, in-track and cross-track
// components along the origin satellite's axes (in x, y, z).
struct RelativeState {
  Epoch epoch;
  CartesianVector position;
  CartesianVector velocity;
  std::string origin_satellite_id;
  std::string secondary_satellite_id;
};

// Angles in degrees between a line of sight and the directions to the Earth's centre, the Sun
// and the Moon.
struct BoreToBodyAngles {
  double earth_angle = 0.0;
  double sun_angle = 0.0;
  double moon_angle = 0.0;
};

}  // namespace selvarin
