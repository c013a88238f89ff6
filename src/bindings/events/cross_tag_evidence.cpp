// Python class CrossTagEvidence: what one observation collection says about one candidate.
#include "bindings/events/events.hpp"

namespace selvarin::bindings {

// Adds CrossTagEvidence, built from eight arguments matched to the py::construct type list by
// position. The two bools, for example, are approved_satellite_matched then uct_was_visible, and
// swapping their names would go unnoticed since both types are bool.
void add_cross_tag_evidence(py::Module& module) {
  using E = CrossTagEvidence;
  // conclusion is a plain str holding one of three vote words, not a CrossTagResult. These are the
  // votes that CandidateAnalysis counts into its three vote fields. orphan_count is passed
  // separately from orphan_observations, so nothing in this binding keeps it equal to the list's
  // length.
  py::Class<E>(module, "CrossTagEvidence",
               "What one observation collection says about one candidate: its associations, "
               "its orphan observations, whether the track was in view, and its vote.")
      .def_new<&py::construct<E, Epoch, std::string, std::uint64_t, bool, bool, std::string,
                              std::vector<ObservationAssociation>, std::vector<Observation>>>(
          {"epoch", "sensor_id", "orphan_count", "approved_satellite_matched", "uct_was_visible",
           "conclusion", "approved_associations", "orphan_observations"})
      .def_readonly<&E::epoch>("epoch", "Epoch of the collection.")
      .def_readonly<&E::sensor_id>("sensor_id", "Id of the collection's sensor (str).")
      .def_readonly<&E::orphan_count>("orphan_count",
                                      "Observations associated with no satellite.")
      .def_readonly<&E::approved_satellite_matched>(
          "approved_satellite_matched",
          "Whether observations were associated with the candidate (bool).")
      .def_readonly<&E::uct_was_visible>(
          "uct_was_visible", "Whether the track lay in the collection's field of view (bool).")
      .def_readonly<&E::conclusion>("conclusion",
                                    "The vote: \"REAL_UCT\", \"CROSS_TAG\" or \"INCONCLUSIVE\".")
      .def_readonly<&E::approved_associations>(
          "approved_associations",
          "The associations with the candidate (list of ObservationAssociation).")
      .def_readonly<&E::orphan_observations>(
          "orphan_observations", "The observations associated with no satellite (list of "
                                 "Observation).")
      .finish();
}

}  // namespace selvarin::bindings
