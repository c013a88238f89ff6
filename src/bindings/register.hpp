// Registration of the extension module's submodules, one function per submodule.
#pragma once

#include "bindings/py/py.hpp"

namespace selvarin::bindings {

// Fills the extension module: the logging bridge, the eight submodules in order, then the
// thread-count functions. Throws PythonError when a step fails; nothing after it runs.
void register_bindings(py::Module& module);

void register_enums(py::Module& parent);
void register_time(py::Module& parent);
void register_elements(py::Module& parent);
void register_bodies(py::Module& parent);
void register_catalogs(py::Module& parent);
void register_events(py::Module& parent);
void register_propagation(py::Module& parent);
void register_estimation(py::Module& parent);

}  // namespace selvarin::bindings
