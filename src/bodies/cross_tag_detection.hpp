// Cross-tag detection: is an uncorrelated track (UCT) a new object or a second track of a known
// satellite? The satellites that stay close to the track over a span are its candidates; the
// observations taken while each was close are grouped into collections of simultaneous
// observations, each collection is associated with the whole constellation, and each
// association report together with a visibility test of the track casts one vote for that
// candidate. Constellation::detect_cross_tags runs the whole analysis; the pieces below are its
// rules, kept apart so that each can be checked on its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "events/cross_tag_report.hpp"
#include "events/proximity_event.hpp"

namespace selvarin {

// The proximity threshold (km) when the caller gives none.
inline constexpr double kDefaultProximityThreshold = 10.0;
// The confidence a verdict needs (a fraction) when the caller gives none.
inline constexpr double kDefaultConfidenceThreshold = 0.75;
// Fractions are shown in texts as percentages.
inline constexpr double kPercentPerFraction = 100.0;

// The votes of one collection.
inline constexpr std::string_view kRealUctVote = "REAL_UCT";
inline constexpr std::string_view kCrossTagVote = "CROSS_TAG";
inline constexpr std::string_view kInconclusiveVote = "INCONCLUSIVE";

// Whether an observation at day count `days` lies in the window of `event`: at or after its
// start and before its end, each bound taken with kEpochToleranceDays, so an observation at
// either end, or less than 1e-10 day outside it, is inside. Time systems are not compared; a
// day count that is not a number is outside.
bool in_proximity_window(double days, const ProximityEvent& event);

// The vote of one collection: "REAL_UCT" when the track was in view and some observation stayed
// unassigned (an orphan), otherwise "CROSS_TAG" when every observation was assigned and one of
// them to the candidate, otherwise "INCONCLUSIVE".
std::string_view cross_tag_vote(bool uct_visible, std::uint64_t orphan_count,
                                bool candidate_matched);

// The analysis of one candidate from its evidence, one record per collection in collection
// order: RealUCT as soon as one collection voted "REAL_UCT", with the share of such votes among
// the conclusive ones as its confidence, otherwise CrossTag with confidence 1.0. The candidate
// needs at least one conclusive vote (a programming error otherwise).
CandidateAnalysis analyse_candidate(std::string candidate_id,
                                    std::vector<CrossTagEvidence> evidence);

// The report on the track `uct_id` from the analyses of its candidates (in ascending id order,
// each with a conclusive vote): none gives NoObservationsDuringProximity; otherwise the analyses
// are sorted by confidence, highest first, equal ones keeping their order, and the first
// decides: InsufficientEvidence when its confidence is below `confidence_threshold`, else its
// own result. The reason texts show the fractions as percentages with one decimal.
CrossTagReport decide_cross_tag_report(std::string uct_id,
                                       std::vector<CandidateAnalysis> analyses,
                                       double confidence_threshold);

// The report on a track that came close to no satellite.
CrossTagReport no_proximity_report(std::string uct_id);

}  // namespace selvarin
