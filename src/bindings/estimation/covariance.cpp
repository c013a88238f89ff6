// Python class Covariance: a 6-by-6 covariance matrix.
#include "bindings/estimation/estimation.hpp"
#include "estimation/covariance.hpp"

namespace selvarin::bindings {

// Adds the Covariance wrapper to the module passed in. Unlike Observation, the chain registers no
// def_new constructor, and the matrix elements are reached only through get_element and
// set_element, not as an attribute.
void add_covariance(py::Module& module) {
  using C = Covariance;
  // Of the exposed members, only set_element writes: sigmas and covariance_type are read-only
  // attributes. The chain ends with finish(), as every class chain in these files does.
  py::Class<C>(module, "Covariance",
               "A 6-by-6 covariance matrix: rows and columns radial, in-track, cross-track "
               "positions (km) then velocities (km/s) for the Relative type.")
      .def<&C::get_element>("get_element", {"i", "j"},
                            "Element at row i, column j (0 to 5).")
      .def<&C::set_element>("set_element", {"i", "j", "value"},
                            "Stores value at row i, column j only.")
      .def_readonly<&C::sigmas>("sigmas", "Square roots of the six diagonal elements.")
      .def_readonly<&C::covariance_type>("covariance_type", "Frame of the matrix (CovarianceType).")
      .finish();
}

}  // namespace selvarin::bindings
