// Python class Observatory: a ground site with its sensors, its TEME position and sidereal
// angle, and the topocentric view of a satellite from it.
#include "bindings/bodies/bodies.hpp"
#include "bodies/field_of_view.hpp"
#include "bodies/observatory.hpp"
#include "bodies/satellite.hpp"

namespace selvarin::bindings {

// Registers the Observatory class on the given module. Each chained call adds one constructor,
// static method, property or method to the same class builder, and finish() ends the chain after
// the last one. The constructor takes latitude, longitude and altitude in that order and passes
// them to Observatory::create.
void add_observatory_class(py::Module& module) {
  // id and name are written straight into their fields. latitude, longitude and altitude are
  // written through the class's set_latitude, set_longitude and set_altitude methods. sensors has
  // no setter, so sensors are added only through add_sensor. get_field_of_view_report is a free
  // function bound as a method, with the Observatory as its first argument. It is the only entry
  // here given py::release_gil.
  py::Class<Observatory>(module, "Observatory",
                         "A ground site at a geodetic latitude and longitude (degrees) and "
                         "altitude (km), carrying a list of sensors. A new site has a random "
                         "UUID as its id, no name and no sensors.")
      .def_new<&Observatory::create>({"latitude", "longitude", "altitude"})
      .def_static<&Observatory::from_cartesian_state>(
          "from_cartesian_state", {"state"},
          "The site under a state's position (taken to TEME at its epoch's Greenwich angle); a "
          "new id.")
      .def_readwrite<&Observatory::id>("id", "Identity (str).", "site_id")
      .def_readwrite<&Observatory::name>("name", "Name, or None; None removes it.")
      .def_readwrite<&Observatory::latitude, &Observatory::set_latitude>(
          "latitude", "Geodetic latitude, degrees.")
      .def_readwrite<&Observatory::longitude, &Observatory::set_longitude>("longitude",
                                                                           "Longitude, degrees.")
      .def_readwrite<&Observatory::altitude, &Observatory::set_altitude>("altitude",
                                                                         "Altitude, km.")
      .def_readonly<&Observatory::sensors>("sensors",
                                           "A new list of copies of the sensors, in the order "
                                           "added.")
      .def<&Observatory::add_sensor>("add_sensor", {"sensor"}, "Appends a copy of `sensor`.")
      .def<&Observatory::get_state_at_epoch>(
          "get_state_at_epoch", {"epoch"},
          "The site's TEME position (km) at the epoch's day count, with velocity (0, 0, 0) "
          "(CartesianState).")
      .def<&Observatory::get_theta>(
          "get_theta", {"epoch"},
          "The local sidereal angle, radians: the FK5 Greenwich angle plus the longitude, not "
          "reduced to a turn.")
      .def<&Observatory::get_topocentric_to_satellite>(
          "get_topocentric_to_satellite", {"epoch", "sat", "reference_frame"},
          "Right ascension, declination (degrees), range (km) and their rates of the satellite "
          "seen from the site (TopocentricElements). For J2000 the angles are J2000 ones while "
          "the rates and observed_direction stay those of TEME. Raises RuntimeError when the "
          "satellite cannot be propagated.")
      .def<&get_field_of_view_report>(
          "get_field_of_view_report",
          {"epoch", "sensor_direction", "angular_threshold", "sats", "reference_frame"},
          "The satellites of `sats` whose line of sight from the site lies within "
          "angular_threshold (degrees) of the sensor direction at the epoch, keyed by their "
          "constellation keys, with their topocentric elements in reference_frame (TEME or "
          "J2000) (FieldOfViewReport).",
          py::release_gil)
      .finish();
}

}  // namespace selvarin::bindings
