// Satellite members that compare the satellite with observations.
#include <cmath>

#include "bodies/satellite.hpp"
#include "estimation/observation.hpp"
#include "estimation/observation_collection.hpp"

namespace selvarin {
namespace {

// Returned by get_residuals and, through it, by get_rms.
constexpr const char* kNoValidResiduals = "No valid residuals computed";

}  // namespace

Result<std::vector<ObservationResidual>> Satellite::get_residuals(
    const std::vector<Observation>& observations) const {
  std::vector<ObservationResidual> residuals;
  // Reserved for the upper bound; skipped observations leave room unused.
  residuals.reserve(observations.size());
  for (const Observation& observation : observations) {
    const std::optional<CartesianState> state = interpolate_state_at_epoch(observation.epoch);
    // An observation that cannot be given a state is dropped without error; only dropping all of
    // them is an error.
    if (!state) continue;
    residuals.push_back(observation.get_residual_from_state(*state));
  }
  if (residuals.empty()) return Error::value(kNoValidResiduals);
  return residuals;
}

Result<double> Satellite::get_rms(const std::vector<Observation>& observations) const {
  Result<std::vector<ObservationResidual>> residuals = get_residuals(observations);
  if (!residuals) return std::move(residuals).error();
  double sum = 0.0;
  for (const ObservationResidual& residual : residuals.value()) {
    sum += residual.range * residual.range;
  }
  // get_residuals never returns an empty list, so the count is at least one. For example, ranges
  // of 3 and 4 km give sqrt(25 / 2) ≈ 3.54 km.
  return std::sqrt(sum / static_cast<double>(residuals.value().size()));
}

std::vector<ObservationAssociation> Satellite::get_associations(
    const std::vector<ObservationCollection>& collections) const {
  std::vector<ObservationAssociation> associations;
  for (const ObservationCollection& collection : collections) {
    // A collection with no association adds nothing; the present ones keep collection order.
    if (auto association = collection.get_association(*this)) {
      associations.push_back(std::move(*association));
    }
  }
  return associations;
}

}  // namespace selvarin
