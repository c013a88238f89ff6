#include "bodies/sensor.hpp"

#include "support/uuid.hpp"

namespace selvarin {

Sensor Sensor::create(double angular_noise) {
  Sensor sensor;
  sensor.id = uuid::v4();
  sensor.angular_noise = angular_noise;
  return sensor;
}

}  // namespace selvarin
