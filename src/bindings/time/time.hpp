// The wrapper classes of the time submodule.
#pragma once

#include "bindings/py/py.hpp"
#include "time/epoch.hpp"
#include "time/time_components.hpp"
#include "time/time_span.hpp"

namespace selvarin::bindings {

void add_time_span(py::Module& module);
void add_epoch(py::Module& module);
void add_time_components(py::Module& module);

}  // namespace selvarin::bindings
