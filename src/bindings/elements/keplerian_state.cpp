// Python class KeplerianState: Keplerian elements at an epoch in a frame, of a labelled type;
// only the epoch and the type can be changed.
#include "bindings/elements/elements.hpp"

namespace selvarin::bindings {
namespace {


// One element of the state's elements.
template <auto Field>
double element(const KeplerianState& state) {
  // Exposes KeplerianState to Python with the nested elements flattened into top-level read-only
  // properties. element<Field> reads one field of the elements through a pointer to member. The
  // apoapsis and periapsis wrappers forward to the elements' own methods. Only epoch and type are
  // writable, and writing them relabels the state without recomputing any element. to_cartesian
  // and to_frame return new objects, so a state in another frame comes only from to_frame.
  return state.elements.*Field;
}

// def_readonly takes a function of the state, while apoapsis is a method of the nested elements,
// so these wrappers forward the call; for example a = 7000 km and e = 0.1 give 7700 km and 6300
// km.
double apoapsis(const KeplerianState& state) { return state.elements.apoapsis(); }
double periapsis(const KeplerianState& state) { return state.elements.periapsis(); }

}  // namespace

void add_keplerian_state(py::Module& module) {
  // The constructor keyword is keplerian_type but the matching property is named type. frame has
  // no setter, so changing frame means calling to_frame, which also changes the type to
  // Osculating.
  py::Class<KeplerianState>(module, "KeplerianState",
                            "Keplerian elements at an epoch in a reference frame, labelled with "
                            "their element-set type.")
      .def_new<&py::construct<KeplerianState, Epoch, KeplerianElements, ReferenceFrame,
                              KeplerianType>>(
          {"epoch", "elements", "frame", "keplerian_type"})
      .def_readonly<&element<&KeplerianElements::semi_major_axis>>("semi_major_axis",
                                                                   "Semi-major axis, km.")
      .def_readonly<&element<&KeplerianElements::eccentricity>>("eccentricity", "Eccentricity.")
      .def_readonly<&element<&KeplerianElements::inclination>>("inclination",
                                                               "Inclination, degrees.")
      .def_readonly<&element<&KeplerianElements::raan>>(
          "raan", "Right ascension of the ascending node, degrees.")
      .def_readonly<&element<&KeplerianElements::argument_of_perigee>>(
          "argument_of_perigee", "Argument of perigee, degrees.")
      .def_readonly<&element<&KeplerianElements::mean_anomaly>>("mean_anomaly",
                                                                "Mean anomaly, degrees.")
      .def_readonly<&apoapsis>("apoapsis", "Apoapsis radius a(1 + e), km.")
      .def_readonly<&periapsis>("periapsis", "Periapsis radius a(1 - e), km.")
      .def_readonly<&KeplerianState::mean_motion>(
          "mean_motion", "Mean motion for the state's own type, revolutions per day.")
      .def_readwrite<&KeplerianState::epoch>(
          "epoch", "The epoch (Epoch); setting it relabels the elements without propagating.")
      .def_readwrite<&KeplerianState::keplerian_type>(
          "type", "The element-set type (KeplerianType); setting it converts nothing.")
      .def_readonly<&KeplerianState::frame>("frame", "The reference frame (ReferenceFrame).")
      .def<&KeplerianState::to_cartesian>(
          "to_cartesian", {},
          "The Cartesian state of the elements taken as osculating, same epoch and frame.")
      .def<&KeplerianState::to_frame>("to_frame", {"frame"},
                                      "The osculating elements in another frame (type "
                                      "Osculating).")
      .finish();
}

}  // namespace selvarin::bindings
