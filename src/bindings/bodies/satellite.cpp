// Python class Satellite: a body propagated through its TLE, with an ephemeris cache.
#include "bindings/bodies/bodies.hpp"
#include "bodies/satellite.hpp"
#include "bodies/satellite_reports.hpp"
#include "estimation/observation.hpp"
#include "estimation/observation_collection.hpp"

namespace selvarin::bindings {
namespace {

// Gives Python's to_tle a None result for a satellite with no element set, instead of calling
// Satellite::to_tle on it.
std::optional<TLE> to_tle(const Satellite& satellite) {
  // The check must come before the call, because satellite.to_tle() is reached only when
  // keplerian_state holds a value. For example, a satellite whose keplerian_state was set to None
  // returns None here.
  if (!satellite.keplerian_state) return std::nullopt;
  // The TLE from the core is wrapped in the optional, so Python receives either a TLE or None.
  return satellite.to_tle();
}

}  // namespace

// Registers the Satellite class on the given module. The constructor takes no arguments and
// forwards to Satellite::create. get_plot_data, get_close_approach, the three report and event
// builders, get_body_angles_at_epoch and get_relative_state_at_epoch are free functions bound as
// methods, each with this satellite as its first argument. get_proximity_report,
// get_maneuver_event and get_observatory_access_report are given py::release_gil; the other
// methods here are not.
void add_satellite(py::Module& module) {
  // Some Python names differ from the C++ members they bind. get_state_at_epoch calls
  // Satellite::get_propagated_state. The read-only property geodetic_position calls
  // get_geodetic_position. to_tle goes through the local wrapper rather than the member.
  // keplerian_state and force_properties are written through set_keplerian_state and
  // set_force_properties, so any work those setters do runs on assignment. id, name and norad_id
  // are assigned to their fields directly. periapsis and apoapsis have no setters. The extra
  // "satellite_id" argument on id is passed to def_readwrite as it stands.
  py::Class<Satellite>(module, "Satellite",
                       "An orbiting body propagated with SGP4 through its TLE, with a cache of "
                       "the last ephemeris it built.")
      .def_new<&Satellite::create>({})
      .def_static<&Satellite::from_tle>("from_tle", {"tle"},
                                        "A satellite propagated through a copy of `tle`.")
      .def_readwrite<&Satellite::id>("id", "Identity.", "satellite_id")
      .def_readwrite<&Satellite::name>("name", "Name, or None.")
      .def_readwrite<&Satellite::norad_id>("norad_id", "Catalogue number.")
      .def_readwrite<&Satellite::keplerian_state, &Satellite::set_keplerian_state>(
          "keplerian_state",
          "The element set (KeplerianState), or None; setting a mean state rebuilds the TLE.")
      .def_readwrite<&Satellite::force_properties, &Satellite::set_force_properties>(
          "force_properties", "Force properties; setting them rebuilds the TLE.")
      .def_readonly<&Satellite::periapsis>("periapsis", "Periapsis radius a(1 - e), km, or None.")
      .def_readonly<&Satellite::apoapsis>("apoapsis", "Apoapsis radius a(1 + e), km, or None.")
      .def_readonly<&Satellite::get_geodetic_position>(
          "geodetic_position", "Geodetic position of the stored elements at their epoch, or None.")
      .def<&to_tle>("to_tle", {}, "A new TLE of the satellite's elements, or None without them.")
      .def<&Satellite::get_propagated_state>("get_state_at_epoch", {"epoch"},
                                             "The SGP4 TEME state at an epoch, or None.")
      .def<&Satellite::step_to_epoch>("step_to_epoch", {"epoch"}, "Re-epochs the satellite's TLE.")
      .def<&Satellite::get_ephemeris>("get_ephemeris", {"start_epoch", "end_epoch", "step"},
                                      "The ephemeris over [start_epoch, end_epoch], from the "
                                      "cache when it serves, or None when the satellite cannot "
                                      "be propagated.")
      .def<&get_plot_data>("get_plot_data", {"start", "end", "step"},
                           "Orbit plot samples from start to end, or None when a state cannot be "
                           "propagated.")
      .def<&get_close_approach>("get_close_approach",
                                {"other", "start_epoch", "end_epoch", "distance_threshold"},
                                "The closest approach of `other` below the threshold (km), "
                                "or None.")
      .def<&get_proximity_report>("get_proximity_report",
                                  {"other", "start_epoch", "end_epoch", "distance_threshold"},
                                  "Whether `other` stays within the threshold (km): a report, "
                                  "or None when a satellite cannot be propagated.",
                                  py::release_gil)
      .def<&get_maneuver_event>("get_maneuver_event",
                                {"future_sat", "start", "end", "distance_threshold",
                                 "velocity_threshold"},
                                "A maneuver between this satellite and its later element set "
                                "(velocity threshold in m/s), or None.",
                                py::release_gil)
      .def<&get_observatory_access_report>(
          "get_observatory_access_report",
          {"observatories", "start", "end", "min_el", "min_duration"},
          "The windows above min_el (degrees) lasting at least min_duration over each "
          "observatory, or None when the satellite cannot be propagated.",
          py::release_gil)
      .def<&get_body_angles_at_epoch>("get_body_angles_at_epoch", {"other", "epoch"},
                                      "Angles from the line of sight to `other` to the Earth, "
                                      "Sun and Moon, degrees; or None.")
      .def<&get_relative_state_at_epoch>("get_relative_state_at_epoch", {"origin", "epoch"},
                                         "This satellite's state relative to `origin`, or None.")
      .def<&Satellite::get_residuals>(
          "get_residuals", {"obs"},
          "The residual of each observation against the satellite's state at its epoch (from "
          "the cached ephemeris when it covers the epoch), in observation order; observations "
          "without a state are skipped. Raises ValueError when none gives a residual.")
      .def<&Satellite::get_rms>("get_rms", {"obs"},
                                "The root mean square of the residual ranges of get_residuals, "
                                "km. Raises ValueError when no observation gives a residual.")
      .def<&Satellite::get_associations>(
          "get_associations", {"collections"},
          "The association (ObservationAssociation) of the satellite with each collection "
          "(ObservationCollection) whose field it is in, from the collection's best "
          "observation, in collection order; collections without one are left out.")
      .finish();
}

}  // namespace selvarin::bindings
