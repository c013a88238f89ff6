// Python class ManeuverEvent: read-only; made by the maneuver searches.
#include "bindings/events/events.hpp"

namespace selvarin::bindings {

// Adds ManeuverEvent as a read-only record with no def_new. Instances can sit in
// ManeuverReport.maneuvers.
void add_maneuver_event(py::Module& module) {
  // delta_v is in m/s, not the km/s used by the residual velocities, and its components lie along
  // the radial, in-track and cross-track directions rather than inertial axes.
  py::Class<ManeuverEvent>(module, "ManeuverEvent",
                           "A velocity change detected between two element sets of one "
                           "satellite.")
      .def_readonly<&ManeuverEvent::satellite_id>("satellite_id", "Id of the satellite.")
      .def_readonly<&ManeuverEvent::epoch>("epoch", "Epoch of the maneuver.")
      .def_readonly<&ManeuverEvent::delta_v>("delta_v",
                                             "Velocity change, m/s: radial, in-track, "
                                             "cross-track (CartesianVector).")
      .finish();
}

}  // namespace selvarin::bindings
