// Python class SphericalVector: range, right ascension and declination, each settable.
#include "bindings/elements/elements.hpp"

namespace selvarin::bindings {

// Registers SphericalVector, constructed from range, right ascension and declination in that
// order. All three are exposed as read-write properties, and to_cartesian converts whatever values
// they currently hold. Range carries no fixed unit, so the Cartesian result has the unit the range
// was given in.
void add_spherical_vector(py::Module& module) {
  py::Class<SphericalVector>(module, "SphericalVector",
                             "A vector as its length and two angles in degrees.")
      .def_new<&py::construct<SphericalVector, double, double, double>>(
          {"range", "right_ascension", "declination"})
      .def_readwrite<&SphericalVector::range>(
          "range", "The length, in the unit of the Cartesian vector it stands for.")
      .def_readwrite<&SphericalVector::right_ascension>("right_ascension",
                                                        "Right ascension, degrees.")
      .def_readwrite<&SphericalVector::declination>("declination", "Declination, degrees.")
      .def<&SphericalVector::to_cartesian>("to_cartesian", {}, "The Cartesian vector.")
      .finish();
}

}  // namespace selvarin::bindings
