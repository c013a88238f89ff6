// Python class ObservationCollection: simultaneous observations from one observer position seen
// as a field of view.
#include "bindings/estimation/estimation.hpp"
#include "bodies/constellation.hpp"
#include "bodies/satellite.hpp"
#include "estimation/observation_collection.hpp"

namespace selvarin::bindings {

// Adds the ObservationCollection wrapper. The constructor takes one list through C::create, which
// rejects an empty list or mixed observers or epochs. get_list is the static route for a mixed
// list: it groups by epoch and sensor id first and leaves out the groups it cannot build.
void add_observation_collection(py::Module& module) {
  using C = ObservationCollection;
  // field_of_view is twice the largest angle from the mean line of sight: if the widest line of
  // sight is 3 degrees off the mean, it reads 6. The grading thresholds here (5, 50, 500 km) are
  // ten times those of Observation.get_associations (1, 10, 100 km). A 30 km residual range is
  // therefore Medium here but Low there. None of these methods passes release_gil, and all the
  // attributes are read-only.
  py::Class<C>(module, "ObservationCollection",
               "Observations (Observation) made at one epoch from one observer position, seen "
               "as a field of view: the mean of their lines of sight and twice the largest "
               "angle from it. Raises ValueError when the list is empty or the observers or "
               "epochs differ.")
      .def_new<&C::create>({"obs"})
      .def_static<&C::get_list>(
          "get_list", {"obs"},
          "The observations split into collections, one per epoch and sensor id; groups whose "
          "observers differ are left out. The order is not defined.")
      .def<&C::get_visibility>(
          "get_visibility", {"satellite"},
          "Whether the satellite's SGP4 position at the epoch lies in the field (at least 1 "
          "degree from the mean line of sight is allowed); False when it cannot be "
          "propagated.")
      .def<&C::get_association>(
          "get_association", {"satellite"},
          "For a satellite in the field, the association (ObservationAssociation) of the "
          "observation with the smallest residual range, graded High below 5 km, Medium below "
          "50 km and Low below 500 km; or None.")
      .def<&C::get_association_report>(
          "get_association_report", {"satellites"},
          "The one-to-one assignment of the observations to the satellites of the "
          "constellation in the field, by level and then by residual range "
          "(CollectionAssociationReport).")
      .def_readonly<&C::epoch>("epoch", "The common epoch (Epoch).")
      .def_readonly<&C::observations>("observations", "The observations (list of Observation).")
      .def_readonly<&C::sensor_position>("sensor_position",
                                         "The common observer TEME position, km "
                                         "(CartesianVector).")
      .def_readonly<&C::sensor_direction>(
          "sensor_direction",
          "The mean of the unit lines of sight, not normalised (CartesianVector).")
      .def_readonly<&C::field_of_view>("field_of_view",
                                       "Twice the largest angle from the mean line of sight, "
                                       "degrees.")
      .finish();
}

}  // namespace selvarin::bindings
