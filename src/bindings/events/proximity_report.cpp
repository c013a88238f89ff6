// Python class ProximityReport: the parameters of a screening and its proximity events.
#include "bindings/events/events.hpp"

namespace selvarin::bindings {

// Adds ProximityReport, built like CloseApproachReport from start, end and distance_threshold in
// that order, with an empty events list at first.
void add_proximity_report(py::Module& module) {
  // events is the only writable attribute and copies in and out, so edits to a list read from it
  // reach the report only once the list is assigned back.
  py::Class<ProximityReport>(module, "ProximityReport",
                             "The proximity events found between start and end within a "
                             "distance threshold (km); a new report lists none.")
      .def_new<&py::construct<ProximityReport, Epoch, Epoch, double>>(
          {"start", "end", "distance_threshold"})
      .def_readonly<&ProximityReport::start>("start", "Start of the screened span.")
      .def_readonly<&ProximityReport::end>("end", "End of the screened span.")
      .def_readonly<&ProximityReport::distance_threshold>("distance_threshold",
                                                          "Distance threshold, km.")
      .def_readwrite<&ProximityReport::events>(
          "events", "The proximity events (list of ProximityEvent; copies in and out).")
      .finish();
}

}  // namespace selvarin::bindings
