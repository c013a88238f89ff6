// Cross-tag rules: the window bounds, the vote of a collection, a candidate's analysis and the
// report's decision, with the percentages of its reason texts at their rounding ties.
#include <cmath>
#include <string>
#include <vector>

#include "bodies/cross_tag_detection.hpp"
#include "check.hpp"

namespace {

using selvarin::CandidateAnalysis;
using selvarin::CrossTagEvidence;
using selvarin::CrossTagReport;
using selvarin::CrossTagResult;
using selvarin::Epoch;
using selvarin::ProximityEvent;
using selvarin::TimeSystem;

// The candidates' proximity window runs from day 27000 to 27000.25 (six hours), both ends in UTC.
const Epoch kStart{27000.0, TimeSystem::UTC};
const Epoch kEnd{27000.25, TimeSystem::UTC};

// Builds one item per vote, with only its conclusion set: first the real-UCT votes, then the
// cross-tag votes, then the inconclusive ones.
std::vector<CrossTagEvidence> evidence(int real, int cross, int inconclusive) {
  std::vector<CrossTagEvidence> items;
  auto add = [&](int n, std::string_view vote) {
    for (int k = 0; k < n; ++k) {
      CrossTagEvidence item;
      item.conclusion = std::string(vote);
      items.push_back(item);
    }
  };
  add(real, selvarin::kRealUctVote);
  add(cross, selvarin::kCrossTagVote);
  add(inconclusive, selvarin::kInconclusiveVote);
  return items;
}

// The id is moved into the analysis, and the evidence comes from evidence() in that vote order.
CandidateAnalysis analysis(std::string id, int real, int cross, int inconclusive = 0) {
  return selvarin::analyse_candidate(std::move(id), evidence(real, cross, inconclusive));
}

// The window holds both of its ends and a tolerance that lies between 0.99e-10 and 1.01e-10 day
// beyond each end.
void test_windows_hold_their_ends_and_the_tolerance_beyond_them() {
  const ProximityEvent event{"U", "A", kStart, kEnd, 1.0, 2.0};
  const double s = kStart.days_since_1950;
  const double e = kEnd.days_since_1950;
  CHECK(selvarin::in_proximity_window(s, event));
  CHECK(selvarin::in_proximity_window(e, event));
  CHECK(selvarin::in_proximity_window(s - 0.99e-10, event));
  CHECK(selvarin::in_proximity_window(e + 0.99e-10, event));
  CHECK(!selvarin::in_proximity_window(s - 1.01e-10, event));
  CHECK(!selvarin::in_proximity_window(e + 1.01e-10, event));
  // A time five minutes before the end lies well inside the window.
  CHECK(selvarin::in_proximity_window(e - 5.0 / 1440.0, event));
  // A NaN time fails every comparison, so it lies in no window.
  CHECK(!selvarin::in_proximity_window(std::nan(""), event));
}

// The vote depends only on the three arguments. The last argument false always gives INCONCLUSIVE.
// With it true, a second argument of 0 gives CROSS_TAG whatever the first, and 1 gives REAL_UCT
// only when the first is also true.
void test_votes() {
  CHECK_EQ(std::string(selvarin::cross_tag_vote(true, 1, true)), "REAL_UCT");
  CHECK_EQ(std::string(selvarin::cross_tag_vote(true, 0, true)), "CROSS_TAG");
  CHECK_EQ(std::string(selvarin::cross_tag_vote(false, 0, true)), "CROSS_TAG");
  CHECK_EQ(std::string(selvarin::cross_tag_vote(false, 1, true)), "INCONCLUSIVE");
  CHECK_EQ(std::string(selvarin::cross_tag_vote(true, 0, false)), "INCONCLUSIVE");
  CHECK_EQ(std::string(selvarin::cross_tag_vote(false, 0, false)), "INCONCLUSIVE");
}

// Inconclusive votes count in the total of 6 but not in the confidence. The 1 real vote of 3
// conclusive votes gives 1/3 and the RealUCT result; 5 cross-tag votes of 5 conclusive votes give
// 1.0.
void test_an_analysis_counts_its_votes() {
  const CandidateAnalysis mixed = analysis("A", 1, 2, 3);
  CHECK(mixed.result == CrossTagResult::RealUCT);
  CHECK_EQ(mixed.confidence, 1.0 / 3.0);
  CHECK_EQ(mixed.real_uct_votes, 1u);
  CHECK_EQ(mixed.cross_tag_votes, 2u);
  CHECK_EQ(mixed.inconclusive_votes, 3u);
  CHECK_EQ(mixed.total_collections_analyzed, 6u);
  CHECK_EQ(mixed.evidence.size(), 6u);
  const CandidateAnalysis cross = analysis("A", 0, 5, 1);
  CHECK(cross.result == CrossTagResult::CrossTag);
  CHECK_EQ(cross.confidence, 1.0);
}

void test_reasons_round_the_percentages_to_nearest_with_ties_to_even() {
  // 1 of 16 is exactly 6.25 %, 3 of 16 exactly 18.75 %: ties, written 6.2 and 18.8.
  CHECK_EQ(selvarin::decide_cross_tag_report("U", {analysis("A", 1, 15)}, 0.0).reason,
           "Real UCT with 6.2% confidence (1 of 16 conclusive votes) vs A");
  CHECK_EQ(selvarin::decide_cross_tag_report("U", {analysis("A", 3, 13)}, 0.0).reason,
           "Real UCT with 18.8% confidence (3 of 16 conclusive votes) vs A");
  // 1 of 17 is 5.88 %, shown as 5.9; the threshold 0.0625 is shown, tied, as 6.2.
  CHECK_EQ(selvarin::decide_cross_tag_report("U", {analysis("A", 1, 16)}, 0.0625).reason,
           "Confidence 5.9% below threshold 6.2% (1 of 17 conclusive votes) vs A");
  // A threshold above 1 is still shown as a percentage: 2.0 becomes 200.0%.
  CHECK_EQ(selvarin::decide_cross_tag_report("U", {analysis("A", 0, 2)}, 2.0).reason,
           "Confidence 100.0% below threshold 200.0% (2 of 2 conclusive votes) vs A");
}

// Confidences: a has 1 of 2 conclusive votes, so 0.5; b has 1 of 1 and c has 3 of 3, both
// cross-tag at 1.0. The tie between b and c keeps id order, so b is approved, and the report's
// totals (3 collections, 2 inconclusive) are b's.
void test_the_report_takes_the_most_confident_candidate_and_keeps_ties_in_id_order() {
  const CrossTagReport report = selvarin::decide_cross_tag_report(
      "U", {analysis("a", 1, 1), analysis("b", 0, 1, 2), analysis("c", 0, 3)}, 0.75);
  CHECK(report.result == CrossTagResult::CrossTag);
  CHECK(report.approved_candidate_id == std::optional<std::string>("b"));
  CHECK_EQ(report.all_candidates.size(), 3u);
  CHECK_EQ(report.all_candidates[0].candidate_id, "b");
  CHECK_EQ(report.all_candidates[1].candidate_id, "c");
  CHECK_EQ(report.all_candidates[2].candidate_id, "a");
  CHECK_EQ(report.total_collections_analyzed, 3u);
  CHECK_EQ(report.inconclusive_votes, 2u);
  CHECK_EQ(report.evidence.size(), 3u);
  CHECK_EQ(report.reason,
           "Cross-tag detected with 100.0% confidence (1 of 1 conclusive votes) - likely same "
           "as b");
  // An empty candidate list gives no approved id and the no-observations result.
  const CrossTagReport none = selvarin::decide_cross_tag_report("U", {}, 0.75);
  CHECK(none.result == CrossTagResult::NoObservationsDuringProximity);
  CHECK(!none.approved_candidate_id);
  CHECK_EQ(none.reason, "No observations during proximity windows or insufficient evidence");
}

}  // namespace

// Each test adds its checks; finish gives the exit status.
int main() {
  test_windows_hold_their_ends_and_the_tolerance_beyond_them();
  test_votes();
  test_an_analysis_counts_its_votes();
  test_reasons_round_the_percentages_to_nearest_with_ties_to_even();
  test_the_report_takes_the_most_confident_candidate_and_keeps_ties_in_id_order();
  return check::finish("test_cross_tag");
}
