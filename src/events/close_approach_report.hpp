// The close approaches found over a span below a distance threshold.
#pragma once

#include <vector>

#include "events/close_approach.hpp"
#include "time/epoch.hpp"

namespace selvarin {

struct CloseApproachReport {
  // An empty report of a search's parameters; the producer fills the list.
  CloseApproachReport(const Epoch& start, const Epoch& end, double distance_threshold)
      : start(start), end(end), distance_threshold(distance_threshold) {}

  Epoch start;
  Epoch end;
  double distance_threshold = 0.0;  // km
  std::vector<CloseApproach> close_approaches;
};

}  // namespace selvarin
