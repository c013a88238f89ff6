// The time submodule: TimeSpan, Epoch and TimeComponents.
#include "bindings/register.hpp"
#include "bindings/time/time.hpp"

namespace selvarin::bindings {

void register_time(py::Module& parent) {
  py::Module module = py::Module::submodule(parent, "time");
  add_time_span(module);
  add_epoch(module);
  add_time_components(module);
  module.finish();
}

}  // namespace selvarin::bindings
