// Python class TopocentricState: topocentric elements at an epoch, read-only.
#include "bindings/elements/elements.hpp"
#include "bodies/observatory.hpp"

namespace selvarin::bindings {
namespace {


// Exposes TopocentricState, built from an epoch and TopocentricElements, as a read-only Python
// class. It also flattens the elements into top-level properties. The angle wrappers call the
// elements' accessor methods, and element<Field> reads one optional field through a pointer to
// member. from_horizon_state adapts the core conversion, which takes a geodetic position, so that
// Python can pass an Observatory instead.
double right_ascension(const TopocentricState& s) { return s.elements.right_ascension(); }
double declination(const TopocentricState& s) { return s.elements.declination(); }

// One optional field of the state's elements.
template <auto Field>
std::optional<double> element(const TopocentricState& state) {
  // The optional is returned as it is, so a missing range or rate reads as None rather than as
  // zero.
  return state.elements.*Field;
}

TopocentricState from_horizon_state(const HorizonState& state, const Observatory& observer) {
  // Only the observatory's geodetic position reaches the conversion.
  return TopocentricState::from_horizon_state(state, observer.geodetic_position());
}

}  // namespace

void add_topocentric_state(py::Module& module) {
  // The same values are readable both through elements and as top-level properties, and both read
  // the one stored elements object.
  py::Class<TopocentricState>(module, "TopocentricState",
                              "Topocentric elements at an epoch.")
      .def_new<&py::construct<TopocentricState, Epoch, TopocentricElements>>({"epoch", "elements"})
      .def_readonly<&TopocentricState::epoch>("epoch", "The epoch (Epoch).")
      .def_readonly<&TopocentricState::elements>("elements",
                                                 "The elements (TopocentricElements).")
      .def_readonly<&right_ascension>("right_ascension", "Right ascension, degrees.")
      .def_readonly<&declination>("declination", "Declination, degrees.")
      .def_readonly<&element<&TopocentricElements::range>>("range", "Range, km, or None.")
      .def_readonly<&element<&TopocentricElements::range_rate>>("range_rate",
                                                                "Range rate, km/s, or None.")
      .def_readonly<&element<&TopocentricElements::right_ascension_rate>>(
          "right_ascension_rate", "Right-ascension rate, degrees per second, or None.")
      .def_readonly<&element<&TopocentricElements::declination_rate>>(
          "declination_rate", "Declination rate, degrees per second, or None.")
      .def_static<&from_horizon_state>(
          "from_horizon_state", {"state", "observer"},
          "The right ascension and declination of date of a HorizonState seen from an "
          "Observatory, with its range as it is and the rates that correspond to the horizon "
          "rates it has.")
      .finish();
}

}  // namespace selvarin::bindings
