// Python class FieldOfViewCandidate: read-only; made by the field-of-view screening.
#include "bindings/events/events.hpp"

namespace selvarin::bindings {

// Adds FieldOfViewCandidate as a read-only record with no def_new. Instances appear in
// FieldOfViewReport.candidates, each pairing a satellite id with its direction from the sensor.
void add_field_of_view_candidate(py::Module& module) {
  py::Class<FieldOfViewCandidate>(module, "FieldOfViewCandidate",
                                  "A satellite inside a sensor's field of view.")
      .def_readonly<&FieldOfViewCandidate::satellite_id>("satellite_id", "Id of the satellite.")
      .def_readonly<&FieldOfViewCandidate::direction>(
          "direction", "Its direction from the sensor (TopocentricElements).")
      .finish();
}

}  // namespace selvarin::bindings
