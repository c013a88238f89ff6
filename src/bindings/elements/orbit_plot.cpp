// Python classes OrbitPlotState and OrbitPlotData; objects come from other operations.
#include "bindings/elements/elements.hpp"
#include "elements/orbit_plot.hpp"

namespace selvarin::bindings {

// Registers two read-only classes for orbit plots. OrbitPlotState is one sample. OrbitPlotData
// holds the same quantities for many samples as column lists. Neither class has a constructor
// binding, so Python gets instances only from the operations that build plots. No property of
// either class has a setter.
void add_orbit_plot_state(py::Module& module) {
  // Eleven values of one sample, all through def_readonly. The epoch here is an Epoch object,
  // unlike the text epochs of OrbitPlotData.
  py::Class<OrbitPlotState>(module, "OrbitPlotState", "One sample of an orbit plot.")
      .def_readonly<&OrbitPlotState::epoch>("epoch", "The epoch (Epoch).")
      .def_readonly<&OrbitPlotState::latitude>("latitude", "Geodetic latitude, degrees.")
      .def_readonly<&OrbitPlotState::longitude>("longitude", "Longitude, degrees.")
      .def_readonly<&OrbitPlotState::altitude>("altitude", "Altitude, km.")
      .def_readonly<&OrbitPlotState::semi_major_axis>("semi_major_axis", "Semi-major axis, km.")
      .def_readonly<&OrbitPlotState::eccentricity>("eccentricity", "Eccentricity.")
      .def_readonly<&OrbitPlotState::inclination>("inclination", "Inclination, degrees.")
      .def_readonly<&OrbitPlotState::raan>("raan", "Right ascension of the node, degrees.")
      .def_readonly<&OrbitPlotState::radius>("radius", "Radius, km.")
      .def_readonly<&OrbitPlotState::apogee_radius>("apogee_radius", "Apogee radius, km.")
      .def_readonly<&OrbitPlotState::perigee_radius>("perigee_radius", "Perigee radius, km.")
      .finish();
}

// The columns are parallel: entry i of every list, epochs included, belongs to sample i. Epochs
// are kept as epoch text rather than Epoch objects, so comparing them with an OrbitPlotState epoch
// needs a conversion first.
void add_orbit_plot_data(py::Module& module) {
  py::Class<OrbitPlotData>(module, "OrbitPlotData",
                           "A satellite's orbit plot as column series, one entry per sample.")
      .def_readonly<&OrbitPlotData::satellite_id>("satellite_id", "Id of the plotted satellite.")
      .def_readonly<&OrbitPlotData::epochs>("epochs", "Sample epochs as epoch text.")
      .def_readonly<&OrbitPlotData::latitudes>("latitudes", "Geodetic latitudes, degrees.")
      .def_readonly<&OrbitPlotData::longitudes>("longitudes", "Longitudes, degrees.")
      .def_readonly<&OrbitPlotData::altitudes>("altitudes", "Altitudes, km.")
      .def_readonly<&OrbitPlotData::semi_major_axes>("semi_major_axes", "Semi-major axes, km.")
      .def_readonly<&OrbitPlotData::eccentricities>("eccentricities", "Eccentricities.")
      .def_readonly<&OrbitPlotData::inclinations>("inclinations", "Inclinations, degrees.")
      .def_readonly<&OrbitPlotData::raans>("raans", "Right ascensions of the node, degrees.")
      .def_readonly<&OrbitPlotData::radii>("radii", "Radii, km.")
      .def_readonly<&OrbitPlotData::apogee_radii>("apogee_radii", "Apogee radii, km.")
      .def_readonly<&OrbitPlotData::perigee_radii>("perigee_radii", "Perigee radii, km.")
      .finish();
}

}  // namespace selvarin::bindings
