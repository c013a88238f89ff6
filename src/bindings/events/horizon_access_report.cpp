// Python class HorizonAccessReport: read-only; made by the access screenings.
#include "bindings/events/events.hpp"

namespace selvarin::bindings {

// Adds HorizonAccessReport, which is fully read-only and has no def_new, unlike the close-approach
// and proximity reports. Python code reads it but can neither build nor change it.
void add_horizon_access_report(py::Module& module) {
  // duration_threshold is a TimeSpan rather than a number: accesses shorter than it are not
  // reported. elevation_threshold in degrees is the level that bounds each HorizonAccess window in
  // accesses.
  py::Class<HorizonAccessReport>(module, "HorizonAccessReport",
                                 "The horizon accesses found between start and end, with the "
                                 "thresholds of the screening.")
      .def_readonly<&HorizonAccessReport::start>("start", "Start of the screened span.")
      .def_readonly<&HorizonAccessReport::end>("end", "End of the screened span.")
      .def_readonly<&HorizonAccessReport::elevation_threshold>("elevation_threshold",
                                                               "Elevation threshold, degrees.")
      .def_readonly<&HorizonAccessReport::duration_threshold>(
          "duration_threshold", "Shortest access reported (TimeSpan).")
      .def_readonly<&HorizonAccessReport::accesses>("accesses",
                                                    "The accesses (list of HorizonAccess).")
      .finish();
}

}  // namespace selvarin::bindings
