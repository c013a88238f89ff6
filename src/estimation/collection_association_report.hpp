// The association report of an observation collection against a constellation: which
// observations went to which satellites, which observations were left over, and which
// satellites matched only loosely.
#pragma once

#include <string>
#include <vector>

#include "estimation/observation.hpp"
#include "estimation/observation_association.hpp"

namespace selvarin {

struct CollectionAssociationReport {
  std::string collection_id;  // the id of the collection the report is about
  // Copies of the collection's observations that no satellite took, in collection order.
  std::vector<Observation> orphan_observations;
  // Every High assignment first, then Medium, then Low, each level by ascending residual
  // range; each observation and each satellite appears at most once.
  std::vector<ObservationAssociation> associations;
  // Keys of the satellites assigned at Medium or Low level, in no defined order.
  std::vector<std::string> moving_satellite_ids;
};

}  // namespace selvarin
