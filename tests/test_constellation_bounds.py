"""Constellation operations as a whole: what a call holds is counted before it starts, and a
screening that leaves a member out says so."""
import json
import logging
import re
import subprocess
import sys

import numpy as np
import pytest
from sgp4.api import Satrec

from selvarin._selvarin.bodies import Constellation, Observatory, Satellite
from selvarin._selvarin.elements import TLE
from selvarin._selvarin.enums import TimeSystem
from selvarin._selvarin.time import Epoch, TimeSpan

EPOCH = Epoch.from_iso("2024-06-01T00:00:00", TimeSystem.UTC)
LOGGER = "selvarin.bodies.constellation"


def with_checksum(line):
    """The line's first 68 columns and their modulo-10 checksum."""
    total = sum(int(c) if c.isdigit() else c == "-" for c in line[:68])
    return line[:68] + str(total % 10)


def leo_lines(number, b_star="00000-0", mean_motion=14.5, mean_anomaly=0.0):
    """A near-circular 51.6 degree orbit at epoch 2024-06-01 (day 153), as two lines."""
    return (with_checksum(f"1 {number:05d}U 24001A   24153.00000000  .00000000  00000-0 "
                          f" {b_star} 0  9990"),
            with_checksum(f"2 {number:05d}  51.6000 100.0000 0001000  90.0000 "
                          f"{mean_anomaly:8.4f} {mean_motion:11.8f}    10"))


# ---- the memory of a whole call -----------------------------------------------------------------

def result_byte_limit():
    """The bytes a result may take, as a single satellite's refusal names them (a refusal made
    before any work by the builds this file tests as well)."""
    sat = Satellite.from_tle(TLE.from_lines(*leo_lines(1)))
    with pytest.raises(MemoryError) as raised:
        sat.get_ephemeris(EPOCH, EPOCH + TimeSpan.from_days(36525), TimeSpan.from_seconds(1e-6))
    return int(re.search(r"more than the (\d+) bytes", str(raised.value)).group(1))


LIMIT = result_byte_limit()

# Each member's table takes the sample count below, chosen so that a table of up to 200 bytes a
# sample stays under the limit while the members together, at 48 bytes a sample or more (a
# position and a velocity), exceed it.
FINE_STEP_MS = 1.0
FINE_SAMPLES = LIMIT // 200
FINE_MEMBERS = 5
# The screenings sample at 10 minutes: 3,650 days give 525,601 samples a member, and enough
# members to exceed the limit at 48 bytes a sample. A screening of one satellite builds that
# satellite's table before it counts the members', so the span keeps that build short.
DECADE_DAYS = 3650
DECADE_SAMPLES = DECADE_DAYS * 144 + 1
DECADE_MEMBERS = LIMIT // (48 * DECADE_SAMPLES) + 1

# Run in a process that may map 3 GiB, so that a build which ignored the count ends in an
# allocation failure there rather than exhausting the machine. It prints what the call gave or
# raised and how long it took; `screened` and `verdict` give what the tests read of a report,
# `after_refusal` what the target gives after a call.
CALL_IN_A_BOUNDED_PROCESS = """
import json, resource, time
resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))
from selvarin._selvarin.bodies import Constellation, Observatory, Satellite, Sensor
from selvarin._selvarin.elements import TLE, CartesianVector, TopocentricElements
from selvarin._selvarin.enums import TimeSystem
from selvarin._selvarin.estimation import Observation
from selvarin._selvarin.time import Epoch, TimeSpan

EPOCH = Epoch.from_iso("2024-06-01T00:00:00", TimeSystem.UTC)
LINES = {lines!r}
MEMBERS = {members}
FINE_END = EPOCH + TimeSpan.from_seconds(({fine_samples} - 1) * {fine_step_ms} / 1000)
FINE_STEP = TimeSpan.from_seconds({fine_step_ms} / 1000)
# A minimum access duration whose half is the fine step.
FINE_DURATION = TimeSpan.from_seconds(2 * {fine_step_ms} / 1000)
DECADE_END = EPOCH + TimeSpan.from_days({decade_days})
RESIDUAL_FIELDS = ["range", "time", "radial", "in_track", "cross_track", "velocity",
                   "radial_velocity", "in_track_velocity", "cross_track_velocity", "beta",
                   "height", "angular_momentum"]

def constellation():
    c = Constellation()
    for k in range(MEMBERS):
        c[f"key-{{k}}"] = Satellite.from_tle(TLE.from_lines(*LINES))
    return c

def screened(report):
    found = report.events if hasattr(report, "events") else report.close_approaches
    return [report.start.to_iso(), report.end.to_iso(), report.distance_threshold, len(found)]

def verdict(report):
    return [repr(report.result), report.reason]

# The satellite's residuals of three observations off its ephemerides' grids, then its
# ephemeris over one day at 10 minutes: the sample count and the states every 5 minutes.
def seen(sat):
    observations = []
    for minutes in (29, 317, 1103):
        epoch = EPOCH + TimeSpan.from_minutes(minutes)
        p = site.get_state_at_epoch(epoch).position
        observations.append(Observation(Sensor(0.001), epoch, TopocentricElements(30.0, 10.0),
                                        CartesianVector(p.x, p.y, p.z)))
    residuals = [[getattr(r, f) for f in RESIDUAL_FIELDS]
                 for r in sat.get_residuals(observations)]
    ephemeris = sat.get_ephemeris(EPOCH, EPOCH + TimeSpan.from_days(1), TimeSpan.from_minutes(10))
    states = []
    for k in range(289):
        s = ephemeris.get_state_at_epoch(EPOCH + TimeSpan.from_minutes(5 * k))
        states.append([s.position.x, s.position.y, s.position.z,
                       s.velocity.x, s.velocity.y, s.velocity.z])
    return [residuals, ephemeris.number_of_states, states]

# What `call` raised, what the target gives afterwards and what a target that never met the
# call gives.
def after_refusal(call):
    try:
        call()
        raised = None
    except MemoryError as e:
        raised = str(e)
    return [raised, seen(target), seen(Satellite.from_tle(TLE.from_lines(*LINES)))]

c, future, target = constellation(), constellation(), {target}
site = Observatory(40.0, -105.0, 1.6)
started = time.perf_counter()
try:
    outcome = dict(raised=None, message="", result={call})
except BaseException as e:
    outcome = dict(raised=type(e).__name__, message=str(e))
outcome["seconds"] = time.perf_counter() - started
print(json.dumps(outcome, default=repr))
"""

DRAG_FREE_TARGET = "Satellite.from_tle(TLE.from_lines(*LINES))"


def run_bounded(call, members, target=DRAG_FREE_TARGET):
    """The outcome of `call` in the bounded process, among `members` copies of the drag-free
    orbit, and what the process wrote to its standard error."""
    code = CALL_IN_A_BOUNDED_PROCESS.format(
        lines=leo_lines(1), members=members, fine_samples=FINE_SAMPLES,
        fine_step_ms=FINE_STEP_MS, decade_days=DECADE_DAYS, target=target, call=call)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout), done.stderr

# (operation, call, members, samples of each table, tables, whether the scan guides count)
WHOLE_CALLS = [
    ("Constellation ephemeris", "c.get_ephemeris(EPOCH, FINE_END, FINE_STEP)",
     FINE_MEMBERS, FINE_SAMPLES, FINE_MEMBERS, False),
    ("Constellation ephemeris", "c.cache_ephemeris(EPOCH, FINE_END, FINE_STEP)",
     FINE_MEMBERS, FINE_SAMPLES, FINE_MEMBERS, False),
    ("Constellation orbit plot", "c.get_plot_data(EPOCH, FINE_END, FINE_STEP)",
     FINE_MEMBERS, FINE_SAMPLES, FINE_MEMBERS, False),
    ("Horizon access screening", "c.get_horizon_access_report(site, EPOCH, FINE_END, 10.0, "
     "FINE_DURATION)", FINE_MEMBERS, FINE_SAMPLES, FINE_MEMBERS + 1, False),
    ("Close-approach screening", "c.get_ca_report_vs_one(target, EPOCH, DECADE_END, 10.0)",
     DECADE_MEMBERS, DECADE_SAMPLES, DECADE_MEMBERS + 1, False),
    ("Close-approach screening", "c.get_ca_report_vs_many(EPOCH, DECADE_END, 10.0)",
     DECADE_MEMBERS, DECADE_SAMPLES, DECADE_MEMBERS, True),
    ("Proximity screening", "c.get_proximity_report_vs_one(target, EPOCH, DECADE_END, 10.0)",
     DECADE_MEMBERS, DECADE_SAMPLES, DECADE_MEMBERS + 1, False),
    ("Proximity screening", "c.get_proximity_report_vs_many(EPOCH, DECADE_END, 10.0)",
     DECADE_MEMBERS, DECADE_SAMPLES, DECADE_MEMBERS, False),
    ("Maneuver screening", "c.get_maneuver_events(future, EPOCH, DECADE_END, 10.0, 1.0)",
     DECADE_MEMBERS, DECADE_SAMPLES, 2 * DECADE_MEMBERS, False),
    ("Proximity screening", "c.detect_cross_tags(target, [], EPOCH, DECADE_END, None, None)",
     DECADE_MEMBERS, DECADE_SAMPLES, DECADE_MEMBERS + 1, False),
]


@pytest.mark.parametrize("operation,call,members,samples,tables,guided", WHOLE_CALLS,
                         ids=[c[1].split("(")[0] for c in WHOLE_CALLS])
def test_a_call_whose_tables_together_exceed_the_limit_is_refused_before_any_work(
        operation, call, members, samples, tables, guided):
    # Regression: each member's table was counted alone, so a call of members each under the
    # limit ran for half a minute and ended in a MemoryError without a text.
    outcome, _ = run_bounded(call, members)
    noun = "plots" if operation.endswith("plot") else "new ephemerides"
    pattern = (rf"{re.escape(operation)} \({tables} {noun}\) of {tables * samples} samples "
               rf"needs (\S+) bytes, more than the {LIMIT} bytes a result may take")
    print(outcome)
    assert outcome["raised"] == "MemoryError"
    found = re.fullmatch(pattern, outcome["message"])
    assert found, (outcome["message"], pattern)
    held = float(found.group(1))
    # Every table is under the limit on its own; together they are over it.
    assert LIMIT < held and held / tables < LIMIT
    assert held >= 0.995 * 48 * tables * samples
    if guided:
        # With each table's scan guide (6 floats a step, at most 4096 steps).
        assert held >= 0.995 * tables * (72 * samples + 24 * 4096)
    assert outcome["seconds"] < 2.0


def test_ordinary_calls_are_not_refused():
    day = EPOCH + TimeSpan.from_days(1)
    ten_minutes = TimeSpan.from_minutes(10)
    # A one-day proximity screening of 10,000 objects at 10 minutes.
    crowd = Constellation()
    for k in range(10_000):
        crowd[f"key-{k}"] = Satellite.from_tle(
            TLE.from_lines(*leo_lines(k + 1, mean_anomaly=k * 0.036)))
    target = Satellite.from_tle(TLE.from_lines(*leo_lines(10_001)))
    report = crowd.get_proximity_report_vs_one(target, EPOCH, day, 6.0)
    # The target flies with the members at 0 and 0.036 degrees (0 and 4.4 km) behind it; the
    # member at 359.964 degrees is as close ahead, the next ones 8.7 km away.
    assert sorted(e.secondary_id for e in report.events) == sorted(
        crowd[key].id for key in ("key-0", "key-1", "key-9999"))
    ephemerides = crowd.get_ephemeris(EPOCH, day, ten_minutes)
    assert {e.number_of_states for e in ephemerides.values()} == {145}

    few = Constellation()
    for k in range(3):
        few[f"key-{k}"] = Satellite.from_tle(TLE.from_lines(*leo_lines(k + 1,
                                                                       mean_anomaly=k * 0.01)))
    assert len(few.get_plot_data(EPOCH, day, ten_minutes)) == 3
    assert len(few.get_ca_report_vs_many(EPOCH, day, 10.0).close_approaches) == 3
    assert len(few.get_proximity_report_vs_many(EPOCH, day, 10.0).events) == 3
    assert few.get_horizon_access_report(Observatory(40.0, -105.0, 1.6), EPOCH, day, 10.0,
                                         TimeSpan.from_minutes(2)).accesses


# ---- members a screening leaves out -------------------------------------------------------------

# Two satellites 0.005 degrees (0.56 km) apart in a 260 km orbit with B* 0.2, which SGP4 has
# decay about three hours after their epoch, and a drag-free companion in the same orbit.
DECAYING = {"a": leo_lines(90001, "20000+0", 16.0, 0.0),
            "b": leo_lines(90002, "20000+0", 16.0, 0.005)}
COMPANION = leo_lines(90003, "00000-0", 16.0, 0.0)


def decay_minute(lines, step_minutes):
    """The first multiple of the step (minutes from epoch) at which the sgp4 package fails, and
    its error code."""
    satrec = Satrec.twoline2rv(*lines)
    for k in range(1, 1000):
        error, _, _ = satrec.sgp4_tsince(k * step_minutes)
        if error:
            return k * step_minutes, error
    raise AssertionError("no decay")


def test_the_decaying_pair_decays_within_hours_by_the_sgp4_package():
    for lines in DECAYING.values():
        assert decay_minute(lines, 0.5) == (181.0, 6)  # error 6: the satellite has decayed
    assert Satrec.twoline2rv(*COMPANION).sgp4_tsince(24 * 60)[0] == 0


def screened():
    """The decaying pair under the keys a and b, and their element sets."""
    constellation = Constellation()
    tles = {key: TLE.from_lines(*lines) for key, lines in DECAYING.items()}
    for key, tle in tles.items():
        constellation[key] = Satellite.from_tle(tle)
    return constellation, tles


def test_the_pair_has_one_approach_within_an_hour_and_nothing_is_logged(caplog):
    caplog.set_level(logging.WARNING, logger=LOGGER)
    constellation, _ = screened()
    report = constellation.get_ca_report_vs_many(EPOCH, EPOCH + TimeSpan.from_hours(1), 10.0)
    # The separation by the sgp4 package, every second of the hour.
    a, b = (Satrec.twoline2rv(*DECAYING[key]) for key in "ab")
    minutes = np.arange(0, 3601) / 60
    true = min(np.linalg.norm(np.subtract(a.sgp4_tsince(t)[1], b.sgp4_tsince(t)[1]))
               for t in minutes)
    print("closest", [c.distance for c in report.close_approaches], "sgp4", true)
    assert len(report.close_approaches) == 1
    assert abs(report.close_approaches[0].distance - true) < 0.005
    assert not [r for r in caplog.records if r.name == LOGGER]


def normalised(text):
    """An engine error text without its engine key, which differs between registrations of one
    element set, and its minutes from epoch, which differ in the last digits between an epoch
    reached by addition and one on a sampling grid."""
    text = re.sub(r"for key \d+", "for key K", text)
    return re.sub(r"at [0-9.]+ minutes from epoch", "at M minutes from epoch", text)


# (call over six hours, the screening named, the step of its ephemerides in minutes, who is
# left out)
SIX_HOURS = EPOCH + TimeSpan.from_hours(6)
LEFT_OUT = [
    (lambda c, other: c.get_ca_report_vs_many(EPOCH, SIX_HOURS, 10.0),
     "close-approach screening", 10, ["Member a", "Member b"]),
    (lambda c, other: c.get_ca_report_vs_one(other, EPOCH, SIX_HOURS, 10.0),
     "close-approach screening", 10, ["Member a", "Member b"]),
    (lambda c, other: c.get_proximity_report_vs_one(other, EPOCH, SIX_HOURS, 10.0),
     "proximity screening", 10, ["Member a", "Member b"]),
    (lambda c, other: c.get_proximity_report_vs_many(EPOCH, SIX_HOURS, 10.0),
     "proximity screening", 10, ["Member a", "Member b"]),
    (lambda c, other: c.get_horizon_access_report(Observatory(40.0, -105.0, 1.6), EPOCH,
                                                  SIX_HOURS, 10.0, TimeSpan.from_minutes(5)),
     "horizon access screening", 2.5, ["Member a", "Member b"]),
    (lambda c, other: c.get_maneuver_events(screened()[0], EPOCH, SIX_HOURS, 10.0, 1.0),
     "maneuver screening", 10, ["Member a", "Member b", "Future member a", "Future member b"]),
    (lambda c, other: c.detect_cross_tags(other, [], EPOCH, SIX_HOURS, None, None),
     "proximity screening", 10, ["Member a", "Member b"]),
]


@pytest.mark.parametrize("call,screening,step_minutes,who", LEFT_OUT,
                         ids=["ca_vs_many", "ca_vs_one", "proximity_vs_one", "proximity_vs_many",
                              "horizon_access", "maneuvers", "cross_tags"])
def test_a_member_left_out_of_a_screening_is_warned_of_once(caplog, call, screening,
                                                            step_minutes, who):
    # Regression: the pair gave no approach over six hours and nothing said why.
    caplog.set_level(logging.WARNING, logger=LOGGER)
    constellation, tles = screened()
    companion = Satellite.from_tle(TLE.from_lines(*COMPANION))
    call(constellation, companion)
    minute, _ = decay_minute(DECAYING["a"], step_minutes)
    failed_at = EPOCH + TimeSpan.from_minutes(minute)
    assert decay_minute(DECAYING["b"], step_minutes)[0] == minute
    with pytest.raises(ValueError) as engine:
        tles["a"].get_state_at_epoch(failed_at)
    assert "the satellite has decayed" in str(engine.value)
    records = [r for r in caplog.records if r.name == LOGGER]
    assert all(r.levelno == logging.WARNING for r in records)
    prefix = " cannot be propagated over the span and is left out of the "
    expected = sorted(f"{name}{prefix}{screening}: propagation to {failed_at.to_iso()} failed: "
                      f"{normalised(str(engine.value))}" for name in who)
    got = sorted(normalised(r.getMessage()) for r in records)
    assert got == expected


@pytest.mark.parametrize("call,screening", [
    (lambda c, target: c.get_ca_report_vs_one(target, EPOCH, SIX_HOURS, 10.0).close_approaches,
     "close-approach screening"),
    (lambda c, target: c.get_proximity_report_vs_one(target, EPOCH, SIX_HOURS, 10.0).events,
     "proximity screening"),
])
def test_a_target_that_decays_within_the_span_is_warned_of_once(caplog, call, screening):
    caplog.set_level(logging.WARNING, logger=LOGGER)
    constellation = Constellation()
    constellation["companion"] = Satellite.from_tle(TLE.from_lines(*COMPANION))
    target = Satellite.from_tle(TLE.from_lines(*DECAYING["a"]))
    assert call(constellation, target) == []
    failed_at = EPOCH + TimeSpan.from_minutes(decay_minute(DECAYING["a"], 10)[0])
    messages = [r.getMessage() for r in caplog.records if r.name == LOGGER]
    assert len(messages) == 1
    assert messages[0].startswith(
        f"Target {target.id} cannot be propagated over the span and is left out of the "
        f"{screening}: propagation to {failed_at.to_iso()} failed: ")
    assert messages[0].endswith("the satellite has decayed (radius below the Earth's surface).")


# ---- targets that give no table -----------------------------------------------------------------

# (target, whether it is warned of): one without a propagator, and one of the decaying pair,
# which fails three hours into the span.
NO_TABLE_TARGETS = [
    ("Satellite()", False),
    (f"Satellite.from_tle(TLE.from_lines(*{DECAYING['a']!r}))", True),
]
DECADE = [EPOCH.to_iso(), (EPOCH + TimeSpan.from_days(DECADE_DAYS)).to_iso(), 10.0, 0]
# (call, what it gives, the screening a warning names)
NO_TABLE_CALLS = [
    ("screened(c.get_ca_report_vs_one(target, EPOCH, DECADE_END, 10.0))", DECADE,
     "close-approach screening"),
    ("screened(c.get_proximity_report_vs_one(target, EPOCH, DECADE_END, 10.0))", DECADE,
     "proximity screening"),
    ("verdict(c.detect_cross_tags(target, [], EPOCH, DECADE_END, None, None))",
     ["CrossTagResult.NoProximityFound", "No proximity events found"], "proximity screening"),
]


@pytest.mark.parametrize("target,warned", NO_TABLE_TARGETS, ids=["no_propagator", "decaying"])
@pytest.mark.parametrize("call,expected,screening", NO_TABLE_CALLS,
                         ids=[c[0].split(".")[1].split("(")[0] for c in NO_TABLE_CALLS])
def test_a_target_without_a_table_gives_an_empty_report_whatever_the_members_would_hold(
        target, warned, call, expected, screening):
    # Regression: the members were counted with the target before its table was built, so the
    # call raised MemoryError although it had nothing to search.
    outcome, logged = run_bounded(call, DECADE_MEMBERS, target)
    assert (outcome["raised"], outcome.get("result")) == (None, expected)
    assert logged.count(" cannot be propagated over the span and is left out of the ") == warned
    assert not warned or (logged.startswith("Target ") and f" {screening}: " in logged)
    assert outcome["seconds"] < 2.0


# ---- a refused screening of one satellite -------------------------------------------------------

@pytest.mark.parametrize("operation,call", [
    ("Close-approach screening", "c.get_ca_report_vs_one(target, EPOCH, DECADE_END, 10.0)"),
    ("Proximity screening", "c.get_proximity_report_vs_one(target, EPOCH, DECADE_END, 10.0)"),
    ("Proximity screening", "c.detect_cross_tags(target, [], EPOCH, DECADE_END, None, None)"),
], ids=["ca_vs_one", "proximity_vs_one", "cross_tags"])
def test_a_refused_screening_leaves_the_target_as_it_was(operation, call):
    # Regression: the target's table went into its cache before the members were counted, so
    # after the refusal a one-day ephemeris of the target was the decade's 525,601 samples and
    # its residuals were interpolated in that table.
    outcome, _ = run_bounded(f"after_refusal(lambda: {call})", DECADE_MEMBERS)
    refusal, later, untouched = outcome["result"]
    assert refusal.startswith(f"{operation} ({DECADE_MEMBERS + 1} new ephemerides) of ")
    assert later[1] == untouched[1] == 145
    assert later == untouched
