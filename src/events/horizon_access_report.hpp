// The horizon accesses found over a span, with the thresholds of the screening.
#pragma once

#include <vector>

#include "events/horizon_access.hpp"
#include "time/epoch.hpp"
#include "time/time_span.hpp"

namespace selvarin {

struct HorizonAccessReport {
  Epoch start;
  Epoch end;
  double elevation_threshold = 0.0;  // degrees
  TimeSpan duration_threshold;
  std::vector<HorizonAccess> accesses;
};

}  // namespace selvarin
