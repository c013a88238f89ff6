// The verdict of a cross-tag analysis of an uncorrelated track (UCT): is it a new object, or a
// second track of a known satellite? One CrossTagReport with the verdict and the evidence behind
// it, and one CandidateAnalysis per satellite that came close to the track, each carrying one
// CrossTagEvidence per observation collection analysed. Plain values: the constellation's
// cross-tag detection decides every field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/observation.hpp"
#include "estimation/observation_association.hpp"
#include "time/epoch.hpp"

namespace selvarin {

enum class CrossTagResult : std::uint8_t {
  NoProximityFound = 0,
  NoObservationsDuringProximity = 1,
  InsufficientEvidence = 2,
  RealUCT = 3,
  CrossTag = 4,
};

// The member's name, as written after "CrossTagResult." in its repr.
constexpr std::string_view name_of(CrossTagResult value) {
  switch (value) {
    case CrossTagResult::NoProximityFound:
      return "NoProximityFound";
    case CrossTagResult::NoObservationsDuringProximity:
      return "NoObservationsDuringProximity";
    case CrossTagResult::InsufficientEvidence:
      return "InsufficientEvidence";
    case CrossTagResult::RealUCT:
      return "RealUCT";
    case CrossTagResult::CrossTag:
      return "CrossTag";
  }
  return "NoProximityFound";
}

// What one observation collection says about one candidate.
struct CrossTagEvidence {
  Epoch epoch;            // the collection's epoch
  std::string sensor_id;  // the sensor of the collection
  std::uint64_t orphan_count = 0;  // observations associated with no satellite
  bool approved_satellite_matched = false;  // observations were associated with the candidate
  bool uct_was_visible = false;             // the UCT lay in the collection's field of view
  std::string conclusion;                   // the collection's vote
  std::vector<ObservationAssociation> approved_associations;
  std::vector<Observation> orphan_observations;
};

// The votes of every collection analysed for one candidate satellite.
struct CandidateAnalysis {
  std::string candidate_id;
  CrossTagResult result = CrossTagResult::NoProximityFound;
  double confidence = 0.0;  // a fraction
  std::uint64_t real_uct_votes = 0;
  std::uint64_t cross_tag_votes = 0;
  std::uint64_t inconclusive_votes = 0;
  std::uint64_t total_collections_analyzed = 0;
  std::vector<CrossTagEvidence> evidence;
};

// The verdict on a UCT, with the best candidate's evidence and every candidate's analysis.
struct CrossTagReport {
  std::string uct_id;
  CrossTagResult result = CrossTagResult::NoProximityFound;
  std::optional<std::string> approved_candidate_id;
  double confidence = 0.0;  // a fraction
  std::vector<CrossTagEvidence> evidence;
  std::string reason;
  std::uint64_t total_collections_analyzed = 0;
  std::uint64_t real_uct_votes = 0;
  std::uint64_t cross_tag_votes = 0;
  std::uint64_t inconclusive_votes = 0;
  std::vector<CandidateAnalysis> all_candidates;
};

}  // namespace selvarin
