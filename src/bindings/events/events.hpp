// The wrapper classes of the events submodule: the event records of the searches, the reports
// that gather them and the records of a cross-tag analysis.
#pragma once

#include "bindings/py/py.hpp"
#include "events/events.hpp"

namespace selvarin::bindings {

void add_candidate_analysis(py::Module& module);
void add_close_approach(py::Module& module);
void add_close_approach_report(py::Module& module);
void add_cross_tag_evidence(py::Module& module);
void add_cross_tag_report(py::Module& module);
void add_cross_tag_result(py::Module& module);
void add_horizon_access(py::Module& module);
void add_horizon_access_report(py::Module& module);
void add_field_of_view_candidate(py::Module& module);
void add_field_of_view_report(py::Module& module);
void add_maneuver_event(py::Module& module);
void add_maneuver_report(py::Module& module);
void add_proximity_event(py::Module& module);
void add_proximity_report(py::Module& module);

}  // namespace selvarin::bindings
