// One visibility window of a satellite above a sensor's elevation threshold.
#pragma once

#include <string>

#include "elements/horizon_state.hpp"

namespace selvarin {

struct HorizonAccess {
  std::string satellite_id;
  std::string observatory_id;  // the satellite id of the sensor-side ephemeris
  HorizonState start;          // the entry (or the span's start when already above)
  HorizonState end;            // the exit (or the span's end when always above)
};

}  // namespace selvarin
