// The wrapper classes of the estimation submodule.
#pragma once

#include "bindings/py/py.hpp"

namespace selvarin::bindings {

// Each function registers one Python wrapper class on the module it is given. It returns nothing,
// so it reports no outcome through a return value.
void add_observation(py::Module& module);
void add_observation_residual(py::Module& module);
void add_observation_association(py::Module& module);
void add_observation_collection(py::Module& module);
void add_collection_association_report(py::Module& module);
void add_batch_least_squares(py::Module& module);
void add_covariance(py::Module& module);

}  // namespace selvarin::bindings
