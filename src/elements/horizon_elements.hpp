// The view of a target from a site in its local horizon: azimuth and elevation with an
// optional range and optional rates.
#pragma once

#include <array>
#include <optional>

namespace selvarin {

struct HorizonElements {
  double azimuth = 0.0;                   // degrees
  double elevation = 0.0;                 // degrees
  std::optional<double> range;            // km
  std::optional<double> range_rate;       // km/s
  std::optional<double> azimuth_rate;     // degrees per second
  std::optional<double> elevation_rate;   // degrees per second

  // The engine's range-azimuth-elevation array: range (1.0 km when absent, a unit-range pseudo
  // target), azimuth, elevation, range rate, azimuth rate, elevation rate (absent rates 0.0).
  std::array<double, 6> xa_rae() const;
};

}  // namespace selvarin
