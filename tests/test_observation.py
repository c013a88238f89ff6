import math
import threading

import numpy as np
import pytest
from sgp4.api import Satrec

import selvarin
from selvarin._selvarin.bodies import Constellation, Observatory, Satellite, Sensor
from selvarin._selvarin.elements import (CartesianVector, KeplerianElements, KeplerianState,
                                         TLE, TopocentricElements)
from selvarin._selvarin.enums import (AssociationConfidence, KeplerianType, ReferenceFrame,
                                      TimeSystem)
from selvarin._selvarin.estimation import (Observation, ObservationAssociation,
                                           ObservationResidual)
from selvarin._selvarin.time import Epoch, TimeSpan

JD_OF_DS50_ORIGIN = 2433281.5
EPOCH = Epoch.from_iso("2024-06-01T00:00:00", TimeSystem.UTC)
LATER = Epoch.from_days_since_1950(EPOCH.days_since_1950 + 0.02, TimeSystem.UTC)
RESIDUAL_FIELDS = ["range", "time", "radial", "in_track", "cross_track", "velocity",
                   "radial_velocity", "in_track_velocity", "cross_track_velocity", "beta",
                   "height", "angular_momentum"]


@pytest.fixture(scope="module")
def tle():
    state = KeplerianState(EPOCH, KeplerianElements(6878.0, 0.001, 51.6, 40.0, 10.0, 20.0),
                           ReferenceFrame.TEME, KeplerianType.MeanKozaiGP)
    return TLE.from_elements(state, norad_id=25544)


@pytest.fixture(scope="module")
def reference(tle):
    """TEME position and velocity of the satellite at LATER, from the sgp4 package."""
    sat = Satrec.twoline2rv(*tle.lines)
    jd = LATER.days_since_1950 + JD_OF_DS50_ORIGIN
    error, r, v = sat.sgp4(math.floor(jd), jd - math.floor(jd))
    assert error == 0
    return np.array(r), np.array(v)


def site_position():
    p = Observatory(38.8, -104.5, 1.9).get_state_at_epoch(LATER).position
    return np.array([p.x, p.y, p.z])


def turned(u, delta_deg, phi_deg):
    """`u` turned by delta about an axis perpendicular to it, chosen by phi."""
    e1 = np.cross(u, [0.0, 0.0, 1.0])
    e1 /= np.linalg.norm(e1)
    e2 = np.cross(u, e1)
    d, f = math.radians(delta_deg), math.radians(phi_deg)
    return math.cos(d) * u + math.sin(d) * (math.cos(f) * e1 + math.sin(f) * e2)


def observation_along(direction, observer, epoch=LATER):
    ra = math.degrees(math.atan2(direction[1], direction[0]))
    dec = math.degrees(math.asin(direction[2] / np.linalg.norm(direction)))
    return Observation(Sensor(0.001), epoch, TopocentricElements(ra, dec),
                       CartesianVector(*observer))


def observation_missing_by(chord_km, r, observer, phi=30.0):
    """An observation whose line of sight passes `chord_km` from the position r."""
    d = np.linalg.norm(r - observer)
    delta = math.degrees(2.0 * math.asin(chord_km / (2.0 * d)))
    return observation_along(turned((r - observer) / d, delta, phi), observer)


# --- residuals against the sgp4 package -----------------------------------------------------

@pytest.mark.parametrize("delta", [0.0, 0.001, 0.05, 0.7, 4.0])
@pytest.mark.parametrize("phi", [0.0, 90.0, 215.0])
def test_residual_is_the_chord_of_the_turn_in_the_predicted_frame(tle, reference, delta, phi):
    r, v = reference
    observer = site_position()
    d = np.linalg.norm(r - observer)
    u = turned((r - observer) / d, delta, phi)
    residual = observation_along(u, observer).get_residual(Satellite.from_tle(tle))

    # The test's own projection: the pseudo-position at distance d on the turned line of
    # sight, relative to the predicted position, on radial, cross-track and in-track axes.
    offset = observer + d * u - r
    radial_axis = r / np.linalg.norm(r)
    cross_axis = np.cross(r, v) / np.linalg.norm(np.cross(r, v))
    in_track_axis = np.cross(cross_axis, radial_axis)
    assert residual.range == pytest.approx(2 * d * math.sin(math.radians(delta) / 2), abs=1e-4)
    assert residual.radial == pytest.approx(offset @ radial_axis, abs=1e-4)
    assert residual.in_track == pytest.approx(offset @ in_track_axis, abs=1e-4)
    assert residual.cross_track == pytest.approx(offset @ cross_axis, abs=1e-4)


def test_residual_projection_detects_a_swapped_axis(tle, reference):
    # Negative control: the in-track and cross-track axes are not interchangeable here.
    r, v = reference
    observer = site_position()
    residual = observation_missing_by(20.0, r, observer).get_residual(Satellite.from_tle(tle))
    assert abs(residual.in_track - residual.cross_track) > 1.0


def test_the_measured_range_and_later_angles_leave_the_residual_as_built(tle, reference):
    r, _ = reference
    sat = Satellite.from_tle(tle)
    o = observation_missing_by(7.0, r, site_position())
    before = o.get_residual(sat).range
    o.range = 40000.0
    o.right_ascension = o.right_ascension + 10.0
    o.declination = -5.0
    assert o.right_ascension != before and o.declination == -5.0
    assert o.get_residual(sat).range == before


def test_rms_of_ranges_3_and_4_km_is_the_root_of_12_5(tle, reference):
    r, _ = reference
    observer = site_position()
    obs = [observation_missing_by(3.0, r, observer), observation_missing_by(4.0, r, observer, 120)]
    sat = Satellite.from_tle(tle)
    ranges = [x.range for x in sat.get_residuals(obs)]
    assert ranges == pytest.approx([3.0, 4.0], abs=1e-4)
    assert sat.get_rms(obs) == pytest.approx(math.sqrt(12.5), abs=1e-4)
    assert sat.get_rms(obs) == pytest.approx(math.sqrt((ranges[0] ** 2 + ranges[1] ** 2) / 2),
                                             rel=1e-15)


def test_residuals_follow_the_observation_order_and_match_get_residual(tle, reference):
    r, _ = reference
    observer = site_position()
    obs = [observation_missing_by(k, r, observer) for k in (9.0, 1.0, 5.0)]
    sat = Satellite.from_tle(tle)
    got = sat.get_residuals(obs)
    for residual, o in zip(got, obs):
        single = o.get_residual(sat)
        assert [getattr(residual, f) for f in RESIDUAL_FIELDS] == \
            [getattr(single, f) for f in RESIDUAL_FIELDS]


def test_residuals_answer_from_a_covering_cached_ephemeris(tle, reference):
    # A 60-minute cache interpolates a low orbit kilometres off SGP4: the residual moves.
    r, _ = reference
    o = observation_missing_by(2.0, r, site_position())
    sat = Satellite.from_tle(tle)
    sgp4_range = sat.get_residuals([o])[0].range
    sat.get_ephemeris(EPOCH, Epoch.from_days_since_1950(EPOCH.days_since_1950 + 1.0, TimeSystem.UTC),
                      TimeSpan.from_minutes(60))
    assert abs(sat.get_residuals([o])[0].range - sgp4_range) > 1e-3
    assert o.get_residual(sat).range == sgp4_range


@pytest.mark.parametrize("obs", [[], "no-propagator"])
def test_no_usable_observation_is_a_value_error(tle, reference, obs):
    if obs == "no-propagator":
        obs, sat = [observation_missing_by(1.0, reference[0], site_position())], Satellite()
    else:
        sat = Satellite.from_tle(tle)
    for method in (sat.get_residuals, sat.get_rms):
        with pytest.raises(ValueError, match="^No valid residuals computed$"):
            method(obs)


def test_a_satellite_without_propagator_has_no_residual(reference):
    assert observation_missing_by(1.0, reference[0], site_position()).get_residual(
        Satellite()) is None


# --- the Python face ---------------------------------------------------------------------

def test_properties_read_back_and_settable_ones_refuse_deletion():
    sensor = Sensor(0.002)
    elements = TopocentricElements(12.5, -3.25)
    elements.range = 1000.0
    elements.range_rate = -1.5
    elements.right_ascension_rate = 0.01
    elements.declination_rate = -0.02
    o = Observation(sensor, LATER, elements, CartesianVector(6000.0, 100.0, 2000.0))
    assert (o.right_ascension, o.declination, o.range, o.range_rate) == (12.5, -3.25, 1000.0, -1.5)
    assert (o.right_ascension_rate, o.declination_rate) == (0.01, -0.02)
    assert o.epoch == LATER and o.sensor.id == sensor.id and o.sensor.angular_noise == 0.002
    assert len(o.id) == 36 and o.observed_satellite_id is None
    o.id, o.observed_satellite_id = "obs-1", "sat-9"
    assert (o.id, o.observed_satellite_id) == ("obs-1", "sat-9")
    o.observed_satellite_id, o.range, o.range_rate = None, None, None
    assert (o.observed_satellite_id, o.range, o.range_rate) == (None, None, None)
    for name in ("id", "right_ascension", "declination", "range", "range_rate",
                 "observed_satellite_id"):
        with pytest.raises(AttributeError, match="can't delete attribute"):
            delattr(o, name)
    for name in ("epoch", "sensor", "right_ascension_rate", "declination_rate"):
        with pytest.raises(AttributeError):
            setattr(o, name, getattr(o, name))


def test_residual_and_association_have_no_constructor():
    for cls in (ObservationResidual, ObservationAssociation):
        with pytest.raises(TypeError):
            cls()


def test_residual_exposes_its_twelve_values(tle, reference):
    r, _ = reference
    residual = observation_missing_by(3.0, r, site_position()).get_residual(Satellite.from_tle(tle))
    values = [getattr(residual, f) for f in RESIDUAL_FIELDS]
    assert all(isinstance(x, float) for x in values)
    assert residual.velocity == pytest.approx(0.0, abs=1e-9)  # the pseudo-velocity is predicted


@pytest.mark.parametrize("system", [TimeSystem.UT1, TimeSystem.TT])
def test_an_epoch_without_greenwich_angle_raises_the_fault(system):
    with pytest.raises(selvarin.Fault):
        Observation(Sensor(0.001), Epoch.from_days_since_1950(27000.0, system), TopocentricElements(0, 0),
                    CartesianVector(6378.0, 0, 0))


GOOD = dict(sensor=Sensor(0.001), epoch=LATER, observed_teme_topocentric=TopocentricElements(0, 0),
            observer_teme_position=CartesianVector(6378.0, 0.0, 0.0))


@pytest.mark.parametrize("name", list(GOOD))
def test_wrong_argument_types_raise_type_error_naming_the_argument(name):
    with pytest.raises(TypeError, match=name):
        Observation(**{**GOOD, name: "text"})


def test_wrong_types_for_methods_and_setters_name_the_argument():
    o = Observation(**GOOD)
    for call, name in [(lambda: o.get_residual("sat"), "satellite"),
                       (lambda: Satellite().get_residuals("abc"), "obs"),
                       (lambda: Satellite().get_rms([o, 1]), "obs"),
                       (lambda: setattr(o, "range", "far"), "range"),
                       (lambda: setattr(o, "id", None), "id")]:
        with pytest.raises(TypeError, match=name):
            call()


@pytest.mark.parametrize("angles, position", [
    ((math.nan, 10.0), (6378.0, 0.0, 0.0)),
    ((10.0, math.nan), (6378.0, 0.0, 0.0)),
    ((10.0, 10.0), (math.nan, 0.0, 0.0)),
])
def test_nan_angles_or_positions_give_residuals_that_are_not_numbers(tle, angles, position):
    o = Observation(Sensor(0.001), LATER, TopocentricElements(*angles), CartesianVector(*position))
    assert math.isnan(o.get_residual(Satellite.from_tle(tle)).range)


# --- association over a constellation -------------------------------------------------------

@pytest.mark.parametrize("chord, level", [(0.5, AssociationConfidence.High),
                                          (3.0, AssociationConfidence.Medium),
                                          (30.0, AssociationConfidence.Low),
                                          (300.0, None)])
def test_constellation_associations_use_the_tight_tiers_and_the_member_keys(tle, reference,
                                                                           chord, level):
    o = observation_missing_by(chord, reference[0], site_position())
    members = Constellation()
    members.add("chosen-key", Satellite.from_tle(tle))
    members.add("no-propagator", Satellite())
    got = o.get_associations(members)
    if level is None:
        assert got == []
        return
    assert [(a.satellite_id, a.observation_id, a.confidence) for a in got] == \
        [("chosen-key", o.id, level)]
    assert got[0].residual.range == pytest.approx(chord, abs=1e-4)


def test_a_constellation_without_propagators_gives_no_associations(reference):
    members = Constellation()
    for k in range(5):
        members.add(f"k{k}", Satellite())
    assert observation_missing_by(1.0, reference[0], site_position()).get_associations(
        members) == []


def test_nan_angles_associate_with_nothing(tle):
    o = Observation(Sensor(0.001), LATER, TopocentricElements(math.nan, 0.0),
                    CartesianVector(6378.0, 0.0, 0.0))
    members = Constellation()
    members.add("a", Satellite.from_tle(tle))
    assert o.get_associations(members) == []


def test_get_associations_takes_a_constellation():
    with pytest.raises(TypeError, match="constellation"):
        Observation(**GOOD).get_associations([Satellite()])


def test_get_associations_releases_the_lock_and_keeps_both_objects_borrowed(tle, reference):
    o = observation_missing_by(0.5, reference[0], site_position())
    members = Constellation()
    sat = Satellite.from_tle(tle)
    for k in range(20000):
        members.add(f"k{k}", sat)
    seen, done = [], threading.Event()

    def touch():
        # Runs only while the call has the lock released; each write must be refused then.
        while not done.is_set() and len(seen) < 2:
            for write in (lambda: setattr(o, "id", o.id), lambda: members.add("x", Satellite())):
                try:
                    write()
                except RuntimeError as error:
                    seen.append(str(error))

    other = threading.Thread(target=touch)
    other.start()
    got = o.get_associations(members)
    done.set()
    other.join()
    assert "Already borrowed" in seen
    assert len(got) == 20000
    assert all(a.confidence == AssociationConfidence.High for a in got)
