// The wrapper classes of the bodies submodule.
#pragma once

#include "bindings/py/py.hpp"

namespace selvarin::bindings {

void add_satellite(py::Module& module);
void add_constellation(py::Module& module);
void add_sensor_class(py::Module& module);
void add_observatory_class(py::Module& module);

}  // namespace selvarin::bindings
