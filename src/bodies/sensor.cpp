#include "bodies/sensor.hpp"

#include <cmath>

#include <fmt/format.h>

#include "support/text.hpp"
#include "support/uuid.hpp"

namespace selvarin {
namespace {

// A noise that is negative or not finite is a value error naming it ("Sensor {name} must be
// finite and not negative, got {value}"): a fit weighs each measurement by its noise squared, so
// a negative noise would pass for a positive one and a non-finite one would spoil the fit.
Result<void> check_noise(const char* name, double value) {
  if (std::isfinite(value) && !(value < 0.0)) return {};
  return Error::value(fmt::format("Sensor {} must be finite and not negative, got {}", name,
                                  text::shortest(value)));
}

// Stores `value` in `field` when check_noise takes it.
Result<void> store_noise(std::optional<double>& field, const char* name, double value) {
  if (auto refused = check_noise(name, value); !refused) return refused;
  field = value;
  return {};
}

}  // namespace

Result<Sensor> Sensor::create(double angular_noise) {
  if (auto refused = check_noise("angular_noise", angular_noise); !refused) {
    return std::move(refused).error();
  }
  Sensor sensor;
  sensor.id = uuid::v4();
  sensor.angular_noise = angular_noise;
  return sensor;
}

Result<void> Sensor::set_range_noise(double value) {
  return store_noise(range_noise, "range_noise", value);
}

Result<void> Sensor::set_range_rate_noise(double value) {
  return store_noise(range_rate_noise, "range_rate_noise", value);
}

Result<void> Sensor::set_angular_rate_noise(double value) {
  return store_noise(angular_rate_noise, "angular_rate_noise", value);
}

}  // namespace selvarin
