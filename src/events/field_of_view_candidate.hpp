// A satellite found inside a sensor's field of view, with its direction from the sensor.
#pragma once

#include <string>

#include "elements/topocentric_elements.hpp"

namespace selvarin {

struct FieldOfViewCandidate {
  std::string satellite_id;
  TopocentricElements direction;
};

}  // namespace selvarin
