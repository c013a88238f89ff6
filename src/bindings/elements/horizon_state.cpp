// Python class HorizonState: horizon elements at an epoch; every field settable.
#include <type_traits>
#include <utility>

#include "bindings/elements/elements.hpp"
#include "bodies/observatory.hpp"

namespace selvarin::bindings {
namespace {


// One field of the state's elements, read and written in place.
template <auto Field>
auto element(const HorizonState& state) {
  // Reads one HorizonElements member through a pointer-to-member. auto deduces a non-reference
  // type, so Python receives a copy of the value.
  return state.elements.*Field;
}

// The plain type of the member behind Field, with const and reference removed, so each setter
// takes exactly the type its field holds.
template <auto Field>
using FieldType = std::remove_cvref_t<decltype(std::declval<HorizonElements&>().*Field)>;

template <auto Field>
void set_element(HorizonState& state, FieldType<Field> value) {
  // Writes into the elements stored in this HorizonState. A Python assignment such as
  // state.azimuth = 10.0 changes the state itself, whereas changing an object read from
  // state.elements does not, since that property hands out a copy.
  state.elements.*Field = std::move(value);
}

// The core builder takes a geodetic position, so the Observatory is reduced to
// observer.geodetic_position() before the call.
HorizonState from_topocentric_state(const TopocentricState& state, const Observatory& observer) {
  return HorizonState::from_topocentric_state(state, observer.geodetic_position());
}

}  // namespace

// Registers the HorizonState class on the given module. The constructor takes epoch and elements
// in that order.
void add_horizon_state(py::Module& module) {
  // The six flat properties each instantiate element and set_element with a different member
  // pointer. They reach the stored elements directly, alongside the whole-object elements
  // property.
  py::Class<HorizonState>(module, "HorizonState",
                          "Horizon elements at an epoch.")
      .def_new<&py::construct<HorizonState, Epoch, HorizonElements>>({"epoch", "elements"})
      .def_readwrite<&HorizonState::epoch>("epoch", "The epoch (Epoch).")
      .def_readwrite<&HorizonState::elements>("elements",
                                              "The elements (HorizonElements; copy in, copy "
                                              "out).")
      .def_readwrite<&element<&HorizonElements::azimuth>,
                     &set_element<&HorizonElements::azimuth>>("azimuth", "Azimuth, degrees.")
      .def_readwrite<&element<&HorizonElements::elevation>,
                     &set_element<&HorizonElements::elevation>>("elevation",
                                                                "Elevation, degrees.")
      .def_readwrite<&element<&HorizonElements::range>, &set_element<&HorizonElements::range>>(
          "range", "Range, km, or None.")
      .def_readwrite<&element<&HorizonElements::range_rate>,
                     &set_element<&HorizonElements::range_rate>>("range_rate",
                                                                 "Range rate, km/s, or None.")
      .def_readwrite<&element<&HorizonElements::azimuth_rate>,
                     &set_element<&HorizonElements::azimuth_rate>>(
          "azimuth_rate", "Azimuth rate, degrees per second, or None.")
      .def_readwrite<&element<&HorizonElements::elevation_rate>,
                     &set_element<&HorizonElements::elevation_rate>>(
          "elevation_rate", "Elevation rate, degrees per second, or None.")
      .def_static<&HorizonState::from_teme_states>(
          "from_teme_states", {"sensor_teme", "target_teme"},
          "The target seen from the sensor in its local horizon, at the sensor's epoch; both "
          "states are taken as TEME.")
      .def_static<&from_topocentric_state>(
          "from_topocentric_state", {"state", "observer"},
          "The azimuth and elevation of a TopocentricState seen from an Observatory, with its "
          "range as it is and no rates.")
      .finish();
}

}  // namespace selvarin::bindings
