import sys

import pytest

import selvarin
from selvarin._selvarin import events
from selvarin._selvarin.elements import (CartesianState, CartesianVector, Ephemeris,
                                         HorizonElements, HorizonState, TopocentricElements)
from selvarin._selvarin.enums import ReferenceFrame, TimeSystem
from selvarin._selvarin.events import (CloseApproach, CloseApproachReport, FieldOfViewCandidate,
                                       FieldOfViewReport, HorizonAccess, HorizonAccessReport,
                                       ManeuverEvent, ManeuverReport, ProximityEvent,
                                       ProximityReport)
from selvarin._selvarin.time import Epoch, TimeSpan

E = Epoch.from_iso("2024-01-01T12:00:00", TimeSystem.UTC)
LATER = E + TimeSpan.from_days(1)
FRAME_MESSAGE = "FieldOfViewReport only supports J2000 and TEME reference frames."


def teme(position, velocity=(0.0, 7.5, 0.0), epoch=E):
    return CartesianState(epoch, CartesianVector(*position), CartesianVector(*velocity),
                          ReferenceFrame.TEME)


def close_approach(secondary_position=(7003.0, 4.0, 0.0), secondary="SAT-B"):
    """A CloseApproach of two one-sample tables at E, 5 km apart by default."""
    a = Ephemeris("SAT-A", None, teme((7000.0, 0.0, 0.0)))
    b = Ephemeris(secondary, None, teme(secondary_position))
    return a.get_close_approach(b, 1e6)


def horizon_access():
    """The one access of a target straight over a site on the equator, at E."""
    site = Ephemeris("SITE", None, teme((6378.135, 0.0, 0.0), (0.0, 0.0, 0.0)))
    target = Ephemeris("SAT-A", None, teme((7000.0, 0.0, 0.0)))
    return target.get_horizon_accesses(site, 0.0, TimeSpan.from_minutes(1))[0]


# ---- the submodule ---------------------------------------------------------------------------

# The submodule's fixed order.
EVENTS_ORDER = [
    "CandidateAnalysis", "CloseApproach", "CloseApproachReport", "CrossTagEvidence",
    "CrossTagReport", "CrossTagResult", "HorizonAccess", "HorizonAccessReport",
    "FieldOfViewCandidate", "FieldOfViewReport", "ManeuverEvent", "ManeuverReport",
    "ProximityEvent", "ProximityReport",
]


def test_events_all_lists_the_fourteen_classes_in_the_fixed_order():
    listed = list(events.__all__)
    assert listed == EVENTS_ORDER
    for name in listed:
        cls = getattr(events, name)
        assert cls.__name__ == name
        assert cls.__module__ == "selvarin._selvarin.events"
    assert sys.modules["selvarin._selvarin.events"] is events


@pytest.mark.parametrize("cls", [CloseApproach, ProximityEvent, ManeuverEvent, HorizonAccess,
                                 FieldOfViewCandidate, HorizonAccessReport])
def test_classes_without_a_constructor_cannot_be_called(cls):
    with pytest.raises(TypeError, match="cannot create"):
        cls()


# ---- event records ---------------------------------------------------------------------------

def test_a_close_approach_carries_the_ids_epoch_and_distance_read_only():
    found = close_approach()
    assert (found.primary_id, found.secondary_id) == ("SAT-A", "SAT-B")
    assert found.epoch.days_since_1950 == E.days_since_1950
    assert found.distance == pytest.approx(5.0, abs=1e-12)
    for name, value in [("primary_id", "X"), ("secondary_id", "X"), ("epoch", E),
                        ("distance", 1.0)]:
        with pytest.raises(AttributeError):
            setattr(found, name, value)
    assert found.epoch is not found.epoch


def test_an_access_start_and_end_take_any_horizon_state_as_copies():
    access = horizon_access()
    assert (access.satellite_id, access.observatory_id) == ("SAT-A", "SITE")
    assert access.start.elevation == pytest.approx(90.0)
    replacement = HorizonState(LATER, HorizonElements(12.0, -3.0))
    access.start = replacement
    access.end = replacement
    replacement.elevation = 45.0
    for got in (access.start, access.end):
        assert (got.azimuth, got.elevation) == (12.0, -3.0)
        assert got.epoch.days_since_1950 == LATER.days_since_1950
    returned = access.start
    returned.elevation = 80.0
    assert access.start.elevation == -3.0
    with pytest.raises(AttributeError):
        access.satellite_id = "X"


@pytest.mark.parametrize("name", ["start", "end"])
def test_an_access_refuses_other_values_and_deletion(name):
    access = horizon_access()
    before = getattr(access, name).elevation
    with pytest.raises(TypeError) as caught:
        setattr(access, name, E)
    assert str(caught.value) == f"'{name}' must be HorizonState, not Epoch"
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(access, name)
    assert getattr(access, name).elevation == before


# ---- reports ---------------------------------------------------------------------------------

def test_a_new_proximity_report_holds_its_parameters_and_no_events():
    report = ProximityReport(E, LATER, 5.0)
    assert report.events == []
    assert report.start.days_since_1950 == E.days_since_1950
    assert report.end.days_since_1950 == LATER.days_since_1950
    assert report.distance_threshold == 5.0
    report.events = ()
    assert report.events == []
    with pytest.raises(TypeError) as caught:
        report.events = [close_approach()]
    assert str(caught.value) == "'events' must be ProximityEvent, not CloseApproach"


def test_a_close_approach_list_is_replaced_by_copies_in_order():
    report = CloseApproachReport(E, LATER, 10.0)
    first, second = close_approach(secondary="SAT-B"), close_approach((7006.0, 8.0, 0.0), "SAT-C")
    report.close_approaches = [first, second]
    got = report.close_approaches
    assert [c.secondary_id for c in got] == ["SAT-B", "SAT-C"]
    assert [c.distance for c in got] == [first.distance, second.distance]
    assert got[0] is not first
    assert report.close_approaches[0] is not got[0]
    # Changing the returned list leaves the report alone.
    got.append(first)
    got.clear()
    assert len(report.close_approaches) == 2
    report.close_approaches = (second,)
    assert [c.secondary_id for c in report.close_approaches] == ["SAT-C"]


@pytest.mark.parametrize("value, message", [
    ("abc", "'close_approaches' must be list, not str"),
    (None, "'close_approaches' must be list, not NoneType"),
    (7, "'close_approaches' must be list, not int"),
    ([1], "'close_approaches' must be CloseApproach, not int"),
])
def test_a_list_property_refuses_text_and_other_items_and_keeps_its_list(value, message):
    report = CloseApproachReport(E, LATER, 10.0)
    report.close_approaches = [close_approach()]
    with pytest.raises(TypeError) as caught:
        report.close_approaches = value
    assert str(caught.value) == message
    assert len(report.close_approaches) == 1


@pytest.mark.parametrize("make, name", [
    (lambda: CloseApproachReport(E, LATER, 1.0), "close_approaches"),
    (lambda: ProximityReport(E, LATER, 1.0), "events"),
    (lambda: ManeuverReport(E, LATER, 1.0, 2.0), "maneuvers"),
])
def test_deleting_a_list_property_raises_attribute_error(make, name):
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(make(), name)


def test_a_maneuver_report_holds_both_thresholds_read_only():
    report = ManeuverReport(E, LATER, 25.0, 0.5)
    assert (report.distance_threshold, report.velocity_threshold) == (25.0, 0.5)
    assert report.maneuvers == []
    report.maneuvers = []
    for name in ("start", "end", "distance_threshold", "velocity_threshold"):
        with pytest.raises(AttributeError):
            setattr(report, name, 1.0)


def test_report_constructors_copy_their_epochs():
    start = Epoch.from_iso("2024-01-01T12:00:00", TimeSystem.TAI)
    report = CloseApproachReport(start, LATER, 1)
    assert report.start.time_system == TimeSystem.TAI
    assert report.distance_threshold == 1.0
    assert report.start is not start


CONSTRUCTOR_ERRORS = [
    (lambda: CloseApproachReport(E, LATER), "CloseApproachReport() missing required argument "
                                            "'distance_threshold'"),
    (lambda: CloseApproachReport(E, 1.0, 2.0),
     "CloseApproachReport() argument 'end' must be Epoch, not float"),
    (lambda: ProximityReport(E, LATER, "far"),
     "ProximityReport() argument 'distance_threshold' must be float, not str"),
    (lambda: ManeuverReport(E, LATER, 1.0, None),
     "ManeuverReport() argument 'velocity_threshold' must be float, not NoneType"),
    (lambda: FieldOfViewReport(E, (1, 2, 3), TopocentricElements(1, 2), 3.0,
                               ReferenceFrame.TEME),
     "FieldOfViewReport() argument 'sensor_position' must be CartesianVector, not tuple"),
    (lambda: FieldOfViewReport(E, CartesianVector(1, 2, 3), TopocentricElements(1, 2), 3.0, 0),
     "FieldOfViewReport() argument 'reference_frame' must be ReferenceFrame, not int"),
]


@pytest.mark.parametrize("call, message", CONSTRUCTOR_ERRORS)
def test_wrong_constructor_arguments_raise_type_error_naming_the_argument(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message


@pytest.mark.parametrize("frame", [ReferenceFrame.EFG, ReferenceFrame.ECR])
def test_a_field_of_view_report_in_an_earth_fixed_frame_raises_the_fault(frame):
    with pytest.raises(selvarin.Fault) as caught:
        FieldOfViewReport(E, CartesianVector(1, 2, 3), TopocentricElements(1, 2), 3.0, frame)
    assert str(caught.value) == FRAME_MESSAGE
    assert not isinstance(caught.value, Exception)


@pytest.mark.parametrize("frame", [ReferenceFrame.J2000, ReferenceFrame.TEME])
def test_a_field_of_view_report_in_teme_or_j2000_starts_without_candidates(frame):
    direction = TopocentricElements(30.0, -10.0)
    report = FieldOfViewReport(E, CartesianVector(1, 2, 3), direction, 3.5, frame)
    assert report.candidates == []
    assert report.reference_frame == frame
    assert report.fov_angle == 3.5
    assert (report.sensor_position.x, report.sensor_position.y, report.sensor_position.z) == \
        (1.0, 2.0, 3.0)
    assert (report.sensor_direction.right_ascension, report.sensor_direction.declination) == \
        (30.0, -10.0)
    assert report.epoch.days_since_1950 == E.days_since_1950
    for name in ("epoch", "sensor_position", "sensor_direction", "fov_angle", "reference_frame",
                 "candidates"):
        with pytest.raises(AttributeError):
            setattr(report, name, getattr(report, name))
