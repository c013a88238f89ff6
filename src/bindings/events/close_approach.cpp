// Python class CloseApproach: read-only; made by the close-approach searches.
#include "bindings/events/events.hpp"

namespace selvarin::bindings {

// Adds CloseApproach as a read-only record with no def_new. The searches fill in these records,
// which can sit in CloseApproachReport.close_approaches.
void add_close_approach(py::Module& module) {
  // Each record holds a single epoch and a single distance, the minimum, unlike ProximityEvent,
  // which spans an interval.
  py::Class<CloseApproach>(module, "CloseApproach",
                           "The closest approach of two trajectories found by a search.")
      .def_readonly<&CloseApproach::primary_id>("primary_id",
                                                "Satellite id of the searching ephemeris.")
      .def_readonly<&CloseApproach::secondary_id>("secondary_id",
                                                  "Satellite id of the other ephemeris.")
      .def_readonly<&CloseApproach::epoch>("epoch", "Epoch of the smallest separation.")
      .def_readonly<&CloseApproach::distance>("distance", "The smallest separation, km.")
      .finish();
}

}  // namespace selvarin::bindings
