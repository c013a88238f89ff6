// Python class EquinoctialElements: six equinoctial elements, of which only the mean motion is
// readable.
#include "bindings/elements/elements.hpp"

namespace selvarin::bindings {

void add_equinoctial_elements(py::Module& module) {
  py::Class<EquinoctialElements>(
      module, "EquinoctialElements",
      "Equinoctial elements: mean longitude in degrees, mean motion in revolutions per day.")
      .def_new<&py::construct<EquinoctialElements, double, double, double, double, double, double>>(
          {"a_f", "a_g", "chi", "psi", "mean_longitude", "mean_motion"})
      .def_readonly<&EquinoctialElements::mean_motion>("mean_motion",
                                                       "Mean motion, revolutions per day.")
      .def<&EquinoctialElements::to_keplerian>("to_keplerian", {}, "The Keplerian elements.")
      .finish();
}

}  // namespace selvarin::bindings
