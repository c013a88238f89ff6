// The wrapper classes of the propagation submodule.
#pragma once

#include <vector>

#include "bindings/py/py.hpp"
#include "elements/tle.hpp"
#include "propagation/force_properties.hpp"
#include "propagation/inertial_propagator.hpp"
#include "propagation/propagation_backend.hpp"
#include "propagation/sgp4_output.hpp"

namespace selvarin::bindings {

// Each function adds one class to the propagation submodule; register_propagation calls them in
// the order force properties, inertial propagator, SGP4 output, batch propagator, backend.
void add_force_properties(py::Module& module);
void add_inertial_propagator(py::Module& module);
void add_sgp4_output(py::Module& module);
void add_batch_propagator(py::Module& module);
void add_propagation_backend(py::Module& module);

}  // namespace selvarin::bindings
