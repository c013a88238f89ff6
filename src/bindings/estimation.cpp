// The estimation submodule: observations and their association, in the submodule's fixed order;
// the orbit-fit and collection classes take their places in it when they arrive.
#include "bindings/estimation/estimation.hpp"
#include "bindings/register.hpp"

namespace selvarin::bindings {

void register_estimation(py::Module& parent) {
  py::Module module = py::Module::submodule(parent, "estimation");
  add_observation(module);
  add_observation_residual(module);
  add_observation_association(module);
  module.finish();
}

}  // namespace selvarin::bindings
