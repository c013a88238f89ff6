// A sensor: the measurement noise of one instrument, carried by observations and used as the
// weights of an orbit fit.
#pragma once

#include <optional>
#include <string>

#include "support/result.hpp"

namespace selvarin {

struct Sensor {
  std::string id;
  std::optional<std::string> name;
  double angular_noise = 0.0;                 // degrees
  std::optional<double> range_noise;          // km
  std::optional<double> range_rate_noise;     // km/s
  std::optional<double> angular_rate_noise;   // degrees per second

  // A new sensor with a random version-4 UUID as its id, the angle noise `angular_noise`
  // (degrees), no name and no range, range-rate or angular-rate noise. A negative or non-finite
  // noise is a value error ("Sensor {name} must be finite and not negative, got {value}"): a fit
  // weighs each measurement by its noise squared.
  static Result<Sensor> create(double angular_noise);

  // Store one optional noise as present (km, km/s, degrees per second); a negative or
  // non-finite noise is the value error of create and changes nothing.
  Result<void> set_range_noise(double value);
  Result<void> set_range_rate_noise(double value);
  Result<void> set_angular_rate_noise(double value);
};

}  // namespace selvarin
