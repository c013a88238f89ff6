import math

import pytest

import selvarin
from selvarin._selvarin.bodies import Satellite
from selvarin._selvarin.elements import KeplerianElements, KeplerianState, TLE
from selvarin._selvarin.enums import Classification, KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.propagation import ForceProperties
from selvarin._selvarin.time import Epoch, TimeSpan

ISS = ("1 25544U 98067A   24001.50000000  .00016717  00000-0  30571-3 0  9993",
       "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.49815325432109")
GEO = ("1 26038U 00006A   24001.50000000 -.00000245  00000-0  00000+0 0  9990",
       "2 26038   0.0125 264.6870 0003176 102.5766 170.9431  1.00270176 87412")
TEN_MINUTES = TimeSpan.from_minutes(10)


def iss():
    return Satellite.from_tle(TLE.from_lines(*ISS))


def mean_state(epoch, kind=KeplerianType.MeanKozaiGP, frame=ReferenceFrame.TEME):
    return KeplerianState(epoch, KeplerianElements(6790.0, 0.0007, 51.64, 247.46, 130.5, 325.0),
                          frame, kind)


# ---- construction and conversions -------------------------------------------------------------

def test_a_new_satellite_has_the_defaults():
    sat = Satellite()
    assert len(sat.id) == 36 and sat.id != Satellite().id
    assert sat.norad_id == 99999 and sat.name is None
    assert sat.keplerian_state is None and sat.periapsis is None and sat.apoapsis is None
    assert sat.geodetic_position is None
    assert sat.get_state_at_epoch(Epoch.from_days_since_1950(27000, TimeSystem.UTC)) is None
    assert sat.force_properties.b_star == ForceProperties(0.03, 1, 0.01, 1, 1, 0, 0).b_star
    assert sat.to_tle() is None


def test_from_tle_and_back():
    tle = TLE.from_lines("0 ISS (ZARYA)", *ISS)
    sat = Satellite.from_tle(tle)
    assert (sat.id, sat.norad_id, sat.name) == (tle.id, 25544, "ISS (ZARYA)")
    assert sat.periapsis == pytest.approx(tle.periapsis) and sat.apoapsis == pytest.approx(tle.apoapsis)
    epoch = tle.epoch + TimeSpan.from_hours(2)
    assert sat.get_state_at_epoch(epoch).position.x == tle.get_state_at_epoch(epoch).position.x
    back = sat.to_tle()
    assert (back.id, back.norad_id, back.name) == (tle.id, 25544, "ISS (ZARYA)")
    assert back.classification == Classification.Unclassified and back.designator == ""
    assert back.semi_major_axis == tle.semi_major_axis


def test_setting_an_osculating_state_is_refused_and_changes_nothing():
    sat = iss()
    before = sat.keplerian_state
    with pytest.raises(ValueError, match="^Cannot set osculating elements directly; use TLE instead$"):
        sat.keplerian_state = mean_state(before.epoch, KeplerianType.Osculating)
    assert sat.keplerian_state.semi_major_axis == before.semi_major_axis
    with pytest.raises(TypeError):
        sat.keplerian_state = None


def test_setting_a_mean_state_rebuilds_the_tle():
    sat = iss()
    state = mean_state(sat.keplerian_state.epoch)
    sat.keplerian_state = state
    tle = sat.to_tle()
    assert tle.semi_major_axis == 6790.0 and tle.designator == ""
    later = state.epoch + TimeSpan.from_hours(1)
    assert sat.get_state_at_epoch(later).position.x == \
        TLE.from_elements(state, norad_id=25544,
                          force_properties=sat.force_properties).get_state_at_epoch(later).position.x


def test_force_properties_without_a_state_are_only_stored():
    sat = Satellite()
    sat.force_properties = ForceProperties(0, 1, 0.5, 1, 1, 0, 0)
    assert sat.force_properties.drag_coefficient == 0.5
    assert sat.get_state_at_epoch(Epoch.from_days_since_1950(27000, TimeSystem.UTC)) is None
    with_state = iss()
    with_state.force_properties = ForceProperties(0, 1, 0.5, 1, 1, 0, 0)
    assert with_state.to_tle().b_star == pytest.approx(0.5 / 12.741621)


def test_step_to_epoch():
    with pytest.raises(ValueError, match="^Inertial propagator is not set$"):
        Satellite().step_to_epoch(Epoch.from_days_since_1950(27000, TimeSystem.UTC))
    sat = iss()
    target = sat.keplerian_state.epoch + TimeSpan.from_days(1)
    sat.step_to_epoch(target)
    assert sat.keplerian_state.epoch.days_since_1950 == pytest.approx(target.days_since_1950, abs=1e-8)
    assert sat.get_state_at_epoch(target) is not None


def test_properties_setters_and_deletion():
    sat = iss()
    sat.id, sat.name, sat.norad_id = "alpha", "ALPHA", 7
    assert (sat.id, sat.name, sat.norad_id) == ("alpha", "ALPHA", 7)
    sat.name = None
    assert sat.name is None
    for attribute in ("id", "name", "norad_id", "keplerian_state", "force_properties"):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(sat, attribute)
    with pytest.raises(OverflowError):
        sat.norad_id = 2**31
    with pytest.raises(TypeError, match="'satellite_id' must be str, not int"):
        sat.id = 5
    with pytest.raises(AttributeError):
        sat.periapsis = 1.0


def test_geodetic_position_converts_a_j2000_state_to_teme_first():
    epoch = Epoch.from_iso("2024-01-01T12:00:00", TimeSystem.UTC)
    sat = Satellite()
    sat.keplerian_state = mean_state(epoch)
    teme = sat.geodetic_position
    j2000 = Satellite()
    j2000_state = mean_state(epoch, frame=ReferenceFrame.J2000)
    j2000.keplerian_state = j2000_state
    rotated = j2000.geodetic_position
    assert -90 <= teme.latitude <= 90
    assert rotated.longitude != pytest.approx(teme.longitude, abs=1e-6)
    want = j2000_state.to_frame(ReferenceFrame.TEME)
    check = Satellite()
    check.keplerian_state = KeplerianState(epoch, KeplerianElements(
        want.semi_major_axis, want.eccentricity, want.inclination, want.raan,
        want.argument_of_perigee, want.mean_anomaly), ReferenceFrame.TEME, KeplerianType.MeanKozaiGP)
    assert check.geodetic_position.longitude == pytest.approx(rotated.longitude, abs=1e-7)


# ---- ephemerides -------------------------------------------------------------------------------

def day_from_27000():
    return (Epoch.from_days_since_1950(27000.0, TimeSystem.UTC),
            Epoch.from_days_since_1950(27001.0, TimeSystem.UTC))


def sat_at_27000():
    sat = Satellite()
    sat.keplerian_state = mean_state(Epoch.from_days_since_1950(27000.0, TimeSystem.UTC))
    return sat


def test_an_ephemeris_over_a_day_covers_its_end():
    # 144 ten-minute additions overshoot the end by 1.16e-10 day; the span is still covered.
    start, end = day_from_27000()
    ephemeris = sat_at_27000().get_ephemeris(start, end, TEN_MINUTES)
    assert ephemeris.number_of_states == 145
    assert ephemeris.get_state_at_epoch(end) is not None


@pytest.mark.parametrize("minutes, step, samples", [(60, 10, 7), (20, 10, 5), (360, 1, 361)])
def test_the_step_is_at_most_a_quarter_of_the_span(minutes, step, samples):
    start = Epoch.from_days_since_1950(27000.0, TimeSystem.UTC)
    end = start + TimeSpan.from_minutes(minutes)
    ephemeris = sat_at_27000().get_ephemeris(start, end, TimeSpan.from_minutes(step))
    assert ephemeris.number_of_states == samples


def test_the_cache_serves_only_requests_it_samples_finely_enough():
    start, end = day_from_27000()
    sat = sat_at_27000()
    coarse = sat.get_ephemeris(start, end, TimeSpan.from_minutes(60))
    assert coarse.number_of_states == 25
    again = sat.get_ephemeris(start, start + TimeSpan.from_hours(6), TimeSpan.from_minutes(60))
    assert again.number_of_states == 25  # the cache
    fine = sat.get_ephemeris(start, end, TEN_MINUTES)
    assert fine.number_of_states == 145
    assert sat.get_ephemeris(start, end, TimeSpan.from_minutes(30)).number_of_states == 145


def test_copies_share_the_cache_until_one_builds_anew():
    start, end = day_from_27000()
    sat = sat_at_27000()
    first = sat.get_ephemeris(start, end, TEN_MINUTES)
    second = sat.get_ephemeris(start, end, TEN_MINUTES)
    probe = start + TimeSpan.from_minutes(7)
    assert first.get_state_at_epoch(probe).position.x == second.get_state_at_epoch(probe).position.x


@pytest.mark.parametrize("step", [0.0, -1.0, math.nan, 1e-20])
def test_bad_steps_are_refused(step):
    start, end = day_from_27000()
    with pytest.raises(ValueError):
        sat_at_27000().get_ephemeris(start, end, TimeSpan.from_days(step))


def test_a_satellite_without_propagator_has_no_ephemeris():
    start, end = day_from_27000()
    assert Satellite().get_ephemeris(start, end, TEN_MINUTES) is None


@pytest.mark.parametrize("lines, worst_km", [(ISS, 5.0), (GEO, 0.05)])
def test_interpolation_at_ten_minutes_stays_within_its_step_error(lines, worst_km):
    tle = TLE.from_lines(*lines)
    sat = Satellite.from_tle(tle)
    start = tle.epoch
    end = start + TimeSpan.from_days(1)
    ephemeris = sat.get_ephemeris(start, end, TEN_MINUTES)
    worst = 0.0
    for k in range(1, 1440, 7):
        epoch = start + TimeSpan.from_minutes(k + 0.37)
        got = ephemeris.get_state_at_epoch(epoch).position
        want = tle.get_state_at_epoch(epoch).position
        worst = max(worst, (got - want).magnitude)
    # Measured: 3.7 km for the ISS and 4 m at GEO.
    assert worst < worst_km, worst
