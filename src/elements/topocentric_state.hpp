// Topocentric elements at an epoch.
#pragma once

#include "elements/topocentric_elements.hpp"
#include "time/epoch.hpp"

namespace selvarin {

struct TopocentricState {
  Epoch epoch;
  TopocentricElements elements;
};

}  // namespace selvarin
