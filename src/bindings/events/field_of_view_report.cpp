// Python class FieldOfViewReport: a sensor's look at one epoch and the satellites inside its
// field of view.
#include "bindings/events/events.hpp"

namespace selvarin::bindings {

// Adds FieldOfViewReport, constructed from epoch, sensor_position, sensor_direction, fov_angle and
// reference_frame in that order. A reference_frame other than TEME or J2000 fails at construction
// with selvarin.Fault.
void add_field_of_view_report(py::Module& module) {
  // Unlike the close-approach, maneuver and proximity reports, candidates is bound read-only, so
  // Python code cannot assign candidates to a report it builds. sensor_position is a
  // CartesianVector in km, while sensor_direction is a TopocentricElements, and fov_angle in
  // degrees is the threshold of the screening.
  py::Class<FieldOfViewReport>(module, "FieldOfViewReport",
                               "The satellites inside a sensor's field of view at one epoch; "
                               "a new report lists none. The frame must be TEME or J2000 "
                               "(otherwise selvarin.Fault).")
      .def_new<&py::construct<FieldOfViewReport, Epoch, CartesianVector, TopocentricElements,
                              double, ReferenceFrame>>(
          {"epoch", "sensor_position", "sensor_direction", "fov_angle", "reference_frame"})
      .def_readonly<&FieldOfViewReport::epoch>("epoch", "Epoch of the look.")
      .def_readonly<&FieldOfViewReport::sensor_position>("sensor_position",
                                                         "Sensor position, km "
                                                         "(CartesianVector).")
      .def_readonly<&FieldOfViewReport::sensor_direction>(
          "sensor_direction", "Pointing direction of the sensor (TopocentricElements).")
      .def_readonly<&FieldOfViewReport::fov_angle>(
          "fov_angle", "Angular threshold of the screening, degrees.")
      .def_readonly<&FieldOfViewReport::reference_frame>("reference_frame",
                                                         "Frame of the report: TEME or J2000.")
      .def_readonly<&FieldOfViewReport::candidates>(
          "candidates", "The satellites found (list of FieldOfViewCandidate).")
      .finish();
}

}  // namespace selvarin::bindings
