// Python class ManeuverReport: the parameters of a screening and its maneuvers.
#include "bindings/events/events.hpp"

namespace selvarin::bindings {

// Adds ManeuverReport, constructed from start, end, distance_threshold and velocity_threshold in
// that order. Passed positionally, the two doubles are easy to swap, since py::construct assigns
// them by position.
void add_maneuver_report(py::Module& module) {
  // distance_threshold is in km, while velocity_threshold is in m/s, the unit of
  // ManeuverEvent.delta_v. maneuvers is the one writable attribute and copies in and out, so
  // report.maneuvers.append(e) changes only a temporary list; a changed list must be assigned
  // back.
  py::Class<ManeuverReport>(module, "ManeuverReport",
                            "The maneuvers detected between start and end, with the distance "
                            "(km) and velocity (m/s) thresholds; a new report lists none.")
      .def_new<&py::construct<ManeuverReport, Epoch, Epoch, double, double>>(
          {"start", "end", "distance_threshold", "velocity_threshold"})
      .def_readonly<&ManeuverReport::start>("start", "Start of the screened span.")
      .def_readonly<&ManeuverReport::end>("end", "End of the screened span.")
      .def_readonly<&ManeuverReport::distance_threshold>("distance_threshold",
                                                         "Distance threshold, km.")
      .def_readonly<&ManeuverReport::velocity_threshold>("velocity_threshold",
                                                         "Velocity threshold, m/s.")
      .def_readwrite<&ManeuverReport::maneuvers>(
          "maneuvers", "The maneuvers (list of ManeuverEvent; copies in and out).")
      .finish();
}

}  // namespace selvarin::bindings
