// The closest approach of two trajectories found by a close-approach search.
#pragma once

#include <string>

#include "time/epoch.hpp"

namespace selvarin {

struct CloseApproach {
  std::string primary_id;    // the searching ephemeris's satellite id
  std::string secondary_id;  // the other ephemeris's satellite id
  Epoch epoch;               // the refined epoch of the smallest separation
  double distance = 0.0;     // km
};

}  // namespace selvarin
