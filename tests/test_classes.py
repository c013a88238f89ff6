"""Every class of every submodule: its comparison, hash and repr, its docstrings, and every
property read back from an instance."""

import inspect

import pytest

from selvarin import _selvarin as m
from selvarin._selvarin.bodies import Constellation, Observatory, Satellite, Sensor
from selvarin._selvarin.catalogs import TLECatalog
from selvarin._selvarin.elements import (CartesianState, CartesianVector, Ephemeris,
                                         HorizonState, KeplerianElements, KeplerianState, TLE,
                                         TopocentricState)
from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.estimation import BatchLeastSquares, Observation, ObservationCollection
from selvarin._selvarin.events import (CandidateAnalysis, CloseApproachReport, CrossTagEvidence,
                                       CrossTagReport, CrossTagResult, FieldOfViewReport,
                                       ManeuverReport, ProximityReport)
from selvarin._selvarin.propagation import (BatchPropagator, InertialPropagator,
                                            PropagationBackend)
from selvarin._selvarin.time import Epoch, TimeSpan

SUBMODULES = ["enums", "time", "elements", "bodies", "catalogs", "events", "propagation",
              "estimation"]

# Classes with equality of their own, and so unhashable; every other class compares and hashes
# by identity.
EQUALITY = {("enums", name) for name in m.enums.__all__} | {("time", "Epoch"),
                                                            ("time", "TimeComponents")}
# Classes with a repr of their own; every other class keeps the default object repr.
REPR = {("enums", name) for name in m.enums.__all__} | {("time", "TimeComponents"),
                                                        ("propagation", "PropagationBackend"),
                                                        ("events", "CrossTagResult")}


def public_classes():
    return [(sub, name) for sub in SUBMODULES for name in getattr(m, sub).__all__
            if isinstance(getattr(getattr(m, sub), name), type)]


def public_functions():
    functions = [("", name) for name in m.__all__ if name not in SUBMODULES]
    return functions + [(sub, name) for sub in SUBMODULES for name in getattr(m, sub).__all__
                        if not isinstance(getattr(getattr(m, sub), name), type)]


def ids(pairs):
    return [f"{sub}.{name}" if sub else name for sub, name in pairs]


CLASSES = public_classes()
FUNCTIONS = public_functions()


def test_the_tables_see_every_submodule():
    assert [name for name in m.__all__ if name in SUBMODULES] == m.__all__[:len(SUBMODULES)]
    assert sorted(SUBMODULES) == sorted(m.__all__[:len(SUBMODULES)])


@pytest.mark.parametrize("sub, name", CLASSES, ids=ids(CLASSES))
def test_comparison_hash_and_repr_are_the_defaults_unless_the_class_defines_them(sub, name):
    cls = getattr(getattr(m, sub), name)
    if (sub, name) in EQUALITY:
        assert cls.__eq__ is not object.__eq__
        assert cls.__hash__ is None
    else:
        assert cls.__eq__ is object.__eq__
        assert cls.__hash__ is object.__hash__
    assert (cls.__repr__ is not object.__repr__) == ((sub, name) in REPR)


# ---- docstrings ------------------------------------------------------------------------------

def members(cls):
    """(name, object whose docstring documents it) of every public method and property."""
    return [(key, value) for key, value in vars(cls).items()
            if not key.startswith("_") and (callable(value) or inspect.isdatadescriptor(value)
                                            or isinstance(value, (staticmethod, classmethod)))
            and not isinstance(value, cls)]


@pytest.mark.parametrize("sub, name", CLASSES, ids=ids(CLASSES))
def test_every_class_method_and_property_has_a_docstring(sub, name):
    cls = getattr(getattr(m, sub), name)
    assert (cls.__doc__ or "").strip(), f"{name} has no docstring"
    undocumented = [key for key, value in members(cls)
                    if not (getattr(cls, key).__doc__ if callable(getattr(cls, key))
                            else value.__doc__ or "").strip()]
    assert undocumented == [], f"{name}: no docstring on {undocumented}"


@pytest.mark.parametrize("sub, name", FUNCTIONS, ids=ids(FUNCTIONS))
def test_every_function_has_a_docstring(sub, name):
    function = getattr(getattr(m, sub) if sub else m, name)
    assert (function.__doc__ or "").strip()


# ---- properties read back --------------------------------------------------------------------

ISS = ("1 25544U 98067A   24001.50000000  .00016717  00000-0  30571-3 0  9993",
       "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.49815325432109")
E = Epoch.from_iso("2024-01-01T12:00:00", TimeSystem.UTC)
DAY = E + TimeSpan.from_days(1)
MINUTE = TimeSpan.from_minutes(1)


def iss():
    return Satellite.from_tle(TLE.from_lines(*ISS))


def sensor():
    made = Sensor(0.01)
    made.range_noise, made.range_rate_noise, made.angular_rate_noise = 0.1, 0.001, 0.0001
    return made


def constellation_of_iss():
    constellation = Constellation()
    constellation["iss"] = iss()
    return constellation


def site():
    observatory = Observatory(40.0, -105.0, 1.6)
    observatory.add_sensor(sensor())
    return observatory


def horizon_state():
    return HorizonState.from_teme_states(site().get_state_at_epoch(E), iss().get_state_at_epoch(E))


def topocentric_state():
    return TopocentricState(E, site().get_topocentric_to_satellite(E, iss(), ReferenceFrame.TEME))


def crossing():
    """Two one-sample tables 5 km apart at E."""
    def table(name, x, y):
        return Ephemeris(name, None, CartesianState(E, CartesianVector(x, y, 0.0),
                                                    CartesianVector(0.0, 7.5, 0.0),
                                                    ReferenceFrame.TEME))
    return table("A", 7000.0, 0.0), table("B", 7003.0, 4.0)


def close_approach():
    a, b = crossing()
    return a.get_close_approach(b, 1e6)


def access_report():
    return iss().get_observatory_access_report([site()], E, DAY, 10.0, MINUTE)


def proximity_report():
    leader = iss()
    follower = Satellite.from_tle(TLE.from_lines(ISS[0], ISS[1][:43] + "325.0188" + ISS[1][51:]))
    return leader.get_proximity_report(follower, E, E + TimeSpan.from_hours(2), 100.0)


def maneuver_event():
    """The event between the ISS and a copy whose state at E is 5 m/s faster along track."""
    before = iss()
    state = before.get_state_at_epoch(E)
    v = state.velocity
    scale = 1 + 0.005 / v.magnitude
    burned = CartesianState(E, state.position,
                            CartesianVector(v.x * scale, v.y * scale, v.z * scale),
                            ReferenceFrame.TEME).to_keplerian()
    mean = KeplerianElements(burned.semi_major_axis, burned.eccentricity, burned.inclination,
                             burned.raan, burned.argument_of_perigee, burned.mean_anomaly).to_mean()
    after = Satellite.from_tle(TLE.from_elements(
        KeplerianState(E, mean, ReferenceFrame.TEME, KeplerianType.MeanBrouwerGP), norad_id=25544))
    return before.get_maneuver_event(after, E, E + TimeSpan.from_hours(2), 100.0, 1.0)


def catalog():
    stations = TLECatalog()
    stations.add(TLE.from_lines(*ISS))
    return stations


def observation():
    return Observation(sensor(), E, topocentric_state().elements,
                       site().get_state_at_epoch(E).position)


def cross_tag_evidence():
    association = observation().get_associations(constellation_of_iss())[0]
    return CrossTagEvidence(E, "sensor", 1, True, True, "REAL_UCT", [association], [observation()])


def candidate_analysis():
    return CandidateAnalysis("iss", CrossTagResult.RealUCT, 1.0, 1, 0, 0, 1, [cross_tag_evidence()])


def with_items(report, attribute, items):
    setattr(report, attribute, items)
    return report


# How to get an instance of each class; None with the reason where Python offers no way yet.
INSTANCES = {
    "TimeSpan": lambda: TimeSpan.from_minutes(90),
    "Epoch": lambda: E,
    "TimeComponents": lambda: E.to_time_components(),
    "TLE": lambda: TLE.from_lines(*ISS),
    "CartesianState": lambda: iss().get_state_at_epoch(E),
    "CartesianVector": lambda: iss().get_state_at_epoch(E).position,
    "KeplerianState": lambda: TLE.from_lines(*ISS).get_keplerian_state_at_epoch(E),
    "KeplerianElements": lambda: KeplerianElements(6790.0, 0.0007, 51.64, 247.46, 130.5, 325.0),
    "Ephemeris": lambda: iss().get_ephemeris(E, DAY, TimeSpan.from_minutes(10)),
    "SphericalVector": lambda: iss().get_state_at_epoch(E).position.to_spherical(),
    "TopocentricElements": lambda: topocentric_state().elements,
    "EquinoctialElements": lambda: KeplerianElements(6790.0, 0.0007, 51.64, 247.46, 130.5,
                                                     325.0).to_equinoctial(),
    "GeodeticPosition": lambda: iss().geodetic_position,
    "HorizonElements": lambda: horizon_state().elements,
    "HorizonState": horizon_state,
    "OrbitPlotState": "no Python operation returns a single plot sample",
    "OrbitPlotData": lambda: iss().get_plot_data(E, E + TimeSpan.from_hours(1),
                                                 TimeSpan.from_minutes(10)),
    "RelativeState": lambda: iss().get_relative_state_at_epoch(iss(), E),
    "BoreToBodyAngles": lambda: iss().get_body_angles_at_epoch(iss(), E),
    "TopocentricState": topocentric_state,
    "Satellite": iss,
    "Constellation": constellation_of_iss,
    "Sensor": sensor,
    "Observatory": site,
    "TLECatalog": catalog,
    "CloseApproach": close_approach,
    "CloseApproachReport": lambda: with_items(CloseApproachReport(E, DAY, 10.0),
                                              "close_approaches", [close_approach()]),
    "HorizonAccess": lambda: access_report().accesses[0],
    "HorizonAccessReport": access_report,
    "FieldOfViewCandidate": lambda: site().get_field_of_view_report(
        E, topocentric_state().elements, 180.0, constellation_of_iss(),
        ReferenceFrame.TEME).candidates[0],
    "FieldOfViewReport": lambda: FieldOfViewReport(E, CartesianVector(7000.0, 0.0, 0.0),
                                                   topocentric_state().elements, 3.0,
                                                   ReferenceFrame.TEME),
    "ManeuverEvent": maneuver_event,
    "ManeuverReport": lambda: with_items(ManeuverReport(E, DAY, 25.0, 0.5), "maneuvers",
                                         [maneuver_event()]),
    "CrossTagEvidence": cross_tag_evidence,
    "CandidateAnalysis": candidate_analysis,
    "CrossTagReport": lambda: CrossTagReport("uct", CrossTagResult.RealUCT, "iss", 1.0,
                                             [cross_tag_evidence()], "reason", 1, 1, 0, 0,
                                             [candidate_analysis()]),
    "CrossTagResult": lambda: CrossTagResult.RealUCT,
    "ProximityEvent": lambda: proximity_report().events[0],
    "ProximityReport": proximity_report,
    "ForceProperties": lambda: iss().force_properties,
    "InertialPropagator": lambda: InertialPropagator.from_tle(TLE.from_lines(*ISS)),
    "SGP4Output": "no Python operation returns one yet",
    "BatchPropagator": BatchPropagator,
    "PropagationBackend": lambda: PropagationBackend.Auto,
    "Observation": observation,
    "ObservationResidual": lambda: observation().get_residual(iss()),
    "ObservationAssociation": lambda: observation().get_associations(constellation_of_iss())[0],
    "ObservationCollection": lambda: ObservationCollection([observation()]),
    "CollectionAssociationReport": lambda: ObservationCollection(
        [observation()]).get_association_report(constellation_of_iss()),
    "BatchLeastSquares": lambda: BatchLeastSquares([observation()], iss()),
    "Covariance": lambda: BatchLeastSquares([observation()], iss()).covariance,
}


# Properties that can be set but not read.
WRITE_ONLY = {("ForceProperties", "srp_area"), ("BatchLeastSquares", "a_priori")}


def properties(cls):
    return [key for key, value in vars(cls).items()
            if not key.startswith("_") and inspect.isdatadescriptor(value)]


@pytest.mark.parametrize("sub, name", CLASSES, ids=ids(CLASSES))
def test_every_property_reads_back_from_an_instance(sub, name):
    cls = getattr(getattr(m, sub), name)
    if sub == "enums":
        instance = next(value for value in vars(cls).values() if isinstance(value, cls))
    else:
        assert name in INSTANCES, f"INSTANCES has no way to get a {name}"
        recipe = INSTANCES[name]
        if isinstance(recipe, str):
            pytest.skip(f"{name}: {recipe}")
        instance = recipe()
    assert type(instance) is cls
    for key in properties(cls):
        if (name, key) in WRITE_ONLY:
            with pytest.raises(AttributeError, match="is not readable"):
                getattr(instance, key)
        else:
            getattr(instance, key)
