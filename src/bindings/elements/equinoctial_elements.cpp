// Python class EquinoctialElements: six equinoctial elements, of which only the mean motion is
// readable.
#include "bindings/elements/elements.hpp"

namespace selvarin::bindings {
namespace {

EquinoctialElements make(double a_f, double a_g, double chi, double psi, double mean_longitude,
                         double mean_motion) {
  return {a_f, a_g, chi, psi, mean_longitude, mean_motion};
}

}  // namespace

void add_equinoctial_elements(py::Module& module) {
  py::Class<EquinoctialElements>(
      module, "EquinoctialElements",
      "EquinoctialElements(a_f, a_g, chi, psi, mean_longitude, mean_motion)\n--\n\n"
      "Equinoctial elements: mean longitude in degrees, mean motion in revolutions per day.")
      .def_new<&make>({"a_f", "a_g", "chi", "psi", "mean_longitude", "mean_motion"})
      .def_readonly<&EquinoctialElements::mean_motion>("mean_motion",
                                                       "Mean motion, revolutions per day.")
      .def<&EquinoctialElements::to_keplerian>("to_keplerian", {}, "The Keplerian elements.")
      .finish();
}

}  // namespace selvarin::bindings
