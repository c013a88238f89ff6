// Python class Constellation: satellites under text keys and the operations over all of them.
#include "bindings/bodies/bodies.hpp"
#include "bodies/constellation.hpp"
#include "estimation/observation_collection.hpp"

namespace selvarin::bindings {
namespace {

// Both thresholds must be passed; None stands for the default.
Result<CrossTagReport> detect_cross_tags(Constellation& constellation, Satellite& uct,
                                         const std::vector<Observation>& observations,
                                         const Epoch& start, const Epoch& end,
                                         py::Nullable<double> proximity_threshold,
                                         py::Nullable<double> confidence_threshold) {
  // Each threshold's value is passed on as it came, None included. Whatever default None stands
  // for is settled by Constellation::detect_cross_tags, not here.
  return constellation.detect_cross_tags(uct, observations, start, end,
                                         proximity_threshold.value, confidence_threshold.value);
}

}  // namespace

// Registers Constellation with Python. The constructor takes no arguments, and len and the
// read-only count both come from Constellation::count. Reading a subscript uses at, while
// assigning a subscript and add both use insert; iteration and keys both use keys. The batch
// propagation, ephemeris, screening, maneuver, association and cross-tag methods are registered
// with py::release_gil, while get_states_at_epoch, get_plot_data and step_to_epoch are not.
// detect_cross_tags is bound through the local wrapper rather than the member function.
void add_constellation(py::Module& module) {
  py::Class<Constellation>(module, "Constellation",
                           "Satellites under text keys, with batch states, ephemerides and "
                           "screening over all of them.")
      .def_new<&py::construct<Constellation>>({})
      .def_static<&Constellation::from_tle_catalog>(
          "from_tle_catalog", {"catalog"},
          "The catalogue's TLEs as satellites under the catalogue's keys, named after it.")
      .def_static<&Constellation::is_gpu_available>("is_gpu_available", {},
                                                    "Check if GPU acceleration is available")
      .def_readwrite<&Constellation::name>("name", "Name, or None.")
      .def_readonly<&Constellation::count>("count", "Number of satellites.")
      .def_len<&Constellation::count>()
      .def_subscript<&Constellation::at>("satellite_id")
      .def_assign_subscript<&Constellation::insert>("satellite_id", "state")
      .def_contains<&Constellation::contains>("key")
      .def_iter<&Constellation::keys>()
      .def<&Constellation::insert>("add", {"satellite_id", "sat"},
                                   "Stores a copy of `sat` under the key, replacing an entry "
                                   "already there.")
      .def<&Constellation::get>("get", {"satellite_id"},
                                "A copy of the satellite under the key, or None.")
      .def<&Constellation::remove>("remove", {"satellite_id"},
                                   "Removes the satellite under the key, if there is one.")
      .def<&Constellation::clear>("clear", {}, "Removes every satellite; the name stays.")
      .def<&Constellation::keys>("keys", {}, "A new list of the keys.")
      .def<&Constellation::get_states_at_epoch>(
          "get_states_at_epoch", {"epoch"},
          "Every satellite's TEME state at the epoch (None where it cannot be propagated).")
      .def<&Constellation::get_states_at_epochs>(
          "get_states_at_epochs", {"epochs", "backend"},
          "Get states at multiple epochs using batch propagation (GPU-accelerated when "
          "available)\n\n"
          "Args:\n"
          "    epochs: sequence of Epoch\n"
          "    backend: PropagationBackend or None (every backend gives the same states)\n\n"
          "Returns:\n"
          "    Dictionary mapping satellite ID to list of states (one per epoch)",
          py::release_gil)
      .def<&Constellation::get_batch_ephemeris>(
          "get_batch_ephemeris", {"start", "end", "step", "backend"},
          "Get batch ephemeris for all satellites\n\n"
          "Args:\n"
          "    start: first Epoch of the grid\n"
          "    end: last Epoch of the grid (included when the grid reaches it)\n"
          "    step: TimeSpan between grid epochs\n"
          "    backend: PropagationBackend or None (every backend gives the same states)\n\n"
          "Returns:\n"
          "    Dictionary mapping satellite ID to list of states",
          py::release_gil)
      .def<&Constellation::get_plot_data>(
          "get_plot_data", {"start", "end", "step"},
          "Every satellite's orbit plot; satellites that cannot be propagated are missing.")
      .def<&Constellation::step_to_epoch>(
          "step_to_epoch", {"epoch"},
          "Re-epochs every satellite's TLE in place and returns a constellation of the stepped "
          "satellites.")
      .def<&Constellation::get_ephemeris>(
          "get_ephemeris", {"start_epoch", "end_epoch", "step_size"},
          "Every satellite's ephemeris over the span (from its cache when that serves), or None "
          "where it cannot be propagated; new ones replace the satellites' caches.",
          py::release_gil)
      .def<&Constellation::cache_ephemeris>(
          "cache_ephemeris", {"start", "end", "step"},
          "Cache ephemeris for all satellites in the constellation\n\n"
          "Args:\n"
          "    start: first Epoch of the span\n"
          "    end: last Epoch of the span\n"
          "    step: TimeSpan between samples",
          py::release_gil)
      .def<&Constellation::get_ca_report_vs_one>(
          "get_ca_report_vs_one", {"sat", "start", "end", "distance_threshold"},
          "The close approaches (km) of `sat` with the satellites whose shells come within the "
          "threshold of its own, its own id left out (CloseApproachReport).",
          py::release_gil)
      .def<&Constellation::get_ca_report_vs_many>(
          "get_ca_report_vs_many", {"start", "end", "distance_threshold"},
          "The close approaches (km) of every pair of satellites whose shells come within the "
          "threshold, in pair order (CloseApproachReport).",
          py::release_gil)
      .def<&Constellation::get_proximity_report_vs_one>(
          "get_proximity_report_vs_one", {"sat", "start", "end", "distance_threshold"},
          "Whether `sat` stays within the threshold (km) of each satellite (ProximityReport).",
          py::release_gil)
      .def<&Constellation::get_proximity_report_vs_many>(
          "get_proximity_report_vs_many", {"start", "end", "distance_threshold"},
          "Whether each pair of satellites stays within the threshold (km) (ProximityReport).",
          py::release_gil)
      .def<&Constellation::get_horizon_access_report>(
          "get_horizon_access_report", {"site", "start", "end", "min_el", "min_duration"},
          "The windows in which each satellite stands above min_el (degrees) over the site for "
          "at least min_duration (HorizonAccessReport).",
          py::release_gil)
      .def<&Constellation::get_maneuver_events>(
          "get_maneuver_events",
          {"future_sats", "start", "end", "distance_threshold", "velocity_threshold"},
          "The maneuvers between each satellite and the one under the same key in `future_sats` "
          "(velocity threshold in m/s) (ManeuverReport).",
          py::release_gil)
      .def<&Constellation::get_association_reports>(
          "get_association_reports", {"collections"},
          "Get association reports for multiple observation collections\n\n"
          "Args:\n"
          "    collections: sequence of ObservationCollection\n\n"
          "Returns:\n"
          "    List of CollectionAssociationReport, one per input collection",
          py::release_gil)
      .def<&detect_cross_tags>(
          "detect_cross_tags",
          {"uct", "observations", "start", "end", "proximity_threshold", "confidence_threshold"},
          "Judge an uncorrelated track: a real new object or a cross-tag of a satellite\n\n"
          "Args:\n"
          "    uct: Satellite of the track (its cached ephemeris may be replaced)\n"
          "    observations: sequence of Observation (copied)\n"
          "    start: first Epoch of the span\n"
          "    end: last Epoch of the span\n"
          "    proximity_threshold: km, or None for 10.0\n"
          "    confidence_threshold: fraction a verdict needs, or None for 0.75\n\n"
          "Returns:\n"
          "    CrossTagReport with the verdict, the best candidate's evidence and every "
          "candidate's analysis",
          py::release_gil)
      .finish();
}

}  // namespace selvarin::bindings
