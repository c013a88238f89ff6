// The catalogs submodule: collections of element sets.
#include "bindings/catalogs/catalogs.hpp"
#include "bindings/register.hpp"

namespace selvarin::bindings {

void register_catalogs(py::Module& parent) {
  py::Module module = py::Module::submodule(parent, "catalogs");
  add_tle_catalog(module);
  module.finish();
}

}  // namespace selvarin::bindings
