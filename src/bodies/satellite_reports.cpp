/*
 * Free functions that pair one satellite with another body and report on the pair. The
 * close-approach, proximity and maneuver reports share one path: the thresholds are checked, a
 * satellite without a Keplerian state ends the call with an absent result, then search_ephemerides
 * builds both ephemerides at kSearchStep through Satellite::get_ephemeris, which may replace each
 * satellite's cached ephemeris, and the matching Ephemeris search runs over [start, end]. The
 * access report samples the satellite at min_duration and searches each observatory's table on the
 * worker pool. The plot, body angles and relative state skip the cache and call
 * get_propagated_state at each epoch.
 */
#include "bodies/satellite_reports.hpp"

#include "bodies/radial_shell.hpp"
#include "elements/angles.hpp"
#include "saal/src/astro.hpp"
#include "saal/src/satellite.hpp"
#include "support/pool.hpp"
#include "support/sampling.hpp"

namespace selvarin {
namespace {

// get_ephemeris samples at the smaller of this step and a quarter of the span, so a short span
// still gets at least four intervals.
constexpr TimeSpan kSearchStep{kSearchStepDays};

// The two ephemerides over [start, end] at the search step, this satellite's first; absent when
// either cannot be built (the second is not attempted when the first fails).
Result<std::optional<std::pair<Ephemeris, Ephemeris>>> search_ephemerides(
    Satellite& satellite, Satellite& other, const Epoch& start, const Epoch& end) {
  using Pair = std::optional<std::pair<Ephemeris, Ephemeris>>;
  // This call may replace the satellite's cached ephemeris before `other` is touched; a refused
  // step returns its error here.
  Result<std::optional<Ephemeris>> mine = satellite.get_ephemeris(start, end, kSearchStep);
  if (!mine) return std::move(mine).error();
  if (!mine.value()) return Pair{};
  // Reached only when the first table exists, so a failed first propagation leaves `other`'s cache
  // as it was.
  Result<std::optional<Ephemeris>> theirs = other.get_ephemeris(start, end, kSearchStep);
  if (!theirs) return std::move(theirs).error();
  if (!theirs.value()) return Pair{};
  return Pair{std::pair{*mine.value(), *theirs.value()}};
}

// Whether the radial shells of the two satellites over [start, end] come within `d` of each
// other (radial_shell: widened beyond the mean-element radii by what SGP4 and the interpolation
// add, so that no pair that comes within `d` is dropped); equality passes.
bool shells_within(const Satellite& a, const Satellite& b, const Epoch& start, const Epoch& end,
                   double d) {
  // Both shells cover the same span; the distance test itself is done by the overload that takes
  // two shells.
  return shells_within(radial_shell(a, start, end), radial_shell(b, start, end), d);
}

// Turns one propagated TEME state into a plot row laid out as in TLECatalog::get_plot_data:
// semi-major axis k[0], eccentricity k[1], inclination k[2] and k[4] in the RAAN column. Apoapsis
// and periapsis radii are a(1 + e) and a(1 - e), e.g. a = 7000 km and e = 0.01 give 7070 and 6930
// km.
OrbitPlotState plot_sample(const CartesianState& state) {
  const CartesianVector& r = state.position;
  const CartesianVector& v = state.velocity;
  // The samples describe the state as the element round trip gives it back.
  const saal::astro::Keplerian k =
      saal::astro::cartesian_to_keplerian({r.x, r.y, r.z, v.x, v.y, v.z});
  // The geodetic point and the radius come from this rebuilt position, not the input, so every
  // column of the row describes the same state.
  const saal::astro::State round_trip = saal::astro::keplerian_to_cartesian(k);
  const CartesianVector position{round_trip[0], round_trip[1], round_trip[2]};
  const saal::astro::Geodetic lla = saal::astro::time_teme_to_lla(
      {position.x, position.y, position.z}, state.epoch.days_since_1950);
  return OrbitPlotState{state.epoch, lla[0], lla[1], lla[2], k[0], k[1], k[2], k[4],
                        position.magnitude(), k[0] * (1.0 + k[1]), k[0] * (1.0 - k[1])};
}

}  // namespace

// The order keeps work low: the threshold is refused first, then the cheap shell test runs before
// anything is propagated. A pair whose shells lie apart returns absent and leaves both caches
// untouched.
Result<std::optional<CloseApproach>> get_close_approach(Satellite& satellite, Satellite& other,
                                                        const Epoch& start, const Epoch& end,
                                                        double distance_threshold) {
  if (auto refused = check_threshold("Distance threshold", distance_threshold); !refused) {
    return std::move(refused).error();
  }
  // A missing Keplerian state gives an absent result, not an error, and nothing is propagated.
  if (!satellite.keplerian_state || !other.keplerian_state) return std::optional<CloseApproach>{};
  if (!shells_within(satellite, other, start, end, distance_threshold)) {
    return std::optional<CloseApproach>{};
  }
  auto pair = search_ephemerides(satellite, other, start, end);
  if (!pair) return std::move(pair).error();
  if (!pair.value()) return std::optional<CloseApproach>{};
  // The span is passed on because the ephemerides may run past `end`, up to their first sample at
  // or after it.
  return pair.value()->first.get_close_approach(pair.value()->second, distance_threshold,
                                                SearchSpan{start, end});
}

// Unlike get_close_approach, there is no shell pre-filter, so both ephemerides are always built
// once the states exist.
Result<std::optional<ProximityReport>> get_proximity_report(Satellite& satellite,
                                                            Satellite& other, const Epoch& start,
                                                            const Epoch& end,
                                                            double distance_threshold) {
  if (auto refused = check_threshold("Distance threshold", distance_threshold); !refused) {
    return std::move(refused).error();
  }
  if (!satellite.keplerian_state || !other.keplerian_state) {
    return std::optional<ProximityReport>{};
  }
  auto pair = search_ephemerides(satellite, other, start, end);
  if (!pair) return std::move(pair).error();
  if (!pair.value()) return std::optional<ProximityReport>{};
  auto event = pair.value()->first.get_proximity_event(pair.value()->second, distance_threshold,
                                                       SearchSpan{start, end});
  if (!event) return std::move(event).error();
  // The report is present even without an event. It is absent only when the satellites lack a
  // state or cannot be propagated, so an empty event list means they did not stay within the
  // threshold.
  ProximityReport report(start, end, distance_threshold);
  if (event.value()) report.events.push_back(*event.value());
  return std::optional<ProximityReport>{std::move(report)};
}

Result<std::optional<ManeuverEvent>> get_maneuver_event(Satellite& satellite, Satellite& future,
                                                        const Epoch& start, const Epoch& end,
                                                        double distance_threshold,
                                                        double velocity_threshold) {
  // Distance is checked before velocity, so when both are bad the distance error is the one
  // returned.
  for (auto refused : {check_threshold("Distance threshold", distance_threshold),
                       check_threshold("Velocity threshold", velocity_threshold)}) {
    if (!refused) return std::move(refused).error();
  }
  if (!satellite.keplerian_state || !future.keplerian_state) {
    return std::optional<ManeuverEvent>{};
  }
  // `future` takes the place of `other`, so its ephemeris is built second, and only after the
  // current element set's one.
  auto pair = search_ephemerides(satellite, future, start, end);
  if (!pair) return std::move(pair).error();
  if (!pair.value()) return std::optional<ManeuverEvent>{};
  return pair.value()->first.get_maneuver_event(pair.value()->second, distance_threshold,
                                                velocity_threshold, SearchSpan{start, end});
}

Result<std::optional<HorizonAccessReport>> get_observatory_access_report(
    Satellite& satellite, const std::vector<Observatory>& observatories, const Epoch& start,
    const Epoch& end, double min_el, TimeSpan min_duration) {
  using Report = std::optional<HorizonAccessReport>;
  // Refused here, before any work, rather than once per observatory on the pool.
  if (auto refused = check_threshold("Minimum elevation", min_el); !refused) {
    return std::move(refused).error();
  }
  // The duration is checked against the span's day counts before any ephemeris is built, because
  // it becomes the sampling step below.
  if (auto refused = access_scan_step(min_duration, start.days_since_1950, end.days_since_1950);
      !refused) {
    return std::move(refused).error();
  }
  Result<std::optional<Ephemeris>> own = satellite.get_ephemeris(start, end, min_duration);
  if (!own) return std::move(own).error();
  if (!own.value()) return Report{};
  const Ephemeris& table = *own.value();
  // Each task builds its site's table and searches it against the shared, read-locked one.
  const auto found = pool::parallel_map(observatories.size(), [&](std::size_t i) {
    const Ephemeris site =
        observatories[i].get_ephemeris(start, end, min_duration).value_or_throw();
    return table.get_horizon_accesses(site, min_el, min_duration, SearchSpan{start, end})
        .value_or_throw();
  });
  HorizonAccessReport report{start, end, min_el, min_duration, {}};
  // Accesses are appended in the order of `found`. An entry without accesses adds nothing, so the
  // report is present even when no observatory sees the satellite.
  for (const auto& accesses : found) {
    if (accesses) {
      report.accesses.insert(report.accesses.end(), accesses->begin(), accesses->end());
    }
  }
  return Report{std::move(report)};
}

// The grid is bounded by the byte cost per plot sample, so an over-long plot is refused here
// rather than after propagation.
Result<sampling::Grid> plot_grid(const Epoch& start, const Epoch& end, TimeSpan step) {
  if (auto refused = check_scan_step(step.days, start.days_since_1950, end.days_since_1950);
      !refused) {
    return std::move(refused).error();
  }
  // Counted before anything is propagated: a span too long for its step is refused at once.
  return sampling::span_grid("Orbit plot", start.days_since_1950, end.days_since_1950, step.days,
                             kEpochToleranceDays, sampling::GridEnd::Within,
                             OrbitPlotData::kBytesPerSample);
}

Result<std::optional<OrbitPlotData>> get_plot_data(const Satellite& satellite, const Epoch& start,
                                                   const Epoch& end, TimeSpan step) {
  Result<sampling::Grid> grid = plot_grid(start, end, step);
  if (!grid) return std::move(grid).error();
  OrbitPlotData plot(satellite.id);
  plot.reserve(grid.value().count);
  for (std::size_t k = 0; k < grid.value().count; ++k) {
    // The first sample keeps `start` exactly as given. Later ones are rebuilt from grid day counts
    // in start's time system, so they do not accumulate step-sized rounding.
    const Epoch epoch = k == 0 ? start : Epoch{grid.value().day(k), start.time_system};
    std::optional<CartesianState> state = satellite.get_propagated_state(epoch);
    // One failed propagation discards the whole plot rather than leaving a gap in it.
    if (!state) return std::optional<OrbitPlotData>{};
    plot.add_state(plot_sample(*state));
  }
  return std::optional<OrbitPlotData>{std::move(plot)};
}

std::optional<BoreToBodyAngles> get_body_angles_at_epoch(const Satellite& satellite,
                                                         const Satellite& other,
                                                         const Epoch& epoch) {
  const std::optional<CartesianState> mine = satellite.get_propagated_state(epoch);
  if (!mine) return std::nullopt;
  const std::optional<CartesianState> theirs = other.get_propagated_state(epoch);
  if (!theirs) return std::nullopt;
  // Sun position is taken from bodies[0..2] and Moon from bodies[3..5], at the same day count as
  // both states.
  const saal::astro::SunMoon bodies =
      saal::astro::get_jpl_sun_and_moon_position(epoch.days_since_1950);
  const CartesianVector& from = mine->position;
  const CartesianVector bore = theirs->position - from;
  // The Earth's centre is the frame origin, so its direction from the satellite is the negated
  // position.
  const CartesianVector earth = CartesianVector{0.0, 0.0, 0.0} - from;
  const CartesianVector sun = CartesianVector{bodies[0], bodies[1], bodies[2]} - from;
  const CartesianVector moon = CartesianVector{bodies[3], bodies[4], bodies[5]} - from;
  // The angles are converted to degrees by multiplying by kDegreesPerRadian.
  return BoreToBodyAngles{bore.angle(earth) * kDegreesPerRadian,
                          bore.angle(sun) * kDegreesPerRadian,
                          bore.angle(moon) * kDegreesPerRadian};
}

std::optional<RelativeState> get_relative_state_at_epoch(const Satellite& satellite,
                                                         const Satellite& origin,
                                                         const Epoch& epoch) {
  const std::optional<CartesianState> secondary = satellite.get_propagated_state(epoch);
  if (!secondary) return std::nullopt;
  const std::optional<CartesianState> primary = origin.get_propagated_state(epoch);
  if (!primary) return std::nullopt;
  auto state_of = [](const CartesianState& s) {
    return saal::satellite::State{s.position.x, s.position.y, s.position.z,
                                  s.velocity.x, s.velocity.y, s.velocity.z};
  };
  // `origin` is passed as the primary, so the axes are built from its state and `satellite` is
  // expressed along them.
  const saal::satellite::RelativeArray values = saal::satellite::get_relative_array(
      state_of(*primary), state_of(*secondary), epoch.days_since_1950, 1);
  namespace value = saal::satellite::relative;
  // The ids are stored origin first, then the satellite, matching the primary and secondary roles
  // above.
  return RelativeState{
      epoch, CartesianVector{values[value::kRadial], values[value::kInTrack],
                             values[value::kCrossTrack]},
      CartesianVector{values[value::kRadialVelocity], values[value::kInTrackVelocity],
                      values[value::kCrossTrackVelocity]},
      origin.id, satellite.id};
}

}  // namespace selvarin
