// Python class ObservationResidual: an observation's miss against a predicted state.
#include "bindings/estimation/estimation.hpp"
#include "estimation/observation_residual.hpp"

namespace selvarin::bindings {

// Adds ObservationResidual with twelve read-only attributes and no constructor. Instances come
// from calls such as Observation.get_residual and from ObservationAssociation.residual.
void add_observation_residual(py::Module& module) {
  using R = ObservationResidual;
  // The pseudo-position is taken on the measured line of sight at the predicted distance. An error
  // purely in angle therefore still shows up in the radial, in-track and cross-track components,
  // even when the measured range agrees with the prediction. Units differ by field: km, km/s,
  // degrees for beta, km^2/s for angular_momentum and s for time.
  py::Class<R>(module, "ObservationResidual",
               "The miss of an observation's line of sight against a predicted state: the "
               "pseudo-position on the line of sight at the predicted distance, relative to the "
               "predicted position in its radial, in-track and cross-track frame.")
      .def_readonly<&R::range>("range", "Separation, km.")
      .def_readonly<&R::time>("time", "Time, s.")
      .def_readonly<&R::radial>("radial", "Radial component, km.")
      .def_readonly<&R::in_track>("in_track", "In-track component, km.")
      .def_readonly<&R::cross_track>("cross_track", "Cross-track component, km.")
      .def_readonly<&R::velocity>("velocity", "Relative speed, km/s.")
      .def_readonly<&R::radial_velocity>("radial_velocity", "Radial velocity, km/s.")
      .def_readonly<&R::in_track_velocity>("in_track_velocity", "In-track velocity, km/s.")
      .def_readonly<&R::cross_track_velocity>("cross_track_velocity",
                                              "Cross-track velocity, km/s.")
      .def_readonly<&R::beta>("beta", "Beta angle, degrees.")
      .def_readonly<&R::height>("height", "Height difference, km.")
      .def_readonly<&R::angular_momentum>("angular_momentum", "Angular momentum, km^2/s.")
      .finish();
}

}  // namespace selvarin::bindings
