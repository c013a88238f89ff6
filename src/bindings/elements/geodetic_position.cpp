// Python class GeodeticPosition: latitude, longitude and altitude, read-only.
#include "bindings/elements/elements.hpp"

namespace selvarin::bindings {

// Registers the GeodeticPosition class on the given module. The constructor takes latitude,
// longitude and altitude in that order. All three are read-only, so a different position needs a
// new object.
void add_geodetic_position(py::Module& module) {
  py::Class<GeodeticPosition>(module, "GeodeticPosition",
                              "A geodetic position.")
      .def_new<&py::construct<GeodeticPosition, double, double, double>>(
          {"latitude", "longitude", "altitude"})
      .def_readonly<&GeodeticPosition::latitude>("latitude", "Geodetic latitude, degrees.")
      .def_readonly<&GeodeticPosition::longitude>("longitude", "Longitude, degrees.")
      .def_readonly<&GeodeticPosition::altitude>("altitude", "Altitude, km.")
      .finish();
}

}  // namespace selvarin::bindings
