// Python class CartesianState: an immutable position and velocity at an epoch in a frame.
#include "bindings/elements/elements.hpp"

namespace selvarin::bindings {

// Registers the CartesianState class on the given module. The constructor takes epoch, position,
// velocity and frame in that order and forwards them unchanged to CartesianState's four-argument
// constructor.
void add_cartesian_state(py::Module& module) {
  // Every field is read-only. Another state can be had only by building a new one, or from
  // to_frame or to_keplerian, which return new objects and leave this one as it is.
  py::Class<CartesianState>(module, "CartesianState",
                            "A position (km) and velocity (km/s) at an epoch in a reference "
                            "frame.")
      .def_new<&py::construct<CartesianState, Epoch, CartesianVector, CartesianVector,
                              ReferenceFrame>>(
          {"epoch", "position", "velocity", "frame"})
      .def_readonly<&CartesianState::epoch>("epoch", "The epoch (Epoch).")
      .def_readonly<&CartesianState::position>("position", "Position, km (CartesianVector).")
      .def_readonly<&CartesianState::velocity>("velocity",
                                               "Velocity, km/s (CartesianVector).")
      .def_readonly<&CartesianState::frame>("frame", "The reference frame (ReferenceFrame).")
      .def<&CartesianState::to_frame>(
          "to_frame", {"frame"},
          "The state in another frame, at the epoch's day count as it stands; the epoch is "
          "kept.")
      .def<&CartesianState::to_keplerian>(
          "to_keplerian", {},
          "The osculating Keplerian state in this state's frame (type Osculating).")
      .finish();
}

}  // namespace selvarin::bindings
