// The propagation submodule: force properties, the inertial propagator, batch propagation and
// the B* conversions.
#include "bindings/propagation/propagation.hpp"
#include "bindings/register.hpp"

namespace selvarin::bindings {

// Builds the propagation submodule under `parent`, registering every class and the two B*
// conversion functions on it before calling module.finish().
void register_propagation(py::Module& parent) {
  py::Module module = py::Module::submodule(parent, "propagation");
  add_force_properties(module);
  add_inertial_propagator(module);
  add_sgp4_output(module);
  add_batch_propagator(module);
  add_propagation_backend(module);
  // As their docs state, the two conversions are inverses of each other: a B* of 0.0001 gives a
  // drag coefficient of 0.0012741621, and dividing that by 12.741621 gives 0.0001 back.
  module.def<&b_star_to_drag_coefficient>("b_star_to_drag_coefficient", {"b_star"},
                                          "The drag coefficient of a B* value: b_star x "
                                          "12.741621.");
  module.def<&drag_coefficient_to_b_star>("drag_coefficient_to_b_star", {"drag_coefficient"},
                                          "The B* value of a drag coefficient: drag_coefficient "
                                          "/ 12.741621.");
  module.finish();
}

}  // namespace selvarin::bindings
