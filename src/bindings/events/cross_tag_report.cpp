// Python classes CrossTagResult and CrossTagReport: the verdict of a cross-tag analysis.
#include <string>

#include "bindings/events/events.hpp"

namespace selvarin::bindings {
namespace {

// Builds the repr of a value from name_of, for example CrossTagResult.RealUCT, so the text reads
// like the class attribute that holds that value.
std::string result_repr(const CrossTagResult& result) {
  return "CrossTagResult." + std::string(name_of(result));
}

// Backs int() through the nb_int slot with the enumerator's underlying number, for example 3 for
// RealUCT and 0 for NoProximityFound.
int result_number(const CrossTagResult& result) { return static_cast<int>(result); }

}  // namespace

// Registers CrossTagResult as a wrapper class with five class attributes rather than a Python
// enum. It binds no def_new, and def_repr and def_unary hook repr() and int(), so
// int(CrossTagResult.CrossTag) gives 4.
void add_cross_tag_result(py::Module& module) {
  // Members compare by identity only: each class attribute is one object, made with the class.
  py::Class<CrossTagResult>(module, "CrossTagResult",
                            "The verdict of a cross-tag analysis: NoProximityFound (0), "
                            "NoObservationsDuringProximity (1), InsufficientEvidence (2), "
                            "RealUCT (3) or CrossTag (4); int() gives the number.")
      .def_attribute("NoProximityFound", CrossTagResult::NoProximityFound)
      .def_attribute("NoObservationsDuringProximity",
                     CrossTagResult::NoObservationsDuringProximity)
      .def_attribute("InsufficientEvidence", CrossTagResult::InsufficientEvidence)
      .def_attribute("RealUCT", CrossTagResult::RealUCT)
      .def_attribute("CrossTag", CrossTagResult::CrossTag)
      .def_repr<&result_repr>()
      .def_unary<Py_nb_int, &result_number>()
      .finish();
}

// Adds CrossTagReport, constructed from eleven arguments. The argument order differs from
// CandidateAnalysis: here total_collections_analyzed comes before the three vote counts. Because
// all four are std::uint64_t, a mismatch between the type list and the names would misassign them
// without a compile error.
void add_cross_tag_report(py::Module& module) {
  using R = CrossTagReport;
  // approved_candidate_id is std::optional<std::string>, so passing None gives a report with no
  // best candidate. confidence, evidence and the vote counts describe the best candidate alone,
  // while all_candidates holds each CandidateAnalysis. Example: with candidates at 0.8 and 0.5 and
  // the 0.8 one approved, confidence reads 0.8. The report has no writable attribute.
  py::Class<R>(module, "CrossTagReport",
               "The verdict on an uncorrelated track (UCT): a real new object or a second track "
               "of a known satellite, with the best candidate's evidence and every candidate's "
               "analysis.")
      .def_new<&py::construct<R, std::string, CrossTagResult, std::optional<std::string>, double,
                              std::vector<CrossTagEvidence>, std::string, std::uint64_t,
                              std::uint64_t, std::uint64_t, std::uint64_t,
                              std::vector<CandidateAnalysis>>>(
          {"uct_id", "result", "approved_candidate_id", "confidence", "evidence", "reason",
           "total_collections_analyzed", "real_uct_votes", "cross_tag_votes",
           "inconclusive_votes", "all_candidates"})
      .def_readonly<&R::uct_id>("uct_id", "Id of the UCT (str).")
      .def_readonly<&R::result>("result", "The verdict (CrossTagResult).")
      .def_readonly<&R::approved_candidate_id>(
          "approved_candidate_id", "Id of the best candidate (str), or None when there is none.")
      .def_readonly<&R::confidence>("confidence", "The best candidate's confidence, a fraction.")
      .def_readonly<&R::evidence>("evidence",
                                  "The best candidate's evidence (list of CrossTagEvidence).")
      .def_readonly<&R::reason>("reason", "Why the verdict is what it is (str).")
      .def_readonly<&R::total_collections_analyzed>(
          "total_collections_analyzed", "Collections analysed for the best candidate.")
      .def_readonly<&R::real_uct_votes>("real_uct_votes",
                                        "The best candidate's \"REAL_UCT\" votes.")
      .def_readonly<&R::cross_tag_votes>("cross_tag_votes",
                                         "The best candidate's \"CROSS_TAG\" votes.")
      .def_readonly<&R::inconclusive_votes>("inconclusive_votes",
                                            "The best candidate's \"INCONCLUSIVE\" votes.")
      .def_readonly<&R::all_candidates>(
          "all_candidates",
          "Every candidate's analysis, highest confidence first (list of CandidateAnalysis).")
      .finish();
}

}  // namespace selvarin::bindings
