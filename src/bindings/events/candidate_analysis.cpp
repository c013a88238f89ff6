// Python class CandidateAnalysis: the votes of the collections analysed for one candidate.
#include "bindings/events/events.hpp"

namespace selvarin::bindings {

// Adds CandidateAnalysis. py::construct maps the eight constructor arguments onto the struct's
// fields by position, so the type list and the name list must keep the same order and length.
void add_candidate_analysis(py::Module& module) {
  using A = CandidateAnalysis;
  // confidence counts only the conclusive votes. Example: 3 REAL_UCT, 1 CROSS_TAG and 2
  // INCONCLUSIVE votes over 6 collections give RealUCT with confidence 3 / (3 + 1) = 0.75; the 2
  // inconclusive votes enter only total_collections_analyzed.
  py::Class<A>(module, "CandidateAnalysis",
               "The votes of the observation collections analysed for one satellite that came "
               "close to an uncorrelated track.")
      .def_new<&py::construct<A, std::string, CrossTagResult, double, std::uint64_t,
                              std::uint64_t, std::uint64_t, std::uint64_t,
                              std::vector<CrossTagEvidence>>>(
          {"candidate_id", "result", "confidence", "real_uct_votes", "cross_tag_votes",
           "inconclusive_votes", "total_collections_analyzed", "evidence"})
      .def_readonly<&A::candidate_id>("candidate_id", "Satellite id of the candidate (str).")
      .def_readonly<&A::result>("result", "RealUCT or CrossTag (CrossTagResult).")
      .def_readonly<&A::confidence>("confidence",
                                    "Share of the conclusive votes for the result, a fraction.")
      .def_readonly<&A::real_uct_votes>("real_uct_votes", "Number of \"REAL_UCT\" votes.")
      .def_readonly<&A::cross_tag_votes>("cross_tag_votes", "Number of \"CROSS_TAG\" votes.")
      .def_readonly<&A::inconclusive_votes>("inconclusive_votes",
                                            "Number of \"INCONCLUSIVE\" votes.")
      .def_readonly<&A::total_collections_analyzed>("total_collections_analyzed",
                                                    "Number of collections analysed.")
      .def_readonly<&A::evidence>("evidence",
                                  "One record per collection (list of CrossTagEvidence).")
      .finish();
}

}  // namespace selvarin::bindings
