// Everything SGP4 gives of one satellite at one epoch.
#pragma once

#include "elements/cartesian_state.hpp"
#include "elements/geodetic_position.hpp"
#include "elements/keplerian_elements.hpp"

namespace selvarin {

struct SGP4Output {
  CartesianState cartesian_state;
  KeplerianElements mean_elements;
  KeplerianElements osculating_elements;
  GeodeticPosition geodetic_position;
};

}  // namespace selvarin
