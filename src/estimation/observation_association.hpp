// The association of an observation with a satellite: the residual and the confidence its range
// earns.
#pragma once

#include <optional>
#include <string>

#include "enums/enums.hpp"
#include "estimation/observation_residual.hpp"

namespace selvarin {

struct ObservationAssociation {
  std::string observation_id;
  std::string satellite_id;
  ObservationResidual residual;
  AssociationConfidence confidence = AssociationConfidence::High;
};

// Exclusive upper bounds (km) of the residual range for each confidence level.
struct ConfidenceTiers {
  double high;
  double medium;
  double low;
};

// The tiers of an association with one satellite (also through collections and cross-tag
// detection).
inline constexpr ConfidenceTiers kSatelliteTiers{5.0, 50.0, 500.0};
// The tighter tiers of an association over a whole constellation, where many candidates compete.
inline constexpr ConfidenceTiers kConstellationTiers{1.0, 10.0, 100.0};

// The level of a residual range (km): High below tiers.high, Medium below tiers.medium, Low
// below tiers.low; absent at or beyond tiers.low and for a range that is not a number.
std::optional<AssociationConfidence> grade_residual_range(double range,
                                                          const ConfidenceTiers& tiers);

}  // namespace selvarin
