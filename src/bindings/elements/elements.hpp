// The wrapper classes of the elements submodule.
#pragma once

#include "bindings/py/py.hpp"
#include "elements/elements.hpp"

namespace selvarin::bindings {

// Each function adds one class to the module it is given. register_elements calls all seventeen in
// its own order, which differs from the order here: there, add_topocentric_state comes last.
void add_tle(py::Module& module);
void add_cartesian_state(py::Module& module);
void add_cartesian_vector(py::Module& module);
void add_keplerian_state(py::Module& module);
void add_keplerian_elements(py::Module& module);
void add_ephemeris(py::Module& module);
void add_spherical_vector(py::Module& module);
void add_topocentric_elements(py::Module& module);
void add_equinoctial_elements(py::Module& module);
void add_geodetic_position(py::Module& module);
void add_horizon_elements(py::Module& module);
void add_horizon_state(py::Module& module);
void add_topocentric_state(py::Module& module);
void add_orbit_plot_state(py::Module& module);
void add_orbit_plot_data(py::Module& module);
void add_relative_state(py::Module& module);
void add_bore_to_body_angles(py::Module& module);

}  // namespace selvarin::bindings
