// Python class ForceProperties: the drag and radiation-pressure model of one object.
#include "bindings/propagation/propagation.hpp"

namespace selvarin::bindings {

// Registers ForceProperties with a constructor of seven doubles. The parameter names are matched
// to the double template arguments by position, and because every argument has the same type,
// reordering only one of the two lists would swap values with no type error.
void add_force_properties(py::Module& module) {
  // srp_area can only be written, while the other six inputs can be both read and written.
  // srp_term, drag_term and b_star are read-only. Their docs give the formulas: for example,
  // drag_area 2, mass 100 and drag_coefficient 2.2 give drag_term 0.044, and b_star is about
  // 0.0034532.
  py::Class<ForceProperties>(
      module, "ForceProperties",
      "Radiation-pressure and drag coefficients with their areas, the mass, and the mean-motion "
      "derivatives an element set carries.")
      .def_new<&py::construct<ForceProperties, double, double, double, double, double, double, double>>(
          {"srp_coefficient", "srp_area", "drag_coefficient", "drag_area", "mass",
                       "mean_motion_dot", "mean_motion_dot_dot"})
      .def_readwrite<&ForceProperties::srp_coefficient>("srp_coefficient",
                                                        "Radiation-pressure coefficient.")
      .def_writeonly<&ForceProperties::srp_area>("srp_area",
                                                 "Area exposed to radiation pressure (set only).")
      .def_readwrite<&ForceProperties::drag_coefficient>("drag_coefficient", "Drag coefficient.")
      .def_readwrite<&ForceProperties::drag_area>("drag_area", "Area exposed to drag.")
      .def_readwrite<&ForceProperties::mass>("mass", "Mass.")
      .def_readwrite<&ForceProperties::mean_motion_dot>(
          "mean_motion_dot", "First time derivative of the mean motion, as an element set carries it.")
      .def_readwrite<&ForceProperties::mean_motion_dot_dot>(
          "mean_motion_dot_dot",
          "Second time derivative of the mean motion, as an element set carries it.")
      .def_readonly<&ForceProperties::srp_term>("srp_term", "srp_area / mass * srp_coefficient.")
      .def_readonly<&ForceProperties::drag_term>("drag_term",
                                                 "drag_area / mass * drag_coefficient.")
      .def_readonly<&ForceProperties::b_star>("b_star", "drag_term / 12.741621.")
      .finish();
}

}  // namespace selvarin::bindings
