// The elements submodule: vectors, states and element sets. The classes are added in the
// submodule's fixed order; the classes of later parts of the system take their places in it as
// they arrive.
#include "bindings/elements/elements.hpp"
#include "bindings/register.hpp"

namespace selvarin::bindings {

void register_elements(py::Module& parent) {
  py::Module module = py::Module::submodule(parent, "elements");
  add_tle(module);
  add_cartesian_state(module);
  add_cartesian_vector(module);
  add_keplerian_state(module);
  add_keplerian_elements(module);
  add_ephemeris(module);
  add_spherical_vector(module);
  add_topocentric_elements(module);
  add_equinoctial_elements(module);
  add_geodetic_position(module);
  add_horizon_elements(module);
  add_horizon_state(module);
  add_orbit_plot_state(module);
  add_orbit_plot_data(module);
  add_relative_state(module);
  add_bore_to_body_angles(module);
  add_topocentric_state(module);
  module.finish();
}

}  // namespace selvarin::bindings
