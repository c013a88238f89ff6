/*
 * Fills the parallel plot columns: reserve sizes them ahead, and add_state appends one value to
 * each, which keeps every column the same length.
 */
#include "elements/orbit_plot.hpp"

namespace selvarin {

void OrbitPlotData::add_state(const OrbitPlotState& sample) {
  epochs.push_back(sample.epoch.to_iso());
  latitudes.push_back(sample.latitude);
  longitudes.push_back(sample.longitude);
  altitudes.push_back(sample.altitude);
  semi_major_axes.push_back(sample.semi_major_axis);
  eccentricities.push_back(sample.eccentricity);
  inclinations.push_back(sample.inclination);
  raans.push_back(sample.raan);
  radii.push_back(sample.radius);
  apogee_radii.push_back(sample.apogee_radius);
  perigee_radii.push_back(sample.perigee_radius);
}

void OrbitPlotData::reserve(std::size_t count) {
  epochs.reserve(count);
  // The ten numeric columns share one type, so they are reserved through a list of pointers; the
  // epoch column holds text and is reserved above.
  for (std::vector<double>* column : {&latitudes, &longitudes, &altitudes, &semi_major_axes,
                                      &eccentricities, &inclinations, &raans, &radii,
                                      &apogee_radii, &perigee_radii}) {
    column->reserve(count);
  }
}

}  // namespace selvarin
