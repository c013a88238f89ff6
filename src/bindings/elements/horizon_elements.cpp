// Python class HorizonElements: azimuth and elevation with optional range and rates, each
// settable.
#include "bindings/elements/elements.hpp"

namespace selvarin::bindings {
namespace {

// Range and rates start absent.
HorizonElements make(double azimuth, double elevation) {
  // Brace-initialises in the struct's member order, so azimuth and elevation must stay
  // HorizonElements' first two members for this to fill the right fields.
  return {azimuth, elevation, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace

// Registers the HorizonElements class on the given module. The Python constructor goes through the
// local make, so it takes only azimuth and elevation. Range and the three rates are set afterwards
// through their properties.
void add_horizon_elements(py::Module& module) {
  // Every field except xa_rae is assigned directly. xa_rae is read-only and comes from a
  // HorizonElements member of that name.
  py::Class<HorizonElements>(module, "HorizonElements",
                             "Azimuth and elevation in degrees with an optional range and "
                             "optional rates (None when absent).")
      .def_new<&make>({"azimuth", "elevation"})
      .def_readwrite<&HorizonElements::azimuth>("azimuth", "Azimuth, degrees.")
      .def_readwrite<&HorizonElements::elevation>("elevation", "Elevation, degrees.")
      .def_readwrite<&HorizonElements::range>("range", "Range, km, or None.")
      .def_readwrite<&HorizonElements::range_rate>("range_rate", "Range rate, km/s, or None.")
      .def_readwrite<&HorizonElements::azimuth_rate>("azimuth_rate",
                                                     "Azimuth rate, degrees per second, or None.")
      .def_readwrite<&HorizonElements::elevation_rate>(
          "elevation_rate", "Elevation rate, degrees per second, or None.")
      .def_readonly<&HorizonElements::xa_rae>(
          "xa_rae",
          "The list [range or 1.0, azimuth, elevation, range rate, azimuth rate, elevation "
          "rate] (absent rates 0.0).")
      .finish();
}

}  // namespace selvarin::bindings
