#include "bodies/field_of_view.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "elements/angles.hpp"
#include "support/pool.hpp"

namespace selvarin {

Result<FieldOfViewReport> get_field_of_view_report(const Observatory& observatory,
                                                   const Epoch& epoch,
                                                   const TopocentricElements& sensor_direction,
                                                   double angular_threshold,
                                                   const Constellation& constellation,
                                                   ReferenceFrame reference_frame) {
  if (auto refused = check_threshold("Angular threshold", angular_threshold); !refused) {
    return std::move(refused).error();
  }
  const CartesianVector site = observatory.get_state_at_epoch(epoch).position;
  // The report refuses a frame other than TEME and J2000 before any member is looked at.
  FieldOfViewReport report(epoch, site, sensor_direction, angular_threshold, reference_frame);
  // The local sidereal angle is needed for every candidate; an epoch without one is a fault
  // even when nothing would be kept.
  (void)observatory.get_theta(epoch);

  std::vector<std::pair<const std::string*, const Satellite*>> members;
  members.reserve(constellation.satellites.size());
  for (const auto& [key, satellite] : constellation.satellites) {
    members.emplace_back(&key, &satellite);
  }
  const CartesianVector& direction = sensor_direction.observed_direction();
  auto found = pool::parallel_map(
      members.size(), [&](std::size_t i) -> std::optional<FieldOfViewCandidate> {
        const Satellite& satellite = *members[i].second;
        const std::optional<CartesianState> state = satellite.get_propagated_state(epoch);
        if (!state) return std::nullopt;
        const double angle = (state->position - site).angle(direction) * kDegreesPerRadian;
        if (!(angular_threshold >= angle)) return std::nullopt;
        Result<TopocentricElements> seen =
            observatory.get_topocentric_to_satellite(epoch, satellite, reference_frame);
        // The state was just propagated, so a failure here is a broken invariant.
        if (!seen) raise_fault(std::move(seen).error().message);
        return FieldOfViewCandidate{*members[i].first, std::move(seen).value()};
      });
  for (auto& candidate : found) {
    if (candidate) report.candidates.push_back(std::move(*candidate));
  }
  return report;
}

}  // namespace selvarin
