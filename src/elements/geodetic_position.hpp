// A geodetic position: latitude and longitude in degrees, altitude in km, in the engine's order.
#pragma once

#include <array>

namespace selvarin {

struct GeodeticPosition {
  double latitude = 0.0;   // degrees
  double longitude = 0.0;  // degrees
  double altitude = 0.0;   // km

  static GeodeticPosition from_array(const std::array<double, 3>& v) { return {v[0], v[1], v[2]}; }
  std::array<double, 3> to_array() const { return {latitude, longitude, altitude}; }
};

}  // namespace selvarin
