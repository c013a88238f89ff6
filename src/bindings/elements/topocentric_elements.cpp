// Python class TopocentricElements: right ascension and declination with optional range and
// rates, and the unit direction kept in step with the angles.
#include "bindings/elements/elements.hpp"

namespace selvarin::bindings {
namespace {

// Registers TopocentricElements for Python with make as its constructor, so a new object holds
// only the two angles. Angles are read through accessor methods and written through setters that
// recompute the unit direction. Range and the three rates are plain optional fields.
// observed_direction is read-only, so it changes only when an angle is set.
TopocentricElements make(double right_ascension, double declination) {
  // Only the two angles are supplied, so range and the rates stay absent and read as None until
  // assigned.
  return {right_ascension, declination};
}

}  // namespace

void add_topocentric_elements(py::Module& module) {
  // Writing through set_right_ascension and set_declination keeps observed_direction in step. For
  // example, right ascension 90 and declination 0 give (0, 1, 0). from_j2000 is static and returns
  // new elements rather than changing an object.
  py::Class<TopocentricElements>(
      module, "TopocentricElements",
      "Right ascension and declination in degrees (TEME unless stated otherwise) with an "
      "optional range and optional rates (None when absent), and the unit line-of-sight "
      "vector of the two angles.")
      .def_new<&make>({"right_ascension", "declination"})
      .def_readwrite<&TopocentricElements::right_ascension,
                     &TopocentricElements::set_right_ascension>(
          "right_ascension", "Right ascension, degrees; setting it recomputes the direction.")
      .def_readwrite<&TopocentricElements::declination, &TopocentricElements::set_declination>(
          "declination", "Declination, degrees; setting it recomputes the direction.")
      .def_readwrite<&TopocentricElements::range>("range", "Range, km, or None.")
      .def_readwrite<&TopocentricElements::range_rate>("range_rate",
                                                       "Range rate, km/s, or None.")
      .def_readwrite<&TopocentricElements::right_ascension_rate>(
          "right_ascension_rate", "Right-ascension rate, degrees per second, or None.")
      .def_readwrite<&TopocentricElements::declination_rate>(
          "declination_rate", "Declination rate, degrees per second, or None.")
      .def_readonly<&TopocentricElements::observed_direction>(
          "observed_direction",
          "The unit vector (cos dec cos ra, cos dec sin ra, sin dec) (CartesianVector).")
      .def_static<&TopocentricElements::from_j2000>(
          "from_j2000", {"epoch", "right_ascension", "declination"},
          "Elements of J2000 angles (degrees) rotated to the equinox of date at the epoch's "
          "day count.")
      .finish();
}

}  // namespace selvarin::bindings
