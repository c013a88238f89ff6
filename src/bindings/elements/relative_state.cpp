// Python classes RelativeState and BoreToBodyAngles.
#include "bindings/elements/elements.hpp"
#include "elements/relative_state.hpp"

namespace selvarin::bindings {

// Registers RelativeState and BoreToBodyAngles, two value classes that Python can construct but
// not change afterwards. Each constructor's keyword list names the construct arguments in their
// order, and every property goes through def_readonly.
void add_relative_state(py::Module& module) {
  // The keywords origin_id and secondary_id fill the properties origin_satellite_id and
  // secondary_satellite_id. Position and velocity are CartesianVector values whose three
  // components mean radial, in-track and cross-track along the origin satellite's axes rather than
  // x, y and z.
  py::Class<RelativeState>(module, "RelativeState",
                           "A secondary satellite's position (km) and velocity (km/s) as radial, "
                           "in-track and cross-track components along the origin satellite's "
                           "axes.")
      .def_new<&py::construct<RelativeState, Epoch, CartesianVector, CartesianVector,
                              std::string, std::string>>(
          {"epoch", "position", "velocity", "origin_id", "secondary_id"})
      .def_readonly<&RelativeState::epoch>("epoch", "The epoch (Epoch).")
      .def_readonly<&RelativeState::position>("position",
                                              "Radial, in-track, cross-track position, km.")
      .def_readonly<&RelativeState::velocity>("velocity",
                                              "Radial, in-track, cross-track velocity, km/s.")
      .def_readonly<&RelativeState::origin_satellite_id>("origin_satellite_id",
                                                         "Id of the origin satellite.")
      .def_readonly<&RelativeState::secondary_satellite_id>("secondary_satellite_id",
                                                            "Id of the secondary satellite.")
      .finish();
}

void add_bore_to_body_angles(py::Module& module) {
  // The three angles are passed in Earth, Sun, Moon order. All three are doubles, so swapping them
  // by position raises no error.
  py::Class<BoreToBodyAngles>(module, "BoreToBodyAngles",
                              "Angles between a line of sight and the directions to the Earth's "
                              "centre, the Sun and the Moon, degrees.")
      .def_new<&py::construct<BoreToBodyAngles, double, double, double>>(
          {"earth_angle", "sun_angle", "moon_angle"})
      .def_readonly<&BoreToBodyAngles::earth_angle>("earth_angle", "Angle to the Earth, degrees.")
      .def_readonly<&BoreToBodyAngles::sun_angle>("sun_angle", "Angle to the Sun, degrees.")
      .def_readonly<&BoreToBodyAngles::moon_angle>("moon_angle", "Angle to the Moon, degrees.")
      .finish();
}

}  // namespace selvarin::bindings
