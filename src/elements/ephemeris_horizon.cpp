// Horizon-crossing and access search: the windows in which a satellite stands above an
// elevation threshold over a site's horizon, both trajectories being ephemerides.
//
// The access search walks the interval both tables cover, asking for one threshold crossing
// after another and pairing entries (rising) with exits (setting). A crossing is found by
// scanning at most every half minimum duration (at most every kSearchStepDays) for a change of
// side, then refined by a safeguarded Newton iteration on the elevation inside that bracket.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "elements/ephemeris.hpp"
#include "elements/ephemeris_scan.hpp"
#include "elements/horizon_state.hpp"
#include "support/log.hpp"
#include "support/text.hpp"

namespace selvarin {
namespace {

using detail::at_or_before;

constexpr std::string_view kLogTarget = "selvarin::elements::ephemeris";

// An elevation within this of the threshold is on it (degrees).
constexpr double kOnThresholdDegrees = 1e-10;
// Below this elevation rate (deg/s) no Newton step is taken.
constexpr double kSmallestElevationRate = 1e-10;
// A bracket narrower than this (s) ends the refinement.
constexpr double kSmallestBracketSeconds = 1e-6;
// Refinement rounds of one crossing.
constexpr int kRefinementRounds = 10;

bool debug_enabled() { return log::enabled(log::Level::Debug); }

std::string iso(const Epoch& epoch) { return epoch.to_iso(); }
std::string plain(double value) { return text::shortest_plain(value); }

// True when a and b (values minus the threshold) are on the same side of it: +0 counts as
// above, -0 as below, NaN is on no side.
bool same_side(double a, double b) {
  return !std::isnan(a) && !std::isnan(b) && std::signbit(a) == std::signbit(b);
}

double elevation_rate(const HorizonState& h) {
  return h.elements.elevation_rate.value_or(std::nan(""));
}

// The search over one pair of locked tables.
class HorizonSearch {
 public:
  HorizonSearch(const EphemerisView& sensor, const EphemerisView& satellite,
                const std::string& satellite_id, const std::string& sensor_id, double min_el)
      : sensor_(sensor),
        satellite_(satellite),
        satellite_id_(satellite_id),
        sensor_id_(sensor_id),
        min_el_(min_el) {}

  // The horizon view of the satellite from the site at a day count; absent when a look-up
  // gives nothing.
  std::optional<HorizonState> state_at(double days, TimeSystem time_system) const {
    const std::optional<CartesianState> site = sensor_.at(days, time_system);
    const std::optional<CartesianState> target = satellite_.at(days, time_system);
    if (!site || !target) return std::nullopt;
    return HorizonState::from_teme_states(*site, *target);
  }
  std::optional<HorizonState> state_at(const Epoch& epoch) const {
    return state_at(epoch.days_since_1950, epoch.time_system);
  }

  double offset(const HorizonState& h) const { return h.elements.elevation - min_el_; }

  // The first crossing of the threshold after `from` up to `to`: the scan points are from +
  // step, from + 2 step, ... and `to` itself, all in from's time system.
  std::optional<HorizonState> next_crossing(const Epoch& from, const Epoch& to,
                                            double step) const;

  const std::string& satellite_id() const { return satellite_id_; }
  const std::string& sensor_id() const { return sensor_id_; }

 private:
  std::optional<HorizonState> refine(const HorizonState& lower, const HorizonState& upper,
                                     const Epoch& est) const;

  const EphemerisView& sensor_;
  const EphemerisView& satellite_;
  const std::string& satellite_id_;
  const std::string& sensor_id_;
  double min_el_;
};

std::optional<HorizonState> HorizonSearch::next_crossing(const Epoch& from, const Epoch& to,
                                                         double step) const {
  std::optional<HorizonState> previous = state_at(from);
  if (!previous) return std::nullopt;
  if (debug_enabled()) {
    log::debug(kLogTarget,
               "Searching for horizon crossings between {} and {} for satellite {} and sensor {}",
               iso(from), iso(to), satellite_id_, sensor_id_);
    log::debug(kLogTarget,
               "At {} satellite {} is {:>3} deg elevation to sensor {} traveling at {:.3f} deg/s",
               iso(previous->epoch), satellite_id_, plain(previous->elements.elevation),
               sensor_id_, elevation_rate(*previous));
  }
  const double last = to.days_since_1950;
  const double first = from.days_since_1950;
  if (at_or_before(last, first)) return std::nullopt;
  for (std::size_t k = 1;; ++k) {
    const detail::ScanPoint point = detail::scan_point(first, k, step, last);
    const double t = point.days;
    std::optional<HorizonState> current = state_at(t, from.time_system);
    if (!current) return std::nullopt;
    const double f_prev = offset(*previous);
    const double f_cur = offset(*current);
    if (!same_side(f_prev, f_cur)) {
      if (debug_enabled()) {
        log::debug(kLogTarget,
                   "Detected {:.2f} deg elevation crossing from {:.2f} deg to {:.2f} deg between "
                   "{} and {} for satellite {} to sensor {}",
                   min_el_, previous->elements.elevation, current->elements.elevation,
                   iso(previous->epoch), iso(current->epoch), satellite_id_, sensor_id_);
      }
      // The straight-line estimate between the two scan points, clamped into them.
      const double interval = (current->epoch - previous->epoch).in_seconds();
      const double rate = (current->elements.elevation - previous->elements.elevation) / interval;
      Epoch est{previous->epoch.days_since_1950 +
                    ((min_el_ - previous->elements.elevation) / rate) / TimeSpan::kSecondsPerDay,
                previous->epoch.time_system};
      const bool previous_lower = current->epoch.days_since_1950 -
                                      previous->epoch.days_since_1950 >=
                                  kEpochToleranceDays;
      const HorizonState& lower = previous_lower ? *previous : *current;
      const HorizonState& upper = previous_lower ? *current : *previous;
      if (std::isnan(est.days_since_1950) ||
          lower.epoch.days_since_1950 - est.days_since_1950 >= kEpochToleranceDays) {
        est = lower.epoch;
      } else if (est.days_since_1950 - upper.epoch.days_since_1950 >= kEpochToleranceDays) {
        est = upper.epoch;
      }
      if (debug_enabled()) {
        log::debug(kLogTarget, "Satellite {} estimated horizon crossing to sensor {} at {}",
                   satellite_id_, sensor_id_, iso(est));
      }
      const bool est_outside =
          from.days_since_1950 - est.days_since_1950 >= kEpochToleranceDays ||
          est.days_since_1950 - to.days_since_1950 >= kEpochToleranceDays;
      if (est_outside) {
        if (debug_enabled()) {
          log::debug(kLogTarget,
                     "Satellite {} estimated horizon crossing to sensor {} at {} is out of "
                     "bounds ({} - {})",
                     satellite_id_, sensor_id_, iso(est), iso(from), iso(to));
        }
      } else if (std::optional<HorizonState> refined = refine(lower, upper, est)) {
        const double at = refined->epoch.days_since_1950;
        if (at_or_before(from.days_since_1950, at) && at_or_before(at, to.days_since_1950)) {
          if (debug_enabled()) {
            log::debug(kLogTarget, "Satellite {} refined horizon crossing to sensor {} at {}",
                       satellite_id_, sensor_id_, iso(refined->epoch));
          }
          return refined;
        }
        if (debug_enabled()) {
          log::debug(kLogTarget,
                     "Satellite {} refined horizon crossing to sensor {} at {} is out of bounds "
                     "({} - {})",
                     satellite_id_, sensor_id_, iso(refined->epoch), iso(from), iso(to));
        }
      }
    }
    if (point.final) return std::nullopt;
    previous = std::move(current);
  }
}

std::optional<HorizonState> HorizonSearch::refine(const HorizonState& lower,
                                                  const HorizonState& upper,
                                                  const Epoch& est) const {
  double f_lo = offset(lower);
  const double f_hi = offset(upper);
  if (std::fabs(f_lo) < kOnThresholdDegrees) return lower;
  if (std::fabs(f_hi) < kOnThresholdDegrees) return upper;
  if (same_side(f_lo, f_hi)) return std::nullopt;
  Epoch lo = lower.epoch;
  Epoch hi = upper.epoch;
  Epoch t = est;
  if (lo.days_since_1950 - t.days_since_1950 >= kEpochToleranceDays) {
    t = lo;
  } else if (t.days_since_1950 - hi.days_since_1950 >= kEpochToleranceDays) {
    t = hi;
  }
  for (int round = 0; round < kRefinementRounds; ++round) {
    const std::optional<HorizonState> h = state_at(t);
    if (!h) return std::nullopt;
    const double f = offset(*h);
    if (std::fabs(f) < kOnThresholdDegrees) return h;
    // Newton on the elevation, kept strictly inside the bracket, else bisection.
    const double rate = elevation_rate(*h);
    Epoch next = t;
    if (std::fabs(rate) > kSmallestElevationRate) {
      next = Epoch{t.days_since_1950 - (f / rate) / TimeSpan::kSecondsPerDay, t.time_system};
      // A Newton step below the day tolerance: t is the crossing as closely as a day count
      // can hold it (1e-10 degree is out of reach at 0.3 microsecond resolution). Bisecting
      // now would throw the converged estimate away when it sits at a bracket end.
      if (std::fabs(next.days_since_1950 - t.days_since_1950) < kEpochToleranceDays) return h;
    }
    const bool inside = next.days_since_1950 > lo.days_since_1950 &&
                        next.days_since_1950 < hi.days_since_1950 &&
                        next.days_since_1950 - lo.days_since_1950 >= kEpochToleranceDays &&
                        hi.days_since_1950 - next.days_since_1950 >= kEpochToleranceDays;
    const TimeSpan bracket = hi - lo;
    if (!inside) next = Epoch{lo.days_since_1950 + bracket.days / 2.0, lo.time_system};
    const std::optional<HorizonState> h_next = state_at(next);
    if (!h_next) return std::nullopt;
    const double f_next = offset(*h_next);
    if (std::fabs(f_next) < kOnThresholdDegrees ||
        std::fabs(bracket.in_seconds()) < kSmallestBracketSeconds) {
      return h_next;
    }
    if (same_side(f_lo, f_next)) {
      lo = next;
      f_lo = f_next;
    } else {
      hi = next;
    }
    t = next;
  }
  return state_at(t);
}

}  // namespace

Result<double> access_scan_step(TimeSpan min_duration, double first_day, double last_day) {
  if (!(min_duration.days > 0.0)) {
    return Error::value(fmt::format("Minimum duration must be a positive number of days, got {}",
                                    text::shortest(min_duration.days)));
  }
  const double step = std::fmin(0.5 * min_duration.days, kSearchStepDays);
  Result<void> checked = check_scan_step(step, first_day, last_day);
  if (!checked) return std::move(checked).error();
  return step;
}

Result<std::optional<std::vector<HorizonAccess>>> Ephemeris::get_horizon_accesses(
    const Ephemeris& sensor, double min_el, TimeSpan min_duration,
    const std::optional<SearchSpan>& span) const {
  using Answer = std::optional<std::vector<HorizonAccess>>;
  if (Result<void> checked = check_threshold("Minimum elevation", min_el); !checked) {
    return std::move(checked).error();
  }
  if (!(min_duration.days > 0.0)) return access_scan_step(min_duration, 0.0, 0.0).error();
  const detail::PairReadLock locks(*sensor.handle_, *handle_);
  if (locks.poisoned()) return Answer{};
  const EphemerisView& site = locks.first();
  const EphemerisView& satellite = locks.second();
  if (site.states.empty() || satellite.states.empty()) return Answer{};
  // Tables that share no time (or a span outside them) have no access: an empty list.
  const std::optional<detail::ScanInterval> interval =
      detail::scan_interval(satellite, site, span);
  if (!interval) return Answer{std::vector<HorizonAccess>{}};
  const Epoch& start = interval->start;
  const Epoch& end = interval->end;
  Result<double> scan_step =
      access_scan_step(min_duration, start.days_since_1950, end.days_since_1950);
  if (!scan_step) return std::move(scan_step).error();
  const double step = scan_step.value();

  const HorizonSearch search(site, satellite, handle_->satellite_id, sensor.handle_->satellite_id,
                             min_el);
  const std::optional<HorizonState> first = search.state_at(start);
  if (!first) return Answer{};

  std::vector<HorizonAccess> accesses;
  std::optional<HorizonState> entry;
  std::optional<HorizonState> exit;
  Epoch t = start;
  auto evaluate = [&]() {
    const TimeSpan duration = exit->epoch - entry->epoch;
    if (std::isnan(duration.days)) raise_fault("Horizon access duration is not a number");
    const bool saved = !(duration.days < min_duration.days);
    if (debug_enabled()) {
      log::debug(kLogTarget, "{} satellite {} {:.1f}s access to sensor {} from {} to {}",
                 saved ? "Saved" : "Skipped", search.satellite_id(), duration.in_seconds(),
                 search.sensor_id(), iso(entry->epoch), iso(exit->epoch));
    }
    if (saved) accesses.push_back(HorizonAccess{search.satellite_id(), search.sensor_id(),
                                                *entry, *exit});
    entry.reset();
    exit.reset();
  };

  if (first->elements.elevation > min_el) {
    entry = first;
    exit = search.next_crossing(start, end, step);
    if (!exit) {
      if (debug_enabled()) {
        log::debug(kLogTarget, "Satellite {} is always above sensor {} horizon between {} and {}",
                   search.satellite_id(), search.sensor_id(), iso(start), iso(end));
      }
      const std::optional<HorizonState> last = search.state_at(end);
      if (!last) return Answer{};
      accesses.push_back(HorizonAccess{search.satellite_id(), search.sensor_id(), *first, *last});
      return Answer{std::move(accesses)};
    }
    t = Epoch{exit->epoch.days_since_1950 + step, exit->epoch.time_system};
  } else {
    entry = search.next_crossing(start, end, step);
    if (!entry) {
      if (debug_enabled()) {
        log::debug(kLogTarget, "Satellite {} is never above sensor {} horizon between {} and {}",
                   search.satellite_id(), search.sensor_id(), iso(start), iso(end));
      }
      return Answer{std::move(accesses)};
    }
    // The scan starts over at the start, so it finds that first crossing again.
    t = start;
  }

  while (at_or_before(t.days_since_1950, end.days_since_1950)) {
    if (entry && exit) evaluate();
    std::optional<HorizonState> crossing = search.next_crossing(t, end, step);
    if (!crossing) break;
    const double rate = elevation_rate(*crossing);
    if (rate > 0.0) {
      if (debug_enabled()) {
        log::debug(kLogTarget, "Found satellite {} entry to sensor {} horizon at {}",
                   search.satellite_id(), search.sensor_id(), iso(crossing->epoch));
      }
      entry = *crossing;
      exit.reset();
    } else if (rate < 0.0) {
      if (debug_enabled()) {
        log::debug(kLogTarget, "Found satellite {} exit from sensor {} horizon at {}",
                   search.satellite_id(), search.sensor_id(), iso(crossing->epoch));
      }
      exit = *crossing;
    }
    t = Epoch{crossing->epoch.days_since_1950 + step, crossing->epoch.time_system};
  }
  if (entry && exit) evaluate();
  return Answer{std::move(accesses)};
}

}  // namespace selvarin
