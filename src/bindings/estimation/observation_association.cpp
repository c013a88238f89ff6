// Python class ObservationAssociation: an observation matched to a satellite with a confidence.
#include "bindings/estimation/estimation.hpp"
#include "estimation/observation_association.hpp"

namespace selvarin::bindings {

// Adds ObservationAssociation with no def_new and only four read-only attributes. Python code can
// read a record it receives, for instance from Observation.get_associations, but cannot assign its
// fields.
void add_observation_association(py::Module& module) {
  using A = ObservationAssociation;
  py::Class<A>(module, "ObservationAssociation",
               "An observation matched to a satellite: the residual and the confidence its "
               "range earns.")
      .def_readonly<&A::observation_id>("observation_id", "Id of the observation (str).")
      .def_readonly<&A::satellite_id>("satellite_id", "Id or key of the satellite (str).")
      .def_readonly<&A::residual>("residual", "The residual (ObservationResidual).")
      .def_readonly<&A::confidence>("confidence", "The level (AssociationConfidence).")
      .finish();
}

}  // namespace selvarin::bindings
