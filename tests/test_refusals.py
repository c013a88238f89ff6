"""Work bounded before it starts and values refused where they enter: a worker count above the
pool's maximum, a propagation too far from its element set's epoch, a sample count that cannot
be held, and fields, coordinates and force properties that could not be used later."""
import math
import re
import time

import pytest
from conftest import run_python

import selvarin
from selvarin._selvarin.bodies import Observatory, Satellite, Sensor
from selvarin._selvarin.elements import (CartesianState, CartesianVector, KeplerianElements,
                                         KeplerianState, TLE)
from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.propagation import BatchPropagator, ForceProperties, InertialPropagator
from selvarin._selvarin.time import Epoch, TimeSpan

EPOCH = Epoch.from_iso("2024-06-01T00:00:00", TimeSystem.UTC)
ISS = ("1 25544U 98067A   24001.50000000  .00016717  00000-0  30571-3 0  9993",
       "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.49815325432109")
# How far a propagation may reach from its element set's epoch, days.
MAX_DAYS_FROM_EPOCH = 100_000


def mean_state(a, e=0.0002, i=0.05):
    return KeplerianState(EPOCH, KeplerianElements(a, e, i, 80.0, 10.0, 20.0),
                          ReferenceFrame.TEME, KeplerianType.MeanKozaiGP)


def geo():
    """A synchronous orbit: SGP4's deep-space path with its resonance integrator."""
    return TLE.from_elements(mean_state(42164.0), norad_id=7)


def returns_fast(call, *args):
    """Calls `call` and fails unless it returned (or raised) within a second."""
    started = time.perf_counter()
    try:
        return call(*args)
    finally:
        assert time.perf_counter() - started < 1.0


# ---- the worker pool ----------------------------------------------------------------------------

@pytest.fixture(scope="module")
def maximum_threads():
    """Four threads per logical processor the pool sees, and at least 256."""
    processors = int(run_python("import selvarin._selvarin as m; print(m.get_thread_count())")
                     .stdout)
    return max(256, 4 * processors)


@pytest.mark.parametrize("count", [lambda maximum: maximum + 1, lambda _: 40000,
                                   lambda _: 2**32 - 1], ids=["maximum+1", "40000", "2**32-1"])
def test_a_worker_count_above_the_maximum_is_refused_and_leaves_the_pool_unbuilt(
        fresh_python, maximum_threads, count):
    out = fresh_python(f"""
        import selvarin._selvarin as m
        try:
            m.set_thread_count({count(maximum_threads)})
        except ValueError as e:
            print(e)
        m.set_thread_count(3)
        print(m.get_thread_count())
    """)
    assert out.splitlines() == [
        f"The worker pool can have at most {maximum_threads} threads (four per logical "
        f"processor, at least 256), got {count(maximum_threads)}", "3"]


def test_a_pool_of_the_maximum_size_starts(fresh_python, maximum_threads):
    out = fresh_python(f"""
        import selvarin._selvarin as m
        m.set_thread_count({maximum_threads})
        print(m.get_thread_count())
    """)
    assert int(out) == maximum_threads


def test_a_system_that_cannot_start_the_threads_gives_an_error_not_an_abort(fresh_python):
    # An address space too small for the threads' stacks: thread creation fails.
    out = fresh_python("""
        import resource
        import selvarin._selvarin as m
        with open("/proc/self/status") as f:
            size_kb = next(int(l.split()[1]) for l in f if l.startswith("VmSize:"))
        room = (size_kb + 64 * 1024) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (room, resource.getrlimit(resource.RLIMIT_AS)[1]))
        try:
            m.set_thread_count(250)
        except RuntimeError as e:
            print(e)
        else:
            print("started")
    """)
    assert out.strip() == "The system could not start the threads of a worker pool of 250"


# ---- propagation far from the epoch -----------------------------------------------------------

def propagation_entry_points():
    """(name, call of (tle, epoch)) for every way a propagation can be asked for, each giving the
    propagation failure its own way."""
    def sat(tle):
        return Satellite.from_tle(tle)

    return [
        ("TLE.get_state_at_epoch", lambda t, e: t.get_state_at_epoch(e)),
        ("TLE.get_keplerian_state_at_epoch", lambda t, e: t.get_keplerian_state_at_epoch(e)),
        ("TLE.propagate_to_epochs", lambda t, e: t.propagate_to_epochs([e])),
        ("TLE.propagate_batch", lambda t, e: TLE.propagate_batch([t], [e])),
        ("BatchPropagator.propagate_batch",
         lambda t, e: BatchPropagator().propagate_batch([t], [e])),
        ("InertialPropagator.get_cartesian_state_at_epoch",
         lambda t, e: InertialPropagator.from_tle(t).get_cartesian_state_at_epoch(e)),
        ("InertialPropagator.get_keplerian_state_at_epoch",
         lambda t, e: InertialPropagator.from_tle(t).get_keplerian_state_at_epoch(e)),
        ("Satellite.step_to_epoch", lambda t, e: sat(t).step_to_epoch(e)),
        ("Satellite.get_state_at_epoch", lambda t, e: sat(t).get_state_at_epoch(e)),
        ("Satellite.get_ephemeris",
         lambda t, e: sat(t).get_ephemeris(e, e + TimeSpan.from_minutes(1),
                                           TimeSpan.from_minutes(1))),
        ("Satellite.get_plot_data",
         lambda t, e: sat(t).get_plot_data(e, e, TimeSpan.from_minutes(1))),
    ]


ENTRY_POINTS = propagation_entry_points()
FAILS_WITH_NONE = {"InertialPropagator.get_cartesian_state_at_epoch",
                   "InertialPropagator.get_keplerian_state_at_epoch", "Satellite.get_state_at_epoch", "Satellite.get_ephemeris",
                   "Satellite.get_plot_data"}


@pytest.mark.parametrize("days", [MAX_DAYS_FROM_EPOCH + 1, 1e8, -1e8])
@pytest.mark.parametrize("name,call", ENTRY_POINTS, ids=[n for n, _ in ENTRY_POINTS])
def test_a_propagation_beyond_the_bound_fails_at_once(name, call, days):
    tle = geo()
    when = tle.epoch + TimeSpan.from_days(days)
    if name in FAILS_WITH_NONE:
        assert returns_fast(call, tle, when) is None
        return
    with pytest.raises(ValueError) as raised:
        returns_fast(call, tle, when)
    assert "the time is more than 100000 days from the element set's epoch" in str(raised.value)


def test_a_propagation_within_the_bound_still_runs():
    tle = geo()
    state = returns_fast(tle.get_state_at_epoch,
                         tle.epoch + TimeSpan.from_days(MAX_DAYS_FROM_EPOCH - 1))
    assert 40000 < state.position.magnitude < 45000


# ---- sample counts --------------------------------------------------------------------------

LIMIT = r"more than the \d+ bytes a result may take$"


@pytest.mark.parametrize("span_days,step", [
    (36525.0, TimeSpan.from_seconds(1e-6)),
    (1e5, TimeSpan.from_seconds(1e-4)),
])
def test_a_plot_too_large_to_hold_is_refused_before_any_work(span_days, step):
    sat = Satellite.from_tle(TLE.from_lines(*ISS))
    with pytest.raises(MemoryError, match=r"^Orbit plot of \d+ samples needs .* bytes, " + LIMIT):
        returns_fast(sat.get_plot_data, EPOCH, EPOCH + TimeSpan.from_days(span_days), step)


@pytest.mark.parametrize("call", [TLE.propagate_batch, BatchPropagator().propagate_batch])
def test_a_batch_too_large_to_hold_is_refused_before_any_work(call):
    tles, epochs = [TLE.from_lines(*ISS)] * 300_000, [EPOCH] * 300_000
    with pytest.raises(MemoryError,
                       match=r"^Batch propagation of 90000000000 samples needs .* bytes, " + LIMIT):
        returns_fast(call, tles, epochs)


# ---- element sets two lines cannot hold ---------------------------------------------------------

NO_LINES = "TleAddSatFrArray: the element set cannot be written as two lines: "


def iss_elements(**changes):
    values = dict(a=6790.0, e=0.0007, i=51.64, raan=247.46, argp=130.5, m=325.0,
                  epoch=Epoch.from_iso("2024-01-01T12:00:00", TimeSystem.UTC))
    values.update(changes)
    return KeplerianState(values["epoch"], KeplerianElements(values["a"], values["e"], values["i"],
                                                             values["raan"], values["argp"],
                                                             values["m"]),
                          ReferenceFrame.TEME, KeplerianType.MeanKozaiGP)


def forces(**changes):
    values = dict(srp_coefficient=0.03, srp_area=1.0, drag_coefficient=0.01, drag_area=1.0,
                  mass=1.0, mean_motion_dot=0.0, mean_motion_dot_dot=0.0)
    values.update(changes)
    return ForceProperties(*values.values())


UNWRITABLE_ELEMENTS = [
    ("inclination", dict(state=iss_elements(i=6451586.0)), "the inclination does not fit"),
    ("designator", dict(designator="123456789"),
     'the designator "123456789" is longer than 8 characters'),
    ("epoch before 1957", dict(state=iss_elements(epoch=Epoch.from_iso("1956-12-31T00:00:00",
                                                                        TimeSystem.UTC))),
     "the epoch is outside the two-digit years 1957..2056"),
    ("epoch after 2056", dict(state=iss_elements(epoch=Epoch.from_iso("2057-01-01T00:00:00",
                                                                       TimeSystem.UTC))),
     "the epoch is outside the two-digit years 1957..2056"),
    ("mean motion dot", dict(force_properties=forces(mean_motion_dot=1.5)),
     "|mean motion dot| does not fit its field (< 1)"),
    ("B*", dict(force_properties=forces(mass=1e-14)), "B* does not fit its field"),
]


@pytest.mark.parametrize("field,given,text", UNWRITABLE_ELEMENTS,
                         ids=[c[0] for c in UNWRITABLE_ELEMENTS])
def test_elements_two_lines_cannot_hold_are_refused_naming_the_field(field, given, text):
    given = dict(given)
    state = given.pop("state", iss_elements())
    with pytest.raises(ValueError) as raised:
        TLE.from_elements(state, **given)
    assert str(raised.value) == NO_LINES + text


# Lines that read but whose values cannot be written back in their columns.
UNWRITABLE_LINES = [
    ("inclination", 1, ISS[1][:8] + " 6451586" + ISS[1][16:], "the inclination does not fit"),
    ("epoch before 1957", 0, ISS[0][:18] + "57000.50000000" + ISS[0][32:],
     "the epoch is outside the two-digit years 1957..2056"),
]


@pytest.mark.parametrize("field,which,line,text", UNWRITABLE_LINES,
                         ids=[c[0] for c in UNWRITABLE_LINES])
def test_lines_whose_values_cannot_be_written_back_are_refused(field, which, line, text):
    lines = list(ISS)
    lines[which] = line[:68]
    with pytest.raises(ValueError) as raised:
        TLE.from_lines(*lines)
    assert str(raised.value) == NO_LINES + text


# ---- site coordinates -----------------------------------------------------------------------

NON_FINITE_SITES = [
    ("latitude", (math.nan, 0.0, 0.0), "NaN"),
    ("longitude", (10.0, math.inf, 0.0), "inf"),
    ("altitude", (10.0, 20.0, -math.inf), "-inf"),
]


@pytest.mark.parametrize("name,site,shown", NON_FINITE_SITES, ids=[c[0] for c in NON_FINITE_SITES])
def test_a_site_coordinate_that_is_not_finite_is_refused(name, site, shown):
    text = f"^Observatory {name} must be finite, got {re.escape(shown)}$"
    with pytest.raises(ValueError, match=text):
        Observatory(*site)
    observatory = Observatory(1.0, 2.0, 3.0)
    with pytest.raises(ValueError, match=text):
        setattr(observatory, name, site[("latitude", "longitude", "altitude").index(name)])
    assert (observatory.latitude, observatory.longitude, observatory.altitude) == (1.0, 2.0, 3.0)


@pytest.mark.parametrize("position,shown", [((math.nan, 0.0, 0.0), "(NaN, 0.0, 0.0)"),
                                            ((7000.0, math.inf, 0.0), "(7000.0, inf, 0.0)")])
def test_a_state_without_a_finite_site_under_it_is_refused(position, shown):
    state = CartesianState(EPOCH, CartesianVector(*position), CartesianVector(0.0, 0.0, 0.0),
                           ReferenceFrame.TEME)
    with pytest.raises(ValueError) as raised:
        Observatory.from_cartesian_state(state)
    assert str(raised.value).startswith(f"Observatory position must be finite, got {shown} km")


# ---- sensor noises --------------------------------------------------------------------------

# A negative noise once fitted "fine" (the weight is its square); NaN or infinity spoilt the fit.
UNUSABLE_NOISES = [(-0.001, "-0.001"), (-math.inf, "-inf"), (math.inf, "inf"), (math.nan, "NaN")]
NOISES = ["angular_noise", "range_noise", "range_rate_noise", "angular_rate_noise"]


def sensor_fields(sensor):
    return (sensor.id, sensor.name, sensor.angular_noise, sensor.range_noise,
            sensor.range_rate_noise, sensor.angular_rate_noise)


@pytest.mark.parametrize("name", NOISES)
@pytest.mark.parametrize("value,shown", UNUSABLE_NOISES, ids=[c[1] for c in UNUSABLE_NOISES])
def test_a_noise_that_is_negative_or_not_finite_is_refused(name, value, shown):
    text = f"Sensor {name} must be finite and not negative, got {shown}"
    sensor = Sensor(0.0)  # a zero noise is the sensor file's "none"
    if name == "angular_noise":
        with pytest.raises(ValueError) as raised:
            Sensor(value)
    else:
        setattr(sensor, name, 0.0)
        setattr(sensor, name, 0.25)
        before = sensor_fields(sensor)
        with pytest.raises(ValueError) as raised:
            setattr(sensor, name, value)
        assert sensor_fields(sensor) == before
    assert str(raised.value) == text


# ---- a satellite's setters ------------------------------------------------------------------

REFUSED_FORCES = [
    ("mass 0", forces(mass=0.0), "TleAddSatFrArray: value 4 of the TLE array is not finite"),
    ("B* too large", forces(mass=1e-14), NO_LINES + "B* does not fit its field"),
    ("mean motion dot", forces(mean_motion_dot=1.5),
     NO_LINES + "|mean motion dot| does not fit its field (< 1)"),
]


@pytest.mark.parametrize("what,properties,text", REFUSED_FORCES, ids=[c[0] for c in REFUSED_FORCES])
def test_force_properties_whose_element_set_is_refused_leave_the_satellite_as_it_was(
        what, properties, text):
    sat = Satellite.from_tle(TLE.from_lines(*ISS))
    before, lines = sat.force_properties, sat.to_tle().lines
    later = sat.keplerian_state.epoch + TimeSpan.from_hours(1)
    where = sat.get_state_at_epoch(later).position.x
    with pytest.raises(ValueError) as raised:
        sat.force_properties = properties
    assert str(raised.value) == text
    assert (sat.force_properties.mass, sat.force_properties.b_star) == (before.mass, before.b_star)
    assert sat.to_tle().lines == lines
    assert sat.get_state_at_epoch(later).position.x == where


def test_a_keplerian_state_two_lines_cannot_hold_leaves_the_satellite_as_it_was():
    sat = Satellite.from_tle(TLE.from_lines(*ISS))
    lines = sat.to_tle().lines
    with pytest.raises(ValueError, match=re.escape(NO_LINES + "the inclination does not fit")):
        sat.keplerian_state = iss_elements(i=6451586.0)
    assert sat.to_tle().lines == lines
