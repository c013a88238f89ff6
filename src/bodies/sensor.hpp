// A sensor: the measurement noise of one instrument, carried by observations and used as the
// weights of an orbit fit.
#pragma once

#include <optional>
#include <string>

#include "support/result.hpp"

namespace selvarin {

// A noise that is negative or not finite is a value error naming it ("Sensor {name} must be
// finite and not negative, got {value}"): a fit weighs each measurement by its noise squared, so
// a negative noise would pass for a positive one and a non-finite one would spoil the fit.
Result<void> check_noise(const char* name, double value);

struct Sensor {
  std::string id;
  std::optional<std::string> name;
  double angular_noise = 0.0;                 // degrees
  std::optional<double> range_noise;          // km
  std::optional<double> range_rate_noise;     // km/s
  std::optional<double> angular_rate_noise;   // degrees per second

  // A new sensor with a random version-4 UUID as its id, the angle noise `angular_noise`
  // (degrees), no name and no range, range-rate or angular-rate noise. A noise refused by
  // check_noise is a value error.
  static Result<Sensor> create(double angular_noise);

  // Store one optional noise as present (km, km/s, degrees per second); a noise refused by
  // check_noise is a value error and changes nothing.
  Result<void> set_range_noise(double value);
  Result<void> set_range_rate_noise(double value);
  Result<void> set_angular_rate_noise(double value);
};

}  // namespace selvarin
