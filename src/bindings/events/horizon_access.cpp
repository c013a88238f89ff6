// Python class HorizonAccess: made by the access searches; its entry and exit states can be
// replaced.
#include "bindings/events/events.hpp"

namespace selvarin::bindings {

// Adds HorizonAccess with no def_new. satellite_id and observatory_id are read-only, while start
// and end are bound read-write so that the entry and exit HorizonState values can be replaced.
void add_horizon_access(py::Module& module) {
  // When the satellite is already above the threshold at the span's start, start holds that start
  // instead of a crossing, and end likewise holds the span's end when the satellite stays above. A
  // window equal to the whole span can therefore contain no crossing at all.
  py::Class<HorizonAccess>(module, "HorizonAccess",
                           "One window in which a satellite stands above a sensor's elevation "
                           "threshold.")
      .def_readonly<&HorizonAccess::satellite_id>("satellite_id", "Id of the satellite.")
      .def_readonly<&HorizonAccess::observatory_id>("observatory_id",
                                                    "Id of the sensor-side ephemeris.")
      .def_readwrite<&HorizonAccess::start>("start",
                                            "The entry (HorizonState), or the span's start "
                                            "when already above.")
      .def_readwrite<&HorizonAccess::end>("end",
                                          "The exit (HorizonState), or the span's end when "
                                          "always above.")
      .finish();
}

}  // namespace selvarin::bindings
