import math

import pytest
from sgp4.api import WGS72, Satrec

import selvarin
from selvarin._selvarin import bodies
from selvarin._selvarin.elements import (CartesianState, CartesianVector, Ephemeris,
                                         HorizonState, KeplerianElements, KeplerianState, TLE)
from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.events import CloseApproach, HorizonAccess
from selvarin._selvarin.time import Epoch, TimeSpan

E = Epoch.from_iso("2024-01-01T12:00:00", TimeSystem.UTC)
JD_OF_DS50 = 2433281.5  # Julian date of day count 0.0


def vec(v):
    return (v.x, v.y, v.z)


def teme(position, velocity, epoch=E, frame=ReferenceFrame.TEME):
    return CartesianState(epoch, CartesianVector(*position), CartesianVector(*velocity), frame)


def same_state(a, b):
    return (vec(a.position) == vec(b.position) and vec(a.velocity) == vec(b.velocity)
            and a.frame == b.frame and a.epoch.days_since_1950 == b.epoch.days_since_1950
            and a.epoch.time_system == b.epoch.time_system)


# A site on the equator and two targets: one straight overhead, one behind the Earth.
SITE = teme((6378.135, 0.0, 0.0), (0.0, 0.0, 0.0))
OVERHEAD = teme((7000.0, 0.0, 0.0), (0.0, 7.5, 0.0))
BEHIND = teme((-7000.0, 0.0, 0.0), (0.0, -7.5, 0.0))


# ---- a one-sample ephemeris made in Python --------------------------------------------------

def test_an_ephemeris_without_norad_id_holds_one_sample_and_reports_99999():
    e = Ephemeris("SAT-A", None, OVERHEAD)
    assert e.get_satellite_id() == "SAT-A"
    assert e.get_norad_id() == 99999
    assert e.number_of_states == 1
    assert Ephemeris("SAT-A", 25544, OVERHEAD).get_norad_id() == 25544
    assert Ephemeris("SAT-A", -2**31, OVERHEAD).get_norad_id() == -2**31


@pytest.mark.parametrize("offset_days", [-3.0, -5e-11, 0.0, 5e-11, 0.25, 40.0])
def test_every_epoch_gives_the_one_sample_with_its_own_epoch(offset_days):
    in_tai = Epoch.from_days_since_1950(E.days_since_1950, TimeSystem.TAI)
    state = teme((7000.0, 10.0, -20.0), (0.1, 7.4, 1.0), in_tai)
    e = Ephemeris("SAT-A", None, state)
    asked = Epoch.from_days_since_1950(E.days_since_1950 + offset_days, TimeSystem.UTC)
    got = e.get_state_at_epoch(asked)
    assert isinstance(got, CartesianState)
    assert same_state(got, state)
    assert got.epoch.time_system == TimeSystem.TAI


@pytest.mark.parametrize("frame", [ReferenceFrame.J2000, ReferenceFrame.EFG, ReferenceFrame.ECR])
def test_a_state_in_another_frame_is_stored_and_returned_in_teme(frame):
    state = teme((7000.0, 100.0, 50.0), (0.5, 7.4, 1.0), frame=frame)
    got = Ephemeris("SAT-A", None, state).get_state_at_epoch(E)
    assert got.frame == ReferenceFrame.TEME
    assert same_state(got, state.to_frame(ReferenceFrame.TEME))
    assert vec(got.position) != vec(state.position)


def test_number_of_states_is_read_only_and_the_class_compares_by_identity():
    e = Ephemeris("SAT-A", None, OVERHEAD)
    with pytest.raises(AttributeError):
        e.number_of_states = 2
    assert e != Ephemeris("SAT-A", None, OVERHEAD)
    assert e == e
    assert {e: 1}[e] == 1
    assert not hasattr(e, "add_state")


# ---- argument errors name the argument -------------------------------------------------------

ARGUMENT_ERRORS = [
    (lambda: Ephemeris(1, None, OVERHEAD), TypeError,
     "Ephemeris() argument 'satellite_id' must be str, not int"),
    (lambda: Ephemeris("A", 1.5, OVERHEAD), TypeError,
     "Ephemeris() argument 'norad_id' must be int, not float"),
    (lambda: Ephemeris("A", 2**31, OVERHEAD), OverflowError,
     "Ephemeris() argument 'norad_id': value out of range for a 32-bit signed integer"),
    (lambda: Ephemeris("A", None, E), TypeError,
     "Ephemeris() argument 'state' must be CartesianState, not Epoch"),
    (lambda: Ephemeris("A", None), TypeError, "Ephemeris() missing required argument 'state'"),
    (lambda: Ephemeris(satellite_id="A", state=OVERHEAD), TypeError,
     "Ephemeris() missing required argument 'norad_id'"),
    (lambda: Ephemeris("A", None, OVERHEAD).get_state_at_epoch(1.0), TypeError,
     "Ephemeris.get_state_at_epoch() argument 'epoch' must be Epoch, not float"),
    (lambda: Ephemeris("A", None, OVERHEAD).get_close_approach(OVERHEAD, 1.0), TypeError,
     "Ephemeris.get_close_approach() argument 'other' must be Ephemeris, not CartesianState"),
    (lambda: Ephemeris("A", None, OVERHEAD).get_close_approach(
        Ephemeris("B", None, BEHIND), "far"), TypeError,
     "Ephemeris.get_close_approach() argument 'distance_threshold' must be float, not str"),
    (lambda: Ephemeris("A", None, OVERHEAD).get_horizon_accesses(None, 0.0, TimeSpan.from_days(1)),
     TypeError,
     "Ephemeris.get_horizon_accesses() argument 'sensor' must be Ephemeris, not NoneType"),
    (lambda: Ephemeris("A", None, OVERHEAD).get_horizon_accesses(
        Ephemeris("S", None, SITE), 0.0, 60.0), TypeError,
     "Ephemeris.get_horizon_accesses() argument 'min_duration' must be TimeSpan, not float"),
]


@pytest.mark.parametrize("call, kind, message", ARGUMENT_ERRORS)
def test_wrong_arguments_raise_errors_naming_the_argument(call, kind, message):
    with pytest.raises(kind) as caught:
        call()
    assert str(caught.value) == message


# ---- searches between one-sample tables -----------------------------------------------------

def test_an_ephemeris_against_itself_approaches_at_distance_zero_at_its_sample():
    e = Ephemeris("SAT-A", None, OVERHEAD)
    found = e.get_close_approach(e, 1.0)
    assert isinstance(found, CloseApproach)
    assert (found.primary_id, found.secondary_id, found.distance) == ("SAT-A", "SAT-A", 0.0)
    assert found.epoch.days_since_1950 == E.days_since_1950
    assert e.get_close_approach(e, 0.0) is None


def test_two_one_sample_tables_at_one_epoch_report_their_separation_below_the_threshold():
    a = Ephemeris("SAT-A", 1, OVERHEAD)
    b = Ephemeris("SAT-B", 2, teme((7003.0, 4.0, 0.0), (0.0, 7.5, 0.0)))
    found = a.get_close_approach(b, 5.5)
    assert (found.primary_id, found.secondary_id) == ("SAT-A", "SAT-B")
    assert found.distance == pytest.approx(5.0, abs=1e-12)
    # The threshold must lie strictly above the distance.
    assert a.get_close_approach(b, found.distance) is None
    assert a.get_close_approach(b, 4.9) is None


def test_tables_that_share_no_time_have_no_approach_and_no_access():
    # No access is an empty list: None is kept for an empty or poisoned table (issue 10).
    a = Ephemeris("SAT-A", None, OVERHEAD)
    later = teme((7003.0, 4.0, 0.0), (0.0, 7.5, 0.0), E + TimeSpan.from_hours(1))
    b = Ephemeris("SAT-B", None, later)
    assert a.get_close_approach(b, 1e9) is None
    assert a.get_horizon_accesses(Ephemeris("S", None, later), 0.0,
                                  TimeSpan.from_minutes(5)) == []


def test_a_target_overhead_gives_one_access_and_one_behind_the_earth_an_empty_list():
    site = Ephemeris("SITE", None, SITE)
    accesses = Ephemeris("SAT-A", None, OVERHEAD).get_horizon_accesses(
        site, 10.0, TimeSpan.from_minutes(5))
    assert len(accesses) == 1
    access = accesses[0]
    assert isinstance(access, HorizonAccess)
    assert (access.satellite_id, access.observatory_id) == ("SAT-A", "SITE")
    assert access.start.elevation == pytest.approx(90.0)
    assert access.start.epoch.days_since_1950 == access.end.epoch.days_since_1950 \
        == E.days_since_1950
    never = Ephemeris("SAT-B", None, BEHIND).get_horizon_accesses(
        site, 10.0, TimeSpan.from_minutes(5))
    assert never == []


@pytest.mark.parametrize("duration", [0.0, -60.0, math.nan])
def test_a_minimum_duration_that_is_not_positive_raises_value_error(duration):
    site = Ephemeris("SITE", None, SITE)
    with pytest.raises(ValueError, match="Minimum duration must be a positive number of days"):
        Ephemeris("SAT-A", None, OVERHEAD).get_horizon_accesses(
            site, 10.0, TimeSpan.from_seconds(duration))


# ---- multi-sample tables from satellites, against brute force with the sgp4 package ---------

def tle(inclination, semi_major_axis=6790.0, norad_id=1, eccentricity=0.0007, raan=247.46,
        argument_of_perigee=130.5, mean_anomaly=325.0):
    elements = KeplerianElements(semi_major_axis, eccentricity, inclination, raan,
                                 argument_of_perigee, mean_anomaly)
    return TLE.from_elements(KeplerianState(E, elements, ReferenceFrame.TEME,
                                            KeplerianType.MeanKozaiGP), norad_id=norad_id)


class Reference:
    """TEME states of a TLE from the sgp4 package, at day counts (UTC)."""

    def __init__(self, element_set):
        self.satrec = Satrec.twoline2rv(*element_set.lines, WGS72)

    def state(self, days):
        whole = math.floor(days)
        error, r, v = self.satrec.sgp4(JD_OF_DS50 + whole, days - whole)
        assert error == 0
        return teme(r, v, Epoch.from_days_since_1950(days, TimeSystem.UTC))


def golden_minimum(f, lo, hi, tolerance=1e-10):
    ratio = (math.sqrt(5.0) - 1.0) / 2.0
    while hi - lo > tolerance:
        a, b = hi - ratio * (hi - lo), lo + ratio * (hi - lo)
        if f(a) < f(b):
            hi = b
        else:
            lo = a
    return (lo + hi) / 2.0


def bisect_root(f, lo, hi, tolerance=1e-10):
    flo = f(lo)
    while hi - lo > tolerance:
        mid = (lo + hi) / 2.0
        if (f(mid) > 0) == (flo > 0):
            lo, flo = mid, f(mid)
        else:
            hi = mid
    return (lo + hi) / 2.0


SPAN_HOURS = 6
STEP = TimeSpan.from_seconds(60)
END = E + TimeSpan.from_hours(SPAN_HOURS)
# Two LEO orbits sharing a node, 2 degrees apart in inclination, and a geostationary one.
LEO_A = tle(51.64, norad_id=1)
LEO_B = tle(53.64, norad_id=2)
GEO = tle(0.05, semi_major_axis=42164.0, norad_id=3, eccentricity=0.0002, raan=80.0,
          argument_of_perigee=10.0, mean_anomaly=200.0)


def satellite_ephemeris(element_set):
    satellite = bodies.Satellite.from_tle(element_set)
    ephemeris = satellite.get_ephemeris(E, END, STEP)
    assert ephemeris.number_of_states >= SPAN_HOURS * 60 + 1
    return ephemeris


def test_a_close_approach_between_satellites_matches_a_brute_force_search():
    a, b = Reference(LEO_A), Reference(LEO_B)

    def distance(days):
        return a.state(days).position.distance(b.state(days).position)

    # The smallest separation on a 10 s grid, then refined between its neighbours.
    t0 = E.days_since_1950
    grid = [t0 + k * 10.0 / 86400.0 for k in range(SPAN_HOURS * 360 + 1)]
    k = min(range(1, len(grid) - 1), key=lambda i: distance(grid[i]))
    want_day = golden_minimum(distance, grid[k - 1], grid[k + 1])
    want_distance = distance(want_day)

    primary, secondary = satellite_ephemeris(LEO_A), satellite_ephemeris(LEO_B)
    found = primary.get_close_approach(secondary, 100.0)
    print(f"want {want_distance:.6f} km at {want_day:.9f}; got {found.distance:.6f} km at "
          f"{found.epoch.days_since_1950:.9f}")
    assert (found.primary_id, found.secondary_id) == (primary.get_satellite_id(),
                                                      secondary.get_satellite_id())
    assert found.distance == pytest.approx(want_distance, abs=1e-3)
    assert abs(found.epoch.days_since_1950 - want_day) * 86400.0 < 0.05
    assert found.epoch.time_system == TimeSystem.UTC
    # Strictly below the threshold only; the same answer the other way round.
    assert primary.get_close_approach(secondary, found.distance) is None
    back = secondary.get_close_approach(primary, 100.0)
    assert back.distance == pytest.approx(found.distance, abs=1e-6)
    # Negative control: a threshold below the true minimum finds nothing.
    assert primary.get_close_approach(secondary, want_distance - 0.01) is None


def brute_force_accesses(satellite, sensor, min_el, min_seconds, t1):
    """(entry, exit) day counts of the windows above min_el, from states of the sgp4 package:
    a window open at the span's start starts there; one still open at its end is left out,
    unless it never closed (then it is the whole span, whatever its length)."""

    def offset(days):
        view = HorizonState.from_teme_states(sensor.state(days), satellite.state(days))
        return view.elevation - min_el

    t0 = E.days_since_1950
    grid = [t0 + k * 10.0 / 86400.0 for k in range(int((t1 - t0) * 8640.0) + 1)] + [t1]
    values = [offset(t) for t in grid]
    if all(v > 0 for v in values):
        return [(t0, t1)]
    windows, entry = [], (t0 if values[0] > 0 else None)
    for i in range(1, len(grid)):
        if (values[i] > 0) != (values[i - 1] > 0):
            crossing = bisect_root(offset, grid[i - 1], grid[i])
            if values[i] > 0:
                entry = crossing
            elif entry is not None:
                windows.append((entry, crossing))
                entry = None
    return [(s, e) for s, e in windows if (e - s) * 86400.0 >= min_seconds]


def check_accesses(got, want, target, site):
    for (ws, we), access in zip(want, got):
        print(f"want {ws:.9f} - {we:.9f}; got {access.start.epoch.days_since_1950:.9f} - "
              f"{access.end.epoch.days_since_1950:.9f}")
    assert len(got) == len(want)
    for (want_start, want_end), access in zip(want, got):
        assert (access.satellite_id, access.observatory_id) == (target.get_satellite_id(),
                                                                site.get_satellite_id())
        assert abs(access.start.epoch.days_since_1950 - want_start) * 86400.0 < 0.01
        assert abs(access.end.epoch.days_since_1950 - want_end) * 86400.0 < 0.01


# The geostationary satellite stands in for the site: it hangs nearly fixed over the ground, so
# the horizon rates the search steers by are those of a site, and the LEO satellite passes in
# and out of a cone around its nadir (elevations of -90 to about -81 degrees).
@pytest.mark.parametrize("min_el, minutes, count", [(-83.0, 2.0, 4), (-84.0, 2.0, 2),
                                                    (-83.0, 80.0, 2), (-86.0, 1000.0, 1)])
def test_horizon_accesses_between_satellites_match_a_brute_force_search(min_el, minutes, count):
    minimum = TimeSpan.from_minutes(minutes)
    site, target = satellite_ephemeris(GEO), satellite_ephemeris(LEO_A)
    # The tables end at their last sample, the first at or after END.
    last = target.get_state_at_epoch(END + TimeSpan.from_days(1)).epoch.days_since_1950
    assert last >= END.days_since_1950 - 1e-10
    want = brute_force_accesses(Reference(LEO_A), Reference(GEO), min_el, minimum.in_seconds(),
                                last)
    assert len(want) == count
    got = target.get_horizon_accesses(site, min_el, minimum)
    check_accesses(got, want, target, site)
    for access in got:
        assert access.start.elevation == pytest.approx(min_el, abs=1e-6) or \
            access.start.epoch.days_since_1950 == E.days_since_1950
    # Negative control: nothing rises above the site's horizon.
    assert target.get_horizon_accesses(site, 0.0, minimum) == []


def test_a_pass_exactly_as_long_as_the_minimum_duration_is_saved():
    site, target = satellite_ephemeris(GEO), satellite_ephemeris(LEO_A)
    # Minimum durations above 20 minutes all scan at the 10-minute step, so every search below
    # finds the same crossings.
    passes = target.get_horizon_accesses(site, -83.0, TimeSpan.from_minutes(30))
    longest = max(passes, key=lambda a: (a.end.epoch - a.start.epoch).in_days())
    exactly = longest.end.epoch - longest.start.epoch
    kept = target.get_horizon_accesses(site, -83.0, exactly)
    assert [a.start.epoch.days_since_1950 for a in kept] == [longest.start.epoch.days_since_1950]
    longer = TimeSpan.from_days(exactly.in_days() + 1e-9)
    assert target.get_horizon_accesses(site, -83.0, longer) == []


# ---- debug records of the access search ------------------------------------------------------

NEVER_ABOVE = """
    import logging
    records = []
    class Keep(logging.Handler):
        def emit(self, record):
            records.append((record.name, record.levelno, record.getMessage()))
    logger = logging.getLogger("selvarin.elements.ephemeris")
    logger.addHandler(Keep())
    logger.setLevel(LEVEL)
    from selvarin._selvarin.elements import CartesianState, CartesianVector, Ephemeris
    from selvarin._selvarin.enums import ReferenceFrame, TimeSystem
    from selvarin._selvarin.time import Epoch, TimeSpan
    E = Epoch.from_iso("2024-01-01T12:00:00", TimeSystem.UTC)
    def state(x):
        return CartesianState(E, CartesianVector(x, 0, 0), CartesianVector(0, 7.5, 0),
                              ReferenceFrame.TEME)
    site = Ephemeris("SITE", None, state(6378.135))
    assert Ephemeris("SAT-B", None, state(-7000.0)).get_horizon_accesses(
        site, 10.0, TimeSpan.from_minutes(5)) == []
    print(repr(records))
"""


def test_an_access_search_logs_its_steps_at_debug_level_only(fresh_python):
    records = eval(fresh_python(NEVER_ABOVE.replace("LEVEL", "logging.DEBUG")))
    assert {(name, level) for name, level, _ in records} == {("selvarin.elements.ephemeris", 10)}
    assert records[-1][2] == ("Satellite SAT-B is never above sensor SITE horizon between "
                              "2024-01-01T12:00:00.000 and 2024-01-01T12:00:00.000")
    assert eval(fresh_python(NEVER_ABOVE.replace("LEVEL", "logging.INFO"))) == []
