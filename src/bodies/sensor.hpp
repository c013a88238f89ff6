// A sensor: the measurement noise of one instrument, carried by observations and used as the
// weights of an orbit fit.
#pragma once

#include <optional>
#include <string>

namespace selvarin {

struct Sensor {
  std::string id;
  std::optional<std::string> name;
  double angular_noise = 0.0;                 // degrees
  std::optional<double> range_noise;          // km
  std::optional<double> range_rate_noise;     // km/s
  std::optional<double> angular_rate_noise;   // degrees per second

  // A new sensor with a random version-4 UUID as its id, the angle noise `angular_noise`
  // (degrees), no name and no range, range-rate or angular-rate noise. Never fails.
  static Sensor create(double angular_noise);
};

}  // namespace selvarin
