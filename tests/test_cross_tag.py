"""Cross-tag analysis: the records and their classes, and Constellation.detect_cross_tags on
constructed cases of known answer."""

import inspect
import math
import threading
from pathlib import Path

import numpy as np
import pytest
from sgp4.api import Satrec

from selvarin._selvarin.bodies import Constellation, Satellite, Sensor
from selvarin._selvarin.elements import (CartesianVector, KeplerianElements, KeplerianState, TLE,
                                         TopocentricElements)
from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.estimation import Observation
from selvarin._selvarin.events import (CandidateAnalysis, CrossTagEvidence, CrossTagReport,
                                       CrossTagResult)
from selvarin._selvarin.time import Epoch, TimeSpan

from conftest import run_python
from test_access import site_up_and_position

E = Epoch.from_iso("2024-06-01T00:00:00", TimeSystem.UTC)
HERE = Path(__file__).parent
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


# ---- detection on constructed cases ---------------------------------------------------------
#
# A geostationary satellite "A" and the track "U" 0.01 degrees of mean anomaly behind it
# (7.36 km, steady over the day by the sgp4 package) make the candidate. Observations are true
# lines of sight, computed with the sgp4 package from a site whose TEME position is the WGS-72
# geodetic position turned by the IAU 1982 sidereal time. Each collection is one of three
# kinds, at its own hour of the day:
#   "C" one observation of A: A takes it, nothing is left over: "CROSS_TAG";
#   "R" observations of A and of U: A takes the nearer one, U's is left over while U is in the
#       field: "REAL_UCT";
#   "N" one observation 30 degrees away from both: left over, U out of the field:
#       "INCONCLUSIVE".

JD_OF_DS50_ORIGIN = 2433281.5
GEO_MEAN_ANOMALY = 100.0
SITE = (0.5, -60.0, 0.2)  # latitude, longitude (degrees), altitude (km)
SENSOR = Sensor(0.001)
SPAN_END = E + TimeSpan.from_days(1)


def geo_tle(offset, number):
    """A geostationary element set, `offset` degrees of mean anomaly from the others, read
    back from its lines so that the sgp4 package sees the same one."""
    state = KeplerianState(E, KeplerianElements(42164.0, 0.0001, 0.05, 0.0, 0.0,
                                                GEO_MEAN_ANOMALY + offset),
                           ReferenceFrame.TEME, KeplerianType.MeanKozaiGP)
    return TLE.from_lines(*TLE.from_elements(state, norad_id=number).lines)


def geo(offset, ident, number=1):
    sat = Satellite.from_tle(geo_tle(offset, number))
    sat.id = ident
    return sat


def sgp4_position(lines, days):
    """TEME position (km) of the element set at the UTC day count, by the sgp4 package."""
    line_1, line_2 = lines
    whole = math.floor(days)
    error, r, _ = Satrec.twoline2rv(line_1, line_2).sgp4(whole + JD_OF_DS50_ORIGIN, days - whole)
    assert error == 0
    return np.array(r)


def site_at(days):
    return site_up_and_position(*SITE, np.array([days]))[0][0]


def look(lines, days, turn=0.0, sensor=SENSOR):
    """The observation of the element set `lines` at the day count from SITE, its right
    ascension turned by `turn` degrees."""
    site = site_at(days)
    u = sgp4_position(lines, days) - site
    ra = math.degrees(math.atan2(u[1], u[0])) + turn
    dec = math.degrees(math.asin(u[2] / np.linalg.norm(u)))
    return Observation(sensor, Epoch.from_days_since_1950(days, TimeSystem.UTC),
                       TopocentricElements(ra % 360.0, dec), CartesianVector(*site))


A_LINES = geo_tle(0.0, 1).lines
U_LINES = geo_tle(-0.01, 2).lines


def collection(kind, days):
    if kind == "C":
        return [look(A_LINES, days)]
    if kind == "R":
        return [look(A_LINES, days), look(U_LINES, days)]
    return [look(A_LINES, days, turn=30.0)]


def observations_of(kinds):
    """One collection of each kind, an hour apart from the start of the day on."""
    return [obs for k, kind in enumerate(kinds)
            for obs in collection(kind, E.days_since_1950 + (k + 1) / 24.0)]


def constellation(*members, keys=None):
    c = Constellation()
    for k, member in enumerate(members):
        c[keys[k] if keys else member.id] = member
    return c


def uct(offset=-0.01):
    return geo(offset, "U", 2)


def detect(c, observations, track=None, start=E, end=SPAN_END, proximity=None, confidence=None):
    return c.detect_cross_tags(track or uct(), observations, start, end, proximity, confidence)


def votes(report):
    return (report.real_uct_votes, report.cross_tag_votes, report.inconclusive_votes)


def test_the_constructed_track_stays_within_the_default_threshold_of_its_candidate():
    days = E.days_since_1950 + np.arange(0, 1441, 10) / 1440.0
    gaps = [np.linalg.norm(sgp4_position(A_LINES, d) - sgp4_position(U_LINES, d)) for d in days]
    assert 7.3 < min(gaps) <= max(gaps) < 7.4


NO_OBSERVATIONS = "No observations during proximity windows or insufficient evidence"
VERDICTS = [
    ("CCC", None, "CrossTag", 1.0, (0, 3, 0),
     "Cross-tag detected with 100.0% confidence (3 of 3 conclusive votes) - likely same as A"),
    ("CNC", None, "CrossTag", 1.0, (0, 2, 1),
     "Cross-tag detected with 100.0% confidence (2 of 2 conclusive votes) - likely same as A"),
    ("RRR", None, "RealUCT", 1.0, (3, 0, 0),
     "Real UCT with 100.0% confidence (3 of 3 conclusive votes) vs A"),
    ("RRRC", None, "RealUCT", 0.75, (3, 1, 0),
     "Real UCT with 75.0% confidence (3 of 4 conclusive votes) vs A"),
    ("RRC", None, "InsufficientEvidence", 2 / 3, (2, 1, 0),
     "Confidence 66.7% below threshold 75.0% (2 of 3 conclusive votes) vs A"),
    ("RCC", None, "InsufficientEvidence", 1 / 3, (1, 2, 0),
     "Confidence 33.3% below threshold 75.0% (1 of 3 conclusive votes) vs A"),
    ("RRC", 0.6, "RealUCT", 2 / 3, (2, 1, 0),
     "Real UCT with 66.7% confidence (2 of 3 conclusive votes) vs A"),
    ("RRRC", 1.0, "InsufficientEvidence", 0.75, (3, 1, 0),
     "Confidence 75.0% below threshold 100.0% (3 of 4 conclusive votes) vs A"),
    ("CCN", 1.0, "CrossTag", 1.0, (0, 2, 1),
     "Cross-tag detected with 100.0% confidence (2 of 2 conclusive votes) - likely same as A"),
    ("NNN", None, "NoObservationsDuringProximity", 0.0, (0, 0, 0), NO_OBSERVATIONS),
    ("", None, "NoObservationsDuringProximity", 0.0, (0, 0, 0), NO_OBSERVATIONS),
]


@pytest.mark.parametrize("kinds, threshold, result, confidence, counts, reason", VERDICTS)
def test_votes_of_known_collections_give_the_verdict_and_its_reason(kinds, threshold, result,
                                                                     confidence, counts, reason):
    report = detect(constellation(geo(0.0, "A")), observations_of(kinds), confidence=threshold)
    assert repr(report.result) == f"CrossTagResult.{result}"
    assert report.uct_id == "U"
    assert report.reason == reason
    assert report.confidence == confidence
    assert votes(report) == counts
    if result == "NoObservationsDuringProximity":
        assert report.approved_candidate_id is None
        assert (report.evidence, report.all_candidates, report.total_collections_analyzed) == (
            [], [], 0)
        return
    assert report.approved_candidate_id == "A"
    assert report.total_collections_analyzed == len(kinds)
    [analysis] = report.all_candidates
    assert analysis.candidate_id == "A"
    assert repr(analysis.result) == ("CrossTagResult.RealUCT" if "R" in kinds
                                     else "CrossTagResult.CrossTag")
    assert (analysis.confidence, analysis.total_collections_analyzed) == (confidence, len(kinds))
    assert (analysis.real_uct_votes, analysis.cross_tag_votes,
            analysis.inconclusive_votes) == counts
    expected = {"C": "CROSS_TAG", "R": "REAL_UCT", "N": "INCONCLUSIVE"}
    by_epoch = sorted(report.evidence, key=lambda e: e.epoch.days_since_1950)
    assert [e.conclusion for e in by_epoch] == [expected[k] for k in kinds]
    assert sorted(e.conclusion for e in analysis.evidence) == sorted(expected[k] for k in kinds)


def test_evidence_names_the_associations_orphans_and_visibility_of_each_collection():
    observations = observations_of("RCN")
    report = detect(constellation(geo(0.0, "A")), observations)
    real, cross, none = sorted(report.evidence, key=lambda e: e.epoch.days_since_1950)
    assert [e.epoch.days_since_1950 for e in (real, cross, none)] == [
        observations[0].epoch.days_since_1950, observations[2].epoch.days_since_1950,
        observations[3].epoch.days_since_1950]
    assert {e.sensor_id for e in (real, cross, none)} == {SENSOR.id}
    assert [(e.orphan_count, e.approved_satellite_matched, e.uct_was_visible)
            for e in (real, cross, none)] == [(1, True, True), (0, True, True), (1, False, False)]
    [taken] = real.approved_associations
    assert (taken.observation_id, taken.satellite_id) == (observations[0].id, "A")
    assert repr(taken.confidence) == "AssociationConfidence.High"
    assert taken.residual.range < 1e-3
    assert [o.id for o in real.orphan_observations] == [observations[1].id]
    assert [a.observation_id for a in cross.approved_associations] == [observations[2].id]
    assert cross.orphan_observations == []
    assert none.approved_associations == []
    assert [o.id for o in none.orphan_observations] == [observations[3].id]


NO_PROXIMITY = [
    ("empty constellation", lambda: Constellation(), uct, None),
    ("track far away", lambda: constellation(geo(0.0, "A")), lambda: uct(5.0), None),
    ("threshold below the gap", lambda: constellation(geo(0.0, "A")), uct, 5.0),
    ("track without a propagator", lambda: constellation(geo(0.0, "A")), Satellite, None),
]


@pytest.mark.parametrize("case, members, track, threshold", NO_PROXIMITY,
                         ids=[row[0] for row in NO_PROXIMITY])
def test_a_track_close_to_no_satellite_gives_no_proximity_found(case, members, track,
                                                                threshold):
    made = track()
    report = detect(members(), observations_of("CCR"), track=made, proximity=threshold)
    assert repr(report.result) == "CrossTagResult.NoProximityFound"
    assert report.reason == "No proximity events found"
    assert (report.uct_id, report.approved_candidate_id, report.confidence) == (made.id, None, 0.0)
    assert (report.evidence, report.all_candidates, votes(report),
            report.total_collections_analyzed) == ([], [], (0, 0, 0), 0)


def test_candidates_of_equal_confidence_are_listed_by_id_and_the_lower_one_decides():
    # "beta" is A; "alpha" leads the track by as much as A trails it.
    alpha = geo(-0.02, "alpha", 3)
    observations = observations_of("C") + [look(geo_tle(-0.02, 3).lines,
                                                 E.days_since_1950 + 0.5)]
    report = detect(constellation(geo(0.0, "beta"), alpha), observations)
    assert [c.candidate_id for c in report.all_candidates] == ["alpha", "beta"]
    assert [c.confidence for c in report.all_candidates] == [1.0, 1.0]
    assert [sorted(e.conclusion for e in c.evidence) for c in report.all_candidates] == [
        ["CROSS_TAG", "INCONCLUSIVE"], ["CROSS_TAG", "INCONCLUSIVE"]]
    assert report.approved_candidate_id == "alpha"
    assert report.reason == ("Cross-tag detected with 100.0% confidence (1 of 1 conclusive "
                             "votes) - likely same as alpha")


def test_a_member_stored_under_another_key_never_gets_a_cross_tag_vote():
    c = constellation(geo(0.0, "A"), keys=["key-A"])
    report = detect(c, observations_of("CCC"))
    assert repr(report.result) == "CrossTagResult.NoObservationsDuringProximity"
    report = detect(c, observations_of("RR"))
    assert report.reason == "Real UCT with 100.0% confidence (2 of 2 conclusive votes) vs A"


def test_a_member_with_the_track_own_id_is_a_candidate_like_any_other():
    report = detect(constellation(geo(0.0, "U")), observations_of("CC"))
    assert report.approved_candidate_id == "U"
    assert repr(report.result) == "CrossTagResult.CrossTag"


# ---- windows ---------------------------------------------------------------------------------

GRID_END = E + TimeSpan.from_hours(6)
OFF_GRID_END = E + TimeSpan.from_minutes(365)  # six hours and five minutes
WINDOW_EDGES = [
    # (span end, bound, offset in days, taken)
    (GRID_END, "start", 0.0, True),
    (GRID_END, "end", 0.0, True),
    (GRID_END, "start", -0.9e-10, True),
    (GRID_END, "end", 0.9e-10, True),
    (GRID_END, "start", -1.5e-10, False),
    (GRID_END, "end", 1.5e-10, False),
    (OFF_GRID_END, "end", 0.0, True),
    (OFF_GRID_END, "end", 0.9e-10, True),
    (OFF_GRID_END, "end", -4.0 / 1440.0, True),
    (OFF_GRID_END, "end", -9.5 / 1440.0, True),
    (OFF_GRID_END, "end", 1e-9, False),
]


@pytest.mark.parametrize("end, bound, offset, taken", WINDOW_EDGES)
def test_windows_take_observations_at_their_ends_and_within_the_tolerance(end, bound, offset,
                                                                          taken):
    c = constellation(geo(0.0, "A"))
    [event] = c.get_proximity_report_vs_one(uct(), E, end, 10.0).events
    assert (event.start_epoch.days_since_1950, event.end_epoch.days_since_1950) == (
        E.days_since_1950, end.days_since_1950)
    days = (E if bound == "start" else end).days_since_1950 + offset
    report = detect(c, collection("C", days), end=end)
    if taken:
        assert repr(report.result) == "CrossTagResult.CrossTag"
        [evidence] = report.evidence
        assert evidence.epoch.days_since_1950 == days
    else:
        assert repr(report.result) == "CrossTagResult.NoObservationsDuringProximity"


# ---- the interpreter lock ----------------------------------------------------------------------

def busy_case():
    """A cluster of 24 members around the track with 200 more elsewhere on the arc, and 60
    collections: enough work for the other thread to meet the borrows many times."""
    members = [geo(0.0005 * k - 0.006, f"near-{k}", 10 + k) for k in range(24)]
    members += [geo(1.0 + 0.7 * k, f"far-{k}", 100 + k) for k in range(200)]
    return constellation(*members), observations_of("C" * 20)


def test_other_threads_run_during_a_detection_and_meet_the_borrows():
    c, observations = busy_case()
    track = uct()
    done, refused, spins = threading.Event(), {"uct": set(), "constellation": set()}, [0]
    found = []

    def judge():
        try:
            found.append(c.detect_cross_tags(track, observations, E, SPAN_END, None, None))
        finally:
            done.set()

    worker = threading.Thread(target=judge)
    worker.start()
    while not done.is_set():
        spins[0] += 1
        for name, write in (("uct", lambda: setattr(track, "name", "written")),
                            ("constellation", lambda: setattr(c, "name", "written"))):
            try:
                write()
            except RuntimeError as error:
                refused[name].add(str(error))
    worker.join()
    assert refused == {"uct": {"Already borrowed"}, "constellation": {"Already borrowed"}}
    assert spins[0] > 1
    assert repr(found[0].result) == "CrossTagResult.CrossTag"


DECAYING_WITH_DEBUG_LOGGING = """
    import logging, sys
    sys.path.insert(0, {here!r})
    logging.basicConfig(level=logging.WARNING, stream=sys.stdout)
    logging.getLogger("selvarin.elements.tle").setLevel(logging.DEBUG)
    from test_cross_tag import *
    from test_constellation import tle_of
    from selvarin._selvarin.propagation import ForceProperties
    c, observations = busy_case()
    # 300 km with a large drag term: SGP4 gives up about 14 hours into the day.
    c["decaying"] = Satellite.from_tle(tle_of(6678.135, 0.0005, 51.6, 0.0, 0.0, 0.0, 999,
                                              ForceProperties(0.03, 1.0, 1.0, 1.0, 1.0, 0.0,
                                                              0.0)))
    report = c.detect_cross_tags(uct(), observations, E, SPAN_END, None, None)
    print("ended", report.reason)
"""


def test_a_detection_ends_with_debug_logging_and_a_decaying_member():
    done = run_python(DECAYING_WITH_DEBUG_LOGGING.format(here=str(HERE)))
    assert done.returncode == 0, done.stderr
    assert "propagating" in done.stdout  # records made with the interpreter lock released
    assert done.stdout.rstrip().splitlines()[-1].startswith("ended Cross-tag detected")


# ---- bad input ---------------------------------------------------------------------------------

def call_errors():
    c, track, obs = constellation(geo(0.0, "A")), uct(), observations_of("C")
    name = "Constellation.detect_cross_tags()"
    return [
        (lambda: c.detect_cross_tags(track, obs, E, SPAN_END, None), TypeError,
         f"{name} missing required argument 'confidence_threshold'"),
        (lambda: c.detect_cross_tags(c, obs, E, SPAN_END, None, None), TypeError,
         f"{name} argument 'uct' must be Satellite, not Constellation"),
        (lambda: c.detect_cross_tags(track, "abc", E, SPAN_END, None, None), TypeError,
         f"{name} argument 'observations' must be list, not str"),
        (lambda: c.detect_cross_tags(track, [E], E, SPAN_END, None, None), TypeError,
         f"{name} argument 'observations' must be Observation, not Epoch"),
        (lambda: c.detect_cross_tags(track, obs, 1.0, SPAN_END, None, None), TypeError,
         f"{name} argument 'start' must be Epoch, not float"),
        (lambda: c.detect_cross_tags(track, obs, E, "end", None, None), TypeError,
         f"{name} argument 'end' must be Epoch, not str"),
        (lambda: c.detect_cross_tags(track, obs, E, SPAN_END, "10", None), TypeError,
         f"{name} argument 'proximity_threshold' must be float, not str"),
        (lambda: c.detect_cross_tags(track, obs, E, SPAN_END, None, [0.5]), TypeError,
         f"{name} argument 'confidence_threshold' must be float, not list"),
        (lambda: c.detect_cross_tags(track, obs, E, SPAN_END, math.nan, None), ValueError,
         "Proximity threshold must be a number, got NaN"),
        (lambda: c.detect_cross_tags(track, obs, E, SPAN_END, None, math.nan), ValueError,
         "Confidence threshold must be a number, got NaN"),
    ]


@pytest.mark.parametrize("index", range(len(call_errors())))
def test_wrong_arguments_of_a_detection_are_refused_naming_them(index):
    call, kind, message = call_errors()[index]
    with pytest.raises(kind) as caught:
        call()
    assert str(caught.value) == message


def test_arguments_go_by_keyword_too_and_none_means_the_defaults():
    report = constellation(geo(0.0, "A")).detect_cross_tags(
        confidence_threshold=None, proximity_threshold=None, end=SPAN_END, start=E,
        observations=tuple(observations_of("RRC")), uct=uct())
    assert report.reason == "Confidence 66.7% below threshold 75.0% (2 of 3 conclusive votes) vs A"


def test_every_argument_is_required_and_the_doc_says_what_none_means():
    assert str(inspect.signature(Constellation.detect_cross_tags)) == (
        "(self, /, uct, observations, start, end, proximity_threshold, confidence_threshold)")
    doc = Constellation.detect_cross_tags.__doc__
    assert doc.startswith("Judge an uncorrelated track: a real new object or a cross-tag of a "
                          "satellite\n")
    assert "None for 10.0" in doc and "None for 0.75" in doc
