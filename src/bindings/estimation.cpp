// The estimation submodule: observations, their association and collections, in the
// submodule's fixed order; the orbit-fit classes take their places in it when they arrive.
#include "bindings/estimation/estimation.hpp"
#include "bindings/register.hpp"

namespace selvarin::bindings {

void register_estimation(py::Module& parent) {
  py::Module module = py::Module::submodule(parent, "estimation");
  add_observation(module);
  add_observation_residual(module);
  add_observation_association(module);
  add_observation_collection(module);
  add_collection_association_report(module);
  module.finish();
}

}  // namespace selvarin::bindings
