// An interval over which two trajectories stay within a distance threshold of each other.
#pragma once

#include <string>

#include "time/epoch.hpp"

namespace selvarin {

struct ProximityEvent {
  std::string primary_id;
  std::string secondary_id;
  Epoch start_epoch;
  Epoch end_epoch;
  double minimum_distance = 0.0;  // km
  double maximum_distance = 0.0;  // km
};

}  // namespace selvarin
