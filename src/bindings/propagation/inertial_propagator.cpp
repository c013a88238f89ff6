// Python class InertialPropagator: an element set propagated with SGP4.
#include "bindings/propagation/propagation.hpp"

namespace selvarin::bindings {
namespace {

// Turns the Result of the propagator's own call into an optional. A failed SGP4 step therefore
// reaches Python as None rather than an exception, and the error details are dropped.
std::optional<CartesianState> get_cartesian_state_at_epoch(const InertialPropagator& p,
                                                           const Epoch& epoch) {
  Result<CartesianState> state = p.get_cartesian_state_at_epoch(epoch);
  if (!state) return std::nullopt;
  return state.value();
}

// Goes through the stored TLE rather than the propagator itself. With no TLE it raises the fault
// kOsculatingNotImplemented, while an SGP4 failure on a TLE that is present gives None.
std::optional<KeplerianState> get_keplerian_state_at_epoch(const InertialPropagator& p,
                                                           const Epoch& epoch) {
  if (!p.tle()) raise_fault(kOsculatingNotImplemented);
  Result<KeplerianState> state = p.tle()->get_keplerian_state_at_epoch(epoch);
  if (!state) return std::nullopt;
  return state.value();
}

}  // namespace

// Instances are built through the static from_tle, which takes a TLE; keplerian_state and
// force_properties are exposed read-only.
void add_inertial_propagator(py::Module& module) {
  py::Class<InertialPropagator>(module, "InertialPropagator",
                                "Propagation of an element set with SGP4.")
      .def_static<&py::construct<InertialPropagator, TLE>>("from_tle", {"tle"},
                                                          "A propagator holding a copy of `tle`.")
      .def_readonly<&InertialPropagator::keplerian_state>("keplerian_state",
                                                          "The element set's stored state.")
      .def_readonly<&InertialPropagator::force_properties>(
          "force_properties", "The element set's force properties.")
      .def<&get_cartesian_state_at_epoch>("get_cartesian_state_at_epoch", {"epoch"},
                                          "The SGP4 TEME state at an epoch, or None when SGP4 "
                                          "fails.")
      .def<&get_keplerian_state_at_epoch>("get_keplerian_state_at_epoch", {"epoch"},
                                          "The SGP4 mean elements at an epoch, or None when "
                                          "SGP4 fails.")
      .finish();
}

}  // namespace selvarin::bindings
