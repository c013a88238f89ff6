// The bodies submodule: satellites, constellations and ground sites with their sensors.
#include "bindings/bodies/bodies.hpp"
#include "bindings/register.hpp"

namespace selvarin::bindings {

void register_bodies(py::Module& parent) {
  py::Module module = py::Module::submodule(parent, "bodies");
  add_satellite(module);
  add_constellation(module);
  add_sensor_class(module);
  add_observatory_class(module);
  module.finish();
}

}  // namespace selvarin::bindings
