// The maneuvers detected over a span.
#pragma once

#include <vector>

#include "events/maneuver_event.hpp"
#include "time/epoch.hpp"

namespace selvarin {

struct ManeuverReport {
  // An empty report of a search's parameters; the producer fills the list.
  ManeuverReport(const Epoch& start, const Epoch& end, double distance_threshold,
                 double velocity_threshold)
      : start(start),
        end(end),
        distance_threshold(distance_threshold),
        velocity_threshold(velocity_threshold) {}

  Epoch start;
  Epoch end;
  double distance_threshold = 0.0;  // km
  double velocity_threshold = 0.0;  // m/s
  std::vector<ManeuverEvent> maneuvers;
};

}  // namespace selvarin
