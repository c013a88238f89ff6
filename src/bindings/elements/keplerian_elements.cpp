// Python class KeplerianElements: six Keplerian elements, each settable.
#include "bindings/elements/elements.hpp"

namespace selvarin::bindings {

// Registers the Python class KeplerianElements on the given module. It provides a six-argument
// constructor and exposes the six elements as read-write properties. Apoapsis and periapsis are
// read-only properties. Three methods return the mean motion for a chosen element-set type, the
// mean elements and the equinoctial elements. Each of those methods returns a new object rather
// than changing this one.
void add_keplerian_elements(py::Module& module) {
  // The keyword names given to def_new must follow the order of the six doubles in the construct
  // call, or reordering one list silently swaps elements. Apoapsis and periapsis are member
  // functions, as KeplerianState's wrappers show by calling them, so they cannot be set and follow
  // whatever a and e hold when read.
  py::Class<KeplerianElements>(
      module, "KeplerianElements",
      "Keplerian elements: semi-major axis in km, angles in degrees.")
      .def_new<&py::construct<KeplerianElements, double, double, double, double, double, double>>(
          {"semi_major_axis", "eccentricity", "inclination", "raan",
                       "argument_of_perigee", "mean_anomaly"})
      .def_readwrite<&KeplerianElements::semi_major_axis>("semi_major_axis",
                                                          "Semi-major axis, km.")
      .def_readwrite<&KeplerianElements::eccentricity>("eccentricity", "Eccentricity.")
      .def_readwrite<&KeplerianElements::inclination>("inclination", "Inclination, degrees.")
      .def_readwrite<&KeplerianElements::raan>(
          "raan", "Right ascension of the ascending node, degrees.")
      .def_readwrite<&KeplerianElements::argument_of_perigee>("argument_of_perigee",
                                                              "Argument of perigee, degrees.")
      .def_readwrite<&KeplerianElements::mean_anomaly>("mean_anomaly", "Mean anomaly, degrees.")
      .def_readonly<&KeplerianElements::apoapsis>("apoapsis", "Apoapsis radius a(1 + e), km.")
      .def_readonly<&KeplerianElements::periapsis>("periapsis", "Periapsis radius a(1 - e), km.")
      .def<&KeplerianElements::get_mean_motion>(
          "get_mean_motion", {"element_type"},
          "Mean motion in revolutions per day for a KeplerianType (Kozai for MeanKozaiGP).")
      .def<&KeplerianElements::to_mean>("to_mean", {},
                                        "The mean elements of these osculating elements.")
      .def<&KeplerianElements::to_equinoctial>("to_equinoctial", {},
                                               "The equinoctial elements.")
      .finish();
}

}  // namespace selvarin::bindings
