// Python class ProximityEvent: read-only; made by the proximity searches.
#include "bindings/events/events.hpp"

namespace selvarin::bindings {

// Adds ProximityEvent as a read-only record with no def_new. Instances can sit in
// ProximityReport.events.
void add_proximity_event(py::Module& module) {
  // Unlike CloseApproach, which holds one epoch and one distance, this record spans start_epoch to
  // end_epoch and keeps both the smallest and the largest separation over that interval, each
  // within the threshold of the search that produced it.
  py::Class<ProximityEvent>(module, "ProximityEvent",
                            "An interval over which two trajectories stay within a distance "
                            "threshold of each other.")
      .def_readonly<&ProximityEvent::primary_id>("primary_id",
                                                 "Satellite id of the searching ephemeris.")
      .def_readonly<&ProximityEvent::secondary_id>("secondary_id",
                                                   "Satellite id of the other ephemeris.")
      .def_readonly<&ProximityEvent::start_epoch>("start_epoch", "Start of the interval.")
      .def_readonly<&ProximityEvent::end_epoch>("end_epoch", "End of the interval.")
      .def_readonly<&ProximityEvent::minimum_distance>("minimum_distance",
                                                       "Smallest separation, km.")
      .def_readonly<&ProximityEvent::maximum_distance>("maximum_distance",
                                                       "Largest separation, km.")
      .finish();
}

}  // namespace selvarin::bindings
