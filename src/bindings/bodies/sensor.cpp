// Python class Sensor: the measurement noise of one instrument.
#include <string>
#include <utility>

#include "bindings/bodies/bodies.hpp"
#include "bodies/sensor.hpp"

namespace selvarin::bindings {
namespace {

// The name takes text only: once set it cannot be removed.
void set_name(Sensor& sensor, std::string name) { sensor.name = std::move(name); }

// An optional noise takes a number only and stores it as present.
template <auto Field>
void set_present(Sensor& sensor, double value) {
  sensor.*Field = value;
}

}  // namespace

void add_sensor_class(py::Module& module) {
  py::Class<Sensor>(module, "Sensor",
                    "The measurement noise of an instrument: angle noise in degrees and optional "
                    "range (km), range-rate (km/s) and angular-rate (degrees per second) noise. "
                    "A new sensor has a random UUID as its id and no name.")
      .def_new<&Sensor::create>({"angular_noise"})
      .def_readwrite<&Sensor::id>("id", "Identity (str).")
      .def_readwrite<&Sensor::name, &set_name>(
          "name", "Name, or None; the setter takes a str only.")
      .def_readonly<&Sensor::angular_noise>("angular_noise", "Angle noise, degrees.")
      .def_readwrite<&Sensor::range_noise, &set_present<&Sensor::range_noise>>(
          "range_noise", "Range noise, km, or None; the setter takes a number only.")
      .def_readwrite<&Sensor::range_rate_noise, &set_present<&Sensor::range_rate_noise>>(
          "range_rate_noise", "Range-rate noise, km/s, or None; the setter takes a number only.")
      .def_readwrite<&Sensor::angular_rate_noise, &set_present<&Sensor::angular_rate_noise>>(
          "angular_rate_noise",
          "Angular-rate noise, degrees per second, or None; the setter takes a number only.")
      .finish();
}

}  // namespace selvarin::bindings
