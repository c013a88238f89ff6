// Reports and geometry of one satellite against another body: close approach, proximity,
// maneuver, orbit plot, body angles and relative state.
#pragma once

#include <optional>

#include <vector>

#include "bodies/observatory.hpp"
#include "bodies/satellite.hpp"
#include "elements/orbit_plot.hpp"
#include "elements/relative_state.hpp"
#include "events/events.hpp"
#include "support/sampling.hpp"

namespace selvarin {

// The closest approach of `other` to `satellite` over [start, end] below the threshold (km).
// Absent when either has no Keplerian state, when their shells lie farther apart than the
// threshold, or when either cannot be propagated. Both ephemeris caches may be replaced.
Result<std::optional<CloseApproach>> get_close_approach(Satellite& satellite, Satellite& other,
                                                        const Epoch& start, const Epoch& end,
                                                        double distance_threshold);

// Whether the two stay within the threshold (km) over [start, end]: a report with that one
// event, or none.
Result<std::optional<ProximityReport>> get_proximity_report(Satellite& satellite,
                                                            Satellite& other, const Epoch& start,
                                                            const Epoch& end,
                                                            double distance_threshold);

// Whether `future` (the same satellite from a later element set) parts from `satellite` with a
// relative velocity of at least velocity_threshold (m/s) at a close approach within
// distance_threshold (km).
Result<std::optional<ManeuverEvent>> get_maneuver_event(Satellite& satellite, Satellite& future,
                                                        const Epoch& start, const Epoch& end,
                                                        double distance_threshold,
                                                        double velocity_threshold);

// The windows in which the satellite stands above min_el (degrees) over each observatory's
// horizon for at least min_duration, observatory by observatory in the order given, searched on
// the worker pool (call with the interpreter lock released). The satellite's ephemeris is
// sampled at min_duration. Absent when the satellite cannot be propagated; a bad duration is a
// value error.
Result<std::optional<HorizonAccessReport>> get_observatory_access_report(
    Satellite& satellite, const std::vector<Observatory>& observatories, const Epoch& start,
    const Epoch& end, double min_el, TimeSpan min_duration);

// The orbit plot of the propagated states start, start + step, ... (end included when it lies
// on the grid up to rounding). Absent when a state cannot be propagated; a step that does not
// advance the day counts is a value error; a plot with more samples than a result may hold
// (sampling::span_grid) is a memory error, before anything is propagated.
Result<std::optional<OrbitPlotData>> get_plot_data(const Satellite& satellite, const Epoch& start,
                                                   const Epoch& end, TimeSpan step);

// The grid get_plot_data samples over [start, end] at `step`, with its refusals (a bad step, a
// plot too large to hold); nothing is propagated.
Result<sampling::Grid> plot_grid(const Epoch& start, const Epoch& end, TimeSpan step);

// The angles between the line of sight from `satellite` to `other` and the directions from
// `satellite` to the Earth's centre, the Sun and the Moon.
std::optional<BoreToBodyAngles> get_body_angles_at_epoch(const Satellite& satellite,
                                                         const Satellite& other,
                                                         const Epoch& epoch);

// The state of `satellite` relative to `origin`, along `origin`'s radial, in-track and
// cross-track axes.
std::optional<RelativeState> get_relative_state_at_epoch(const Satellite& satellite,
                                                         const Satellite& origin,
                                                         const Epoch& epoch);

}  // namespace selvarin
