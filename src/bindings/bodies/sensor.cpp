// Python class Sensor: the measurement noise of one instrument.
#include <string>
#include <utility>

#include "bindings/bodies/bodies.hpp"
#include "bodies/sensor.hpp"

namespace selvarin::bindings {
namespace {

// The name takes text only: once set it cannot be removed.
void set_name(Sensor& sensor, std::string name) { sensor.name = std::move(name); }

}  // namespace

// Registers the Sensor class on the given module. The constructor takes only angular_noise and
// forwards it to Sensor::create. angular_noise is bound read-only, so from Python it is fixed once
// the sensor is made. The other three noises are written through Sensor's own set_range_noise,
// set_range_rate_noise and set_angular_rate_noise.
void add_sensor_class(py::Module& module) {
  // id is assigned to its field directly. name is written through the local set_name, whose
  // std::string parameter is what limits the setter to text.
  py::Class<Sensor>(module, "Sensor",
                    "The measurement noise of an instrument: angle noise in degrees and optional "
                    "range (km), range-rate (km/s) and angular-rate (degrees per second) noise. "
                    "A new sensor has a random UUID as its id and no name. A noise that is "
                    "negative or not finite raises ValueError naming it.")
      .def_new<&Sensor::create>({"angular_noise"})
      .def_readwrite<&Sensor::id>("id", "Identity (str).")
      .def_readwrite<&Sensor::name, &set_name>(
          "name", "Name, or None; the setter takes a str only.")
      .def_readonly<&Sensor::angular_noise>("angular_noise", "Angle noise, degrees.")
      .def_readwrite<&Sensor::range_noise, &Sensor::set_range_noise>(
          "range_noise", "Range noise, km, or None; the setter takes a number only.")
      .def_readwrite<&Sensor::range_rate_noise, &Sensor::set_range_rate_noise>(
          "range_rate_noise", "Range-rate noise, km/s, or None; the setter takes a number only.")
      .def_readwrite<&Sensor::angular_rate_noise, &Sensor::set_angular_rate_noise>(
          "angular_rate_noise",
          "Angular-rate noise, degrees per second, or None; the setter takes a number only.")
      .finish();
}

}  // namespace selvarin::bindings
