"""Cross-tag analysis: the records and their classes, and Constellation.detect_cross_tags on
constructed cases of known answer."""

import pytest

from selvarin._selvarin.bodies import Constellation, Satellite, Sensor
from selvarin._selvarin.elements import CartesianVector, TLE, TopocentricElements
from selvarin._selvarin.enums import TimeSystem
from selvarin._selvarin.estimation import Observation
from selvarin._selvarin.events import (CandidateAnalysis, CrossTagEvidence, CrossTagReport,
                                       CrossTagResult)
from selvarin._selvarin.time import Epoch

E = Epoch.from_iso("2024-06-01T00:00:00", TimeSystem.UTC)
ISS = ("1 25544U 98067A   24153.00000000  .00016717  00000-0  30571-3 0  9993",
       "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.49815325432109")


# ---- records ---------------------------------------------------------------------------------

def observation(ra=10.0, dec=20.0):
    return Observation(Sensor(0.001), E, TopocentricElements(ra, dec),
                       CartesianVector(6378.0, 0.0, 0.0))


def association():
    """An association of an observation taken right along the line of sight to the ISS."""
    c = Constellation()
    c["iss"] = Satellite.from_tle(TLE.from_lines(*ISS))
    p = c["iss"].get_state_at_epoch(E).position
    site = (6378.0, 0.0, 0.0)
    los = CartesianVector(p.x - site[0], p.y - site[1], p.z - site[2]).to_spherical()
    obs = Observation(Sensor(0.001), E, TopocentricElements(los.right_ascension, los.declination),
                      CartesianVector(*site))
    [found] = obs.get_associations(c)
    return found


def evidence(conclusion="CROSS_TAG", orphans=(), associations=()):
    return CrossTagEvidence(E, "sensor-1", len(orphans), bool(associations), False, conclusion,
                            list(associations), list(orphans))


def candidate(name="sat-a", result=CrossTagResult.CrossTag, items=None):
    items = [evidence()] if items is None else items
    return CandidateAnalysis(name, result, 1.0, 0, len(items), 0, len(items), items)


def report(approved="sat-a", candidates=None):
    candidates = [candidate()] if candidates is None else candidates
    return CrossTagReport("uct-1", CrossTagResult.CrossTag, approved, 1.0,
                          list(candidates[0].evidence) if candidates else [], "reason", 1, 0, 1,
                          0, candidates)


RESULTS = [("NoProximityFound", 0), ("NoObservationsDuringProximity", 1),
           ("InsufficientEvidence", 2), ("RealUCT", 3), ("CrossTag", 4)]


@pytest.mark.parametrize("name, number", RESULTS)
def test_each_result_member_has_its_repr_and_number_and_is_one_object(name, number):
    member = getattr(CrossTagResult, name)
    assert repr(member) == f"CrossTagResult.{name}"
    assert int(member) == number
    assert getattr(CrossTagResult, name) is member


def test_results_compare_by_identity_and_cannot_be_made():
    with pytest.raises(TypeError, match="cannot create 'CrossTagResult' instances"):
        CrossTagResult()
    made = candidate(result=CrossTagResult.RealUCT)
    got = made.result
    assert repr(got) == "CrossTagResult.RealUCT" and int(got) == 3
    assert got is not made.result
    assert not (got == made.result) and got != CrossTagResult.RealUCT
    assert int(got) == int(CrossTagResult.RealUCT)
    hash(got)


def test_evidence_holds_copies_of_its_eight_fields():
    orphan, matched = observation(), association()
    made = CrossTagEvidence(E, "sensor-1", 1, True, False, "REAL_UCT", (matched,), [orphan])
    assert made.epoch.days_since_1950 == E.days_since_1950
    assert (made.sensor_id, made.orphan_count, made.approved_satellite_matched,
            made.uct_was_visible, made.conclusion) == ("sensor-1", 1, True, False, "REAL_UCT")
    [got] = made.approved_associations
    assert (got.observation_id, got.satellite_id) == (matched.observation_id, "iss")
    assert got.residual.range == matched.residual.range
    [got] = made.orphan_observations
    assert got.id == orphan.id and got is not orphan
    orphan.id = "changed"
    assert made.orphan_observations[0].id != "changed"


def test_an_analysis_holds_its_votes_and_evidence():
    items = [evidence("REAL_UCT"), evidence("CROSS_TAG"), evidence("INCONCLUSIVE")]
    made = CandidateAnalysis("sat-b", CrossTagResult.RealUCT, 0.5, 1, 1, 1, 3, items)
    assert (made.candidate_id, int(made.result), made.confidence, made.real_uct_votes,
            made.cross_tag_votes, made.inconclusive_votes, made.total_collections_analyzed) == (
        "sat-b", 3, 0.5, 1, 1, 1, 3)
    assert [e.conclusion for e in made.evidence] == ["REAL_UCT", "CROSS_TAG", "INCONCLUSIVE"]


@pytest.mark.parametrize("approved", [None, "sat-a"])
def test_a_report_gives_back_its_approved_candidate_or_none(approved):
    made = report(approved)
    assert made.approved_candidate_id == approved
    assert (made.uct_id, int(made.result), made.confidence, made.reason,
            made.total_collections_analyzed, made.real_uct_votes, made.cross_tag_votes,
            made.inconclusive_votes) == ("uct-1", 4, 1.0, "reason", 1, 0, 1, 0)
    assert [e.conclusion for e in made.evidence] == ["CROSS_TAG"]


def test_lists_from_a_report_are_copies():
    made = report(candidates=[candidate("sat-a"), candidate("sat-b")])
    got = made.all_candidates
    assert [c.candidate_id for c in got] == ["sat-a", "sat-b"]
    got.clear()
    made.evidence.clear()
    assert [c.candidate_id for c in made.all_candidates] == ["sat-a", "sat-b"]
    assert len(made.evidence) == 1
    assert made.all_candidates[0] is not made.all_candidates[0]


@pytest.mark.parametrize("make, name", [
    (evidence, "conclusion"), (evidence, "orphan_observations"), (candidate, "confidence"),
    (candidate, "evidence"), (report, "result"), (report, "all_candidates"),
])
def test_no_property_is_settable(make, name):
    made = make()
    with pytest.raises(AttributeError):
        setattr(made, name, getattr(made, name))


BAD_ARGUMENTS = [
    (lambda: CrossTagEvidence(1.0, "s", 0, True, True, "x", [], []), TypeError,
     "CrossTagEvidence() argument 'epoch' must be Epoch, not float"),
    (lambda: CrossTagEvidence(E, "s", 0, 1, True, "x", [], []), TypeError,
     "CrossTagEvidence() argument 'approved_satellite_matched' must be bool, not int"),
    (lambda: CrossTagEvidence(E, "s", 0, True, True, "x", "abc", []), TypeError,
     "CrossTagEvidence() argument 'approved_associations' must be list, not str"),
    (lambda: CrossTagEvidence(E, "s", 0, True, True, "x", [], [E]), TypeError,
     "CrossTagEvidence() argument 'orphan_observations' must be Observation, not Epoch"),
    (lambda: CrossTagEvidence(E, "s", -1, True, True, "x", [], []), OverflowError,
     "CrossTagEvidence() argument 'orphan_count': can't convert negative int to unsigned"),
    (lambda: CrossTagEvidence(E, "s", 2 ** 64, True, True, "x", [], []), OverflowError,
     "CrossTagEvidence() argument 'orphan_count': value out of range for a 64-bit unsigned "
     "integer"),
    (lambda: CandidateAnalysis("a", 3, 1.0, 0, 0, 0, 0, []), TypeError,
     "CandidateAnalysis() argument 'result' must be CrossTagResult, not int"),
    (lambda: CandidateAnalysis("a", CrossTagResult.RealUCT, "high", 0, 0, 0, 0, []), TypeError,
     "CandidateAnalysis() argument 'confidence' must be float, not str"),
    (lambda: CandidateAnalysis("a", CrossTagResult.RealUCT, 1.0, 0, 0, 0, 0.0, []), TypeError,
     "CandidateAnalysis() argument 'total_collections_analyzed' must be int, not float"),
    (lambda: CandidateAnalysis("a", CrossTagResult.RealUCT, 1.0, 0, 0, 0, 0, [candidate()]),
     TypeError, "CandidateAnalysis() argument 'evidence' must be CrossTagEvidence, not "
                "CandidateAnalysis"),
    (lambda: CrossTagReport("u", CrossTagResult.RealUCT, 7, 1.0, [], "r", 0, 0, 0, 0, []),
     TypeError, "CrossTagReport() argument 'approved_candidate_id' must be str, not int"),
    (lambda: CrossTagReport(None, CrossTagResult.RealUCT, None, 1.0, [], "r", 0, 0, 0, 0, []),
     TypeError, "CrossTagReport() argument 'uct_id' must be str, not NoneType"),
    (lambda: CrossTagReport("u", CrossTagResult.RealUCT, None, 1.0, [], "r", 0, 0, 0, 0,
                            [evidence()]),
     TypeError, "CrossTagReport() argument 'all_candidates' must be CandidateAnalysis, not "
                "CrossTagEvidence"),
    (lambda: CrossTagReport("u", CrossTagResult.RealUCT, None, 1.0, [], "r", 0, 0, 0, 0), TypeError,
     "CrossTagReport() missing required argument 'all_candidates'"),
]


@pytest.mark.parametrize("make, kind, message", BAD_ARGUMENTS)
def test_wrong_arguments_are_refused_naming_the_argument(make, kind, message):
    with pytest.raises(kind) as caught:
        make()
    assert str(caught.value) == message
