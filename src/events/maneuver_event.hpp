// A velocity change detected between two element sets of one satellite.
#pragma once

#include <string>

#include "elements/cartesian_vector.hpp"
#include "time/epoch.hpp"

namespace selvarin {

struct ManeuverEvent {
  std::string satellite_id;
  Epoch epoch;
  CartesianVector delta_v;  // m/s: radial, in-track, cross-track
};

}  // namespace selvarin
