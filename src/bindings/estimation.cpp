// The estimation submodule: observations, the orbit fit, their association and collections, in
// the submodule's fixed order.
#include "bindings/estimation/estimation.hpp"
#include "bindings/register.hpp"

namespace selvarin::bindings {

void register_estimation(py::Module& parent) {
  py::Module module = py::Module::submodule(parent, "estimation");
  add_observation(module);
  add_observation_residual(module);
  add_batch_least_squares(module);
  add_covariance(module);
  add_observation_association(module);
  add_observation_collection(module);
  add_collection_association_report(module);
  module.finish();
}

}  // namespace selvarin::bindings
