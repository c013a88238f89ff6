/*
 * Answers whether the track is a second track of a known satellite by passing data through four
 * stages. The proximity screening gives the events. The secondaries of those events become
 * candidates in ascending id order. Each candidate's windowed observations are grouped into
 * collections, and each collection yields one piece of evidence with a vote. analyse_candidate
 * tallies a candidate's votes, and decide_cross_tag_report picks the most confident analysis.
 * Every stage after the screening only reads the constellation, the track and the observations.
 */
#include "bodies/cross_tag_detection.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "bodies/constellation.hpp"
#include "elements/ephemeris.hpp"
#include "estimation/observation_collection.hpp"
#include "support/result.hpp"
#include "time/epoch.hpp"

namespace selvarin {
namespace {

// A fraction as a percentage with one decimal ("66.7", "75.0"); {fmt} rounds the exact binary
// value to nearest, an exact tie to the even digit.
std::string percent(double fraction) {
  return fmt::format("{:.1f}", kPercentPerFraction * fraction);
}

std::uint64_t conclusive_votes(const CandidateAnalysis& analysis) {
  // Only REAL_UCT and CROSS_TAG votes count; this sum is the denominator of every confidence and
  // of the "of N conclusive votes" texts.
  return analysis.real_uct_votes + analysis.cross_tag_votes;
}

// The satellite ids of the events' secondaries, in ascending byte order, each once.
std::vector<std::string> candidate_ids(const std::vector<ProximityEvent>& events) {
  std::vector<std::string> ids;
  ids.reserve(events.size());
  for (const ProximityEvent& event : events) ids.push_back(event.secondary_id);
  // std::unique only drops adjacent repeats, so the sort must come first; the ascending order is
  // what decide_cross_tag_report's stable sort keeps among equal confidences.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Copies of the observations inside each window of `candidate`, window after window in event
// order and, within one, in the order given; an observation inside two windows is taken twice.
std::vector<Observation> window_observations(const std::vector<ProximityEvent>& events,
                                             const std::string& candidate,
                                             const std::vector<Observation>& observations) {
  std::vector<Observation> taken;
  for (const ProximityEvent& event : events) {
    // Events of other candidates are skipped; each matching event rescans every observation, so a
    // candidate with several windows costs events times observations.
    if (event.secondary_id != candidate) continue;
    for (const Observation& observation : observations) {
      if (in_proximity_window(observation.epoch.days_since_1950, event)) {
        taken.push_back(observation);
      }
    }
  }
  return taken;
}

// The evidence of one collection about `candidate`, from its association report with the
// constellation (members named by their keys, matched against the candidate's satellite id)
// and the visibility of the track.
CrossTagEvidence collection_evidence(const ObservationCollection& collection,
                                     const Constellation& constellation, const Satellite& uct,
                                     const std::string& candidate) {
  // The collection is associated with the whole constellation, so an observation counts as an
  // orphan only if no member at all took it, not just the candidate.
  CollectionAssociationReport associated = collection.get_association_report(constellation);
  CrossTagEvidence evidence;
  evidence.epoch = collection.epoch;
  evidence.sensor_id = collection.observations.front().sensor.id;
  // The orphan count is read here, before the orphans are moved out further down.
  evidence.orphan_count = associated.orphan_observations.size();
  for (ObservationAssociation& association : associated.associations) {
    if (association.satellite_id == candidate) {
      evidence.approved_associations.push_back(std::move(association));
    }
  }
  // True when at least one association names the candidate's id; associations to other members are
  // dropped from the evidence.
  evidence.approved_satellite_matched = !evidence.approved_associations.empty();
  evidence.uct_was_visible = collection.get_visibility(uct);
  // conclusion holds an owned copy of the vote text, which analyse_candidate compares against the
  // vote constants.
  evidence.conclusion = std::string(cross_tag_vote(
      evidence.uct_was_visible, evidence.orphan_count, evidence.approved_satellite_matched));
  evidence.orphan_observations = std::move(associated.orphan_observations);
  return evidence;
}

}  // namespace

bool in_proximity_window(double days, const ProximityEvent& event) {
  const double start = event.start_epoch.days_since_1950;
  const double end = event.end_epoch.days_since_1950;
  // Example: with days equal to end, days < end fails but the distance is 0, so it is inside. A
  // NaN day count fails every comparison here, including the fabs test, so it is outside.
  const bool after_start = days >= start || std::fabs(days - start) < kEpochToleranceDays;
  const bool before_end = days < end || std::fabs(days - end) < kEpochToleranceDays;
  return after_start && before_end;
}

std::string_view cross_tag_vote(bool uct_visible, std::uint64_t orphan_count,
                                bool candidate_matched) {
  // Checked first, so a visible track with one orphan votes REAL_UCT even when the candidate also
  // matched. With no orphans and a match the vote is CROSS_TAG. An invisible track with orphans is
  // INCONCLUSIVE.
  if (uct_visible && orphan_count > 0) return kRealUctVote;
  if (orphan_count == 0 && candidate_matched) return kCrossTagVote;
  return kInconclusiveVote;
}

CandidateAnalysis analyse_candidate(std::string candidate_id,
                                    std::vector<CrossTagEvidence> evidence) {
  CandidateAnalysis analysis;
  analysis.candidate_id = std::move(candidate_id);
  for (const CrossTagEvidence& item : evidence) {
    if (item.conclusion == kRealUctVote) ++analysis.real_uct_votes;
    if (item.conclusion == kCrossTagVote) ++analysis.cross_tag_votes;
  }
  const std::uint64_t conclusive = conclusive_votes(analysis);
  // Guards the divisions below against a zero denominator; detect_cross_tags only passes
  // candidates with a conclusive vote.
  if (conclusive == 0) raise_fault("a cross-tag candidate analysed without a conclusive vote");
  analysis.total_collections_analyzed = evidence.size();
  // Example: 5 collections with 2 REAL_UCT and 1 CROSS_TAG give conclusive 3, inconclusive 2 and
  // confidence 2/3, shown as "66.7".
  analysis.inconclusive_votes = analysis.total_collections_analyzed - conclusive;
  // One collection that saw the track in view beside an unexplained observation shows two
  // objects; only without any such collection can the track be the candidate itself.
  if (analysis.real_uct_votes > 0) {
    analysis.result = CrossTagResult::RealUCT;
    analysis.confidence =
        static_cast<double>(analysis.real_uct_votes) / static_cast<double>(conclusive);
  } else {
    analysis.result = CrossTagResult::CrossTag;
    // No REAL_UCT vote was cast here, so cross_tag_votes equals conclusive and the confidence is
    // exactly 1.0.
    analysis.confidence =
        static_cast<double>(analysis.cross_tag_votes) / static_cast<double>(conclusive);
  }
  analysis.evidence = std::move(evidence);
  return analysis;
}

CrossTagReport no_proximity_report(std::string uct_id) {
  CrossTagReport report;
  report.uct_id = std::move(uct_id);
  report.result = CrossTagResult::NoProximityFound;
  report.reason = "No proximity events found";
  return report;
}

CrossTagReport decide_cross_tag_report(std::string uct_id,
                                       std::vector<CandidateAnalysis> analyses,
                                       double confidence_threshold) {
  CrossTagReport report;
  report.uct_id = std::move(uct_id);
  if (analyses.empty()) {
    report.result = CrossTagResult::NoObservationsDuringProximity;
    report.reason = "No observations during proximity windows or insufficient evidence";
    return report;
  }
  // A stable sort, so among equal confidences the earlier candidate in the given order stays first
  // and decides.
  std::stable_sort(analyses.begin(), analyses.end(),
                   [](const CandidateAnalysis& a, const CandidateAnalysis& b) {
                     return a.confidence > b.confidence;
                   });
  const CandidateAnalysis& best = analyses.front();
  const std::uint64_t conclusive = conclusive_votes(best);
  const bool real = best.result == CrossTagResult::RealUCT;
  const std::uint64_t own_votes = real ? best.real_uct_votes : best.cross_tag_votes;
  // A confidence equal to the threshold passes: 0.75 against 0.75 gives a verdict, while 2/3
  // against 0.75 gives InsufficientEvidence.
  if (confidence_threshold > best.confidence) {
    report.result = CrossTagResult::InsufficientEvidence;
    report.reason =
        fmt::format("Confidence {}% below threshold {}% ({} of {} conclusive votes) vs {}",
                    percent(best.confidence), percent(confidence_threshold), own_votes,
                    conclusive, best.candidate_id);
  } else if (real) {
    report.result = CrossTagResult::RealUCT;
    report.reason = fmt::format("Real UCT with {}% confidence ({} of {} conclusive votes) vs {}",
                                percent(best.confidence), own_votes, conclusive,
                                best.candidate_id);
  } else {
    report.result = CrossTagResult::CrossTag;
    report.reason = fmt::format(
        "Cross-tag detected with {}% confidence ({} of {} conclusive votes) - likely same as {}",
        percent(best.confidence), own_votes, conclusive, best.candidate_id);
  }
  // best refers into analyses, so every field, including the copied evidence, must be taken before
  // analyses is moved into all_candidates below.
  report.approved_candidate_id = best.candidate_id;
  report.confidence = best.confidence;
  report.evidence = best.evidence;
  report.total_collections_analyzed = best.total_collections_analyzed;
  report.real_uct_votes = best.real_uct_votes;
  report.cross_tag_votes = best.cross_tag_votes;
  report.inconclusive_votes = best.inconclusive_votes;
  report.all_candidates = std::move(analyses);
  return report;
}

Result<CrossTagReport> Constellation::detect_cross_tags(
    Satellite& uct, const std::vector<Observation>& observations, const Epoch& start,
    const Epoch& end, std::optional<double> proximity_threshold,
    std::optional<double> confidence_threshold) {
  // The defaults are 10 km and 0.75 when the caller gives no threshold.
  const double proximity = proximity_threshold.value_or(kDefaultProximityThreshold);
  const double confidence = confidence_threshold.value_or(kDefaultConfidenceThreshold);
  // Refused before any work: a NaN threshold would decide the outcome unseen (no proximity
  // with any member, or a verdict whatever the confidence).
  if (auto refused = check_threshold("Proximity threshold", proximity); !refused) {
    return std::move(refused).error();
  }
  if (auto refused = check_threshold("Confidence threshold", confidence); !refused) {
    return std::move(refused).error();
  }
  // This screening may replace the caches of the track and the members; a refused screening
  // returns its error unchanged.
  Result<ProximityReport> screened = get_proximity_report_vs_one(uct, start, end, proximity);
  if (!screened) return std::move(screened).error();
  const std::vector<ProximityEvent>& events = screened.value().events;
  // With no events, the result is NoProximityFound before any observation is looked at.
  if (events.empty()) return no_proximity_report(uct.id);

  // From here on the members, the track and the observations are only read.
  const Constellation& members = *this;
  const Satellite& track = uct;
  std::vector<CandidateAnalysis> analyses;
  for (const std::string& candidate : candidate_ids(events)) {
    std::vector<Observation> taken = window_observations(events, candidate, observations);
    // A candidate with no observation inside its windows yields no analysis at all.
    if (taken.empty()) continue;
    std::vector<CrossTagEvidence> evidence;
    bool conclusive = false;
    for (const ObservationCollection& collection : ObservationCollection::get_list(taken)) {
      evidence.push_back(collection_evidence(collection, members, track, candidate));
      conclusive = conclusive || evidence.back().conclusion != kInconclusiveVote;
    }
    // Dropping candidates whose collections were all inconclusive keeps analyse_candidate's fault
    // from being reached. When every candidate is dropped, the empty list yields
    // NoObservationsDuringProximity.
    if (!conclusive) continue;
    analyses.push_back(analyse_candidate(candidate, std::move(evidence)));
  }
  return decide_cross_tag_report(uct.id, std::move(analyses), confidence);
}

}  // namespace selvarin
