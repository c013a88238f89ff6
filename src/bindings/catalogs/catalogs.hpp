// The wrapper classes of the catalogs submodule.
#pragma once

#include "bindings/py/py.hpp"

namespace selvarin::bindings {

void add_tle_catalog(py::Module& module);

}  // namespace selvarin::bindings
