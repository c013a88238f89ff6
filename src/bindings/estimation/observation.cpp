// Python class Observation: one angular measurement of a satellite from an observer position.
#include "bindings/estimation/estimation.hpp"
#include "bodies/constellation.hpp"
#include "bodies/satellite.hpp"
#include "estimation/observation.hpp"

namespace selvarin::bindings {

// Adds the Observation wrapper. The create factory backs the Python constructor, taking its four
// arguments in the listed order. from_saal_files is bound with def_static, so it is called on the
// class rather than on an instance and returns a list of new observations.
void add_observation(py::Module& module) {
  using O = Observation;
  // In this chain, only get_associations passes py::release_gil, so only it lets other Python
  // threads run while it works. right_ascension, declination, range and range_rate pair a getter
  // with a setter such as set_right_ascension. id and observed_satellite_id bind the field alone,
  // so assignment writes the field directly. Example: setting observed_satellite_id to a
  // satellite's id reattributes the observation without touching epoch or sensor, which stay
  // read-only. The two angle rates are read-only, so Python can set range_rate but not
  // declination_rate.
  py::Class<O>(module, "Observation",
               "A measured TEME line of sight (TopocentricElements) taken by a sensor from an "
               "observer's TEME position (CartesianVector, km) at an epoch. A new observation "
               "has a random UUID as its id and no attributed satellite.")
      .def_new<&O::create>(
          {"sensor", "epoch", "observed_teme_topocentric", "observer_teme_position"})
      .def_static<&O::from_saal_files>(
          "from_saal_files", {"sensor_file", "observation_file"},
          "Reads a sensor file and a B3 observation file (paths, str) into a list of "
          "Observation in file order, each attributed to its record's satellite number; "
          "records of unknown sensors or without an observer position are skipped with a "
          "warning. Raises ValueError naming the file (and the line) that cannot be read.")
      .def<&O::get_residual>(
          "get_residual", {"satellite"},
          "The residual (ObservationResidual) of the line of sight of construction against "
          "the satellite's SGP4 state at the epoch, or None when it cannot be propagated.")
      .def<&O::get_associations>(
          "get_associations", {"constellation"},
          "The associations (ObservationAssociation) with the members of the constellation, "
          "under their keys, graded High below 1 km, Medium below 10 km and Low below 100 km; "
          "members without a state or farther off are left out. The order is not defined. "
          "Runs on the worker pool with the interpreter lock released.",
          py::release_gil)
      .def_readwrite<&O::id>("id", "Identity (str).")
      .def_readonly<&O::epoch>("epoch", "The epoch (Epoch).")
      .def_readonly<&O::sensor>("sensor", "The sensor (Sensor).")
      .def_readwrite<&O::right_ascension, &O::set_right_ascension>(
          "right_ascension",
          "TEME right ascension, degrees; setting it leaves the line of sight used by "
          "residuals as it was.")
      .def_readwrite<&O::declination, &O::set_declination>(
          "declination",
          "TEME declination, degrees; setting it leaves the line of sight used by residuals "
          "as it was.")
      .def_readwrite<&O::range, &O::set_range>("range", "Measured range, km, or None.")
      .def_readwrite<&O::range_rate, &O::set_range_rate>("range_rate",
                                                         "Range rate, km/s, or None.")
      .def_readonly<&O::right_ascension_rate>("right_ascension_rate",
                                              "Right ascension rate, degrees/s, or None.")
      .def_readonly<&O::declination_rate>("declination_rate",
                                          "Declination rate, degrees/s, or None.")
      .def_readwrite<&O::observed_satellite_id>(
          "observed_satellite_id", "Id of the satellite it is attributed to (str), or None.")
      .finish();
}

}  // namespace selvarin::bindings
