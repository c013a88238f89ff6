// The events submodule: event records, reports and the cross-tag records, in the submodule's
// fixed order.
#include "bindings/events/events.hpp"
#include "bindings/register.hpp"

namespace selvarin::bindings {

void register_events(py::Module& parent) {
  py::Module module = py::Module::submodule(parent, "events");
  add_candidate_analysis(module);
  add_close_approach(module);
  add_close_approach_report(module);
  add_cross_tag_evidence(module);
  add_cross_tag_report(module);
  add_cross_tag_result(module);
  add_horizon_access(module);
  add_horizon_access_report(module);
  add_field_of_view_candidate(module);
  add_field_of_view_report(module);
  add_maneuver_event(module);
  add_maneuver_report(module);
  add_proximity_event(module);
  add_proximity_report(module);
  module.finish();
}

}  // namespace selvarin::bindings
