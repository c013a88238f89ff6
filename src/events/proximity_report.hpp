// The proximity events found over a span within a distance threshold.
#pragma once

#include <vector>

#include "events/proximity_event.hpp"
#include "time/epoch.hpp"

namespace selvarin {

struct ProximityReport {
  // An empty report of a search's parameters; the producer fills the list.
  ProximityReport(const Epoch& start, const Epoch& end, double distance_threshold)
      : start(start), end(end), distance_threshold(distance_threshold) {}

  Epoch start;
  Epoch end;
  double distance_threshold = 0.0;  // km
  std::vector<ProximityEvent> events;
};

}  // namespace selvarin
