#include "estimation/observation_association.hpp"

namespace selvarin {

std::optional<AssociationConfidence> grade_residual_range(double range,
                                                          const ConfidenceTiers& tiers) {
  // Every comparison with NaN is false, so a range that is not a number falls through.
  if (range < tiers.high) return AssociationConfidence::High;
  if (range < tiers.medium) return AssociationConfidence::Medium;
  if (range < tiers.low) return AssociationConfidence::Low;
  return std::nullopt;
}

}  // namespace selvarin
