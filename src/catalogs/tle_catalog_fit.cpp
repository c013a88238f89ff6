// The best-fit TLE of a catalogue: one XP element set fitted to synthetic observations sampled
// from every TLE.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include <fmt/format.h>

#include "bodies/satellite.hpp"
#include "catalogs/tle_catalog.hpp"
#include "estimation/batch_least_squares.hpp"
#include "saal/src/astro.hpp"
#include "support/log.hpp"
#include "support/text.hpp"

namespace selvarin {
namespace {

constexpr const char* kLogTarget = "selvarin::catalogs::tle_catalog";

// The sampling step: 10 minutes, as a day value subtracted repeatedly.
constexpr double kSampleStepDays = 0.006944444444444445;
constexpr double kMinuteDays = 0.0006944444444444445;
constexpr double kSameDayTolerance = 1e-10;
// Radius (km) below which a periapsis sees drag and above which an apoapsis sees SRP.
constexpr double kAltitudeThreshold = 7500.0;
// The most samples one TLE may take: a period of about 69 days. A longer one (a tiny or zero
// mean motion) would otherwise sample for hours or without end.
constexpr std::size_t kMaxSamplesPerTle = 10'000;

// Whether the sample time t still lies in the span that ends (going back) at `limit`.
bool within(double t, double limit) {
  return std::fabs(t - limit) < kSameDayTolerance || t >= limit;
}

Result<void> check_coefficient(const char* name, const std::optional<double>& value) {
  if (value && !std::isfinite(*value)) {
    return Error::value(fmt::format("{} must be a finite number, got {}", name,
                                    text::shortest(*value)));
  }
  return {};
}

}  // namespace

Result<TLE> TLECatalog::fit_best_tle(std::optional<double> srp_coefficient,
                                     std::optional<double> drag_coefficient) const {
  if (auto refused = check_coefficient("srp_coefficient", srp_coefficient); !refused) {
    return std::move(refused).error();
  }
  if (auto refused = check_coefficient("drag_coefficient", drag_coefficient); !refused) {
    return std::move(refused).error();
  }
  std::vector<TLE> list;
  list.reserve(tles.size());
  for (const auto& [key, tle] : tles) list.push_back(tle);
  if (list.empty()) return Error::runtime("TLE catalog is empty");
  for (const TLE& tle : list) {
    if (std::isnan(tle.keplerian_state().epoch.days_since_1950)) {
      raise_fault("TLE " + tle.satellite_id() + " has an epoch that is not a number");
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const TLE& a, const TLE& b) {
    return a.keplerian_state().epoch.days_since_1950 > b.keplerian_state().epoch.days_since_1950;
  });

  // The lower end of each TLE's samples: one period back, or the next older epoch when that is
  // nearer.
  std::vector<double> limits(list.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    const KeplerianState& state = list[k].keplerian_state();
    double n = saal::astro::sma_to_mean_motion(state.elements.semi_major_axis);
    if (state.keplerian_type == KeplerianType::MeanKozaiGP) {
      n = saal::astro::brouwer_to_kozai(state.elements.eccentricity, state.elements.inclination,
                                        n);
    }
    const double e = state.epoch.days_since_1950;
    const double g = e + (-1440.0 / n) * kMinuteDays;
    double limit = g;
    if (k + 1 < list.size()) {
      const double l = list[k + 1].keplerian_state().epoch.days_since_1950;
      if (l >= g && std::fabs(l - g) >= kSameDayTolerance) limit = l;
    }
    limits[k] = limit;
    // Counted before anything is made, so a period of months or a zero mean motion ends here.
    std::size_t samples = 0;
    for (double t = e; within(t, limit); t -= kSampleStepDays) {
      if (++samples > kMaxSamplesPerTle) {
        return Error::runtime(fmt::format(
            "TLE {} needs more than {} samples to cover its period (mean motion {} revolutions "
            "per day)",
            list[k].satellite_id(), kMaxSamplesPerTle, text::shortest(n)));
      }
    }
  }

  std::vector<Observation> observations;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const Epoch& epoch = list[k].keplerian_state().epoch;
    for (double t = epoch.days_since_1950; within(t, limits[k]); t -= kSampleStepDays) {
      Result<Observation> made = list[k].get_observation_at_epoch(Epoch{t, epoch.time_system});
      if (made) observations.push_back(std::move(made).value());
    }
  }
  if (observations.empty()) raise_fault("No observation could be made of the catalog's TLEs");
  log::debug(kLogTarget, "Generated {} observations between {} and {} using {} TLEs",
             observations.size(), observations.back().epoch.to_iso(),
             observations.front().epoch.to_iso(), list.size());

  Satellite a_priori = Satellite::from_tle(list.front());
  const KeplerianElements& elements = a_priori.keplerian_state->elements;
  const double a = elements.semi_major_axis;
  const double e = elements.eccentricity;
  ForceProperties force = a_priori.force_properties;
  bool estimate_srp = false;
  bool estimate_drag = false;
  if (srp_coefficient) {
    force.srp_coefficient = *srp_coefficient;
  } else {
    estimate_srp = a * (1.0 + e) > kAltitudeThreshold;
  }
  if (drag_coefficient) {
    force.drag_coefficient = *drag_coefficient;
  } else {
    estimate_drag = a * (1.0 - e) < kAltitudeThreshold;
  }
  if (Result<void> set = a_priori.set_force_properties(force); !set) {
    return Error::runtime(std::move(set).error().message);
  }

  BatchLeastSquares fit = BatchLeastSquares::create(std::move(observations), std::move(a_priori));
  fit.set_output_type(KeplerianType::MeanBrouwerXP);
  fit.set_estimate_drag(estimate_drag);
  fit.set_estimate_srp(estimate_srp);
  if (Result<void> solved = fit.solve(); !solved) return std::move(solved).error();
  return fit.current_estimate().to_tle();
}

}  // namespace selvarin
