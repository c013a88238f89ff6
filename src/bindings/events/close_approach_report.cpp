// Python class CloseApproachReport: the parameters of a screening and its close approaches.
#include "bindings/events/events.hpp"

namespace selvarin::bindings {

// Adds CloseApproachReport. Its constructor takes start, end and distance_threshold in that order,
// and the report starts with an empty close_approaches list.
void add_close_approach_report(py::Module& module) {
  // close_approaches is the only writable attribute, and it copies in and out. Appending to the
  // list read from it leaves the report unchanged, so a changed list must be assigned back, as in
  // report.close_approaches = items.
  py::Class<CloseApproachReport>(module, "CloseApproachReport",
                                 "The close approaches found between start and end below a "
                                 "distance threshold (km); a new report lists none.")
      .def_new<&py::construct<CloseApproachReport, Epoch, Epoch, double>>(
          {"start", "end", "distance_threshold"})
      .def_readonly<&CloseApproachReport::start>("start", "Start of the screened span.")
      .def_readonly<&CloseApproachReport::end>("end", "End of the screened span.")
      .def_readonly<&CloseApproachReport::distance_threshold>("distance_threshold",
                                                              "Distance threshold, km.")
      .def_readwrite<&CloseApproachReport::close_approaches>(
          "close_approaches", "The close approaches (list of CloseApproach; copies in and out).")
      .finish();
}

}  // namespace selvarin::bindings
