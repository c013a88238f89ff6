// Python class CollectionAssociationReport: the assignment of a collection's observations to
// satellites.
#include "bindings/estimation/estimation.hpp"
#include "estimation/collection_association_report.hpp"

namespace selvarin::bindings {

// Registers CollectionAssociationReport as a read-only result class with no constructor binding.
// Python obtains one from other operations and reads its three lists: the associations, the
// observations left unmatched, and the ids of satellites matched only at Medium or Low level.
void add_collection_association_report(py::Module& module) {
  using R = CollectionAssociationReport;
  // Assignment is one to one, so each observation of the collection appears either in one
  // association or in orphan_observations.
  py::Class<R>(module, "CollectionAssociationReport",
               "The observations of a collection assigned to satellites, one to one: the "
               "associations, the observations left over and the satellites that matched only "
               "at Medium or Low level.")
      .def_readonly<&R::associations>(
          "associations",
          "High, then Medium, then Low, each by ascending residual range (list of "
          "ObservationAssociation).")
      .def_readonly<&R::orphan_observations>(
          "orphan_observations",
          "The observations no satellite took, in collection order (list of Observation).")
      .def_readonly<&R::moving_satellite_ids>(
          "moving_satellite_ids",
          "Keys of the satellites assigned at Medium or Low level (list of str, no defined "
          "order).")
      .finish();
}

}  // namespace selvarin::bindings
