"""Observation.from_saal_files: sensor and B3 files into TEME observations."""
import ast
import logging
import math
import os
import socket
import subprocess
import sys
import textwrap
from pathlib import Path

import erfa
import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings, strategies as st
from sgp4.api import Satrec

from conftest import DATA, obs_fixtures as fx, run_python, write_observation_files
from selvarin._selvarin.bodies import Constellation, Satellite
from selvarin._selvarin.catalogs import TLECatalog
from selvarin._selvarin.elements import KeplerianElements, KeplerianState, TLE
from selvarin._selvarin.enums import AssociationConfidence, KeplerianType, ReferenceFrame
from selvarin._selvarin.enums import TimeSystem
from selvarin._selvarin.estimation import Observation
from selvarin._selvarin.time import Epoch


OBS = DATA / "obs"
LOGGER = "selvarin.estimation.observation"
JD_OF_DS50_ORIGIN = 2433281.5
WGS72_A, WGS72_F = 6378.135, 1.0 / 298.26
SECONDS_PER_DAY = 86400.0


# --- the test's own geometry -------------------------------------------------------------------

def efg_of_geodetic(lat, lon, alt):
    return np.array(erfa.gd2gce(WGS72_A, WGS72_F, math.radians(lon), math.radians(lat), alt))


def geodetic_of_efg(efg):
    lon, lat, alt = erfa.gc2gde(WGS72_A, WGS72_F, np.asarray(efg, dtype=float))
    return math.degrees(lat), math.degrees(lon), alt


def gmst(t):
    """IAU 1982 Greenwich mean sidereal time of the UTC day count t, read as UT1."""
    return erfa.gmst82(JD_OF_DS50_ORIGIN, t)


def teme_of_efg(v, t):
    return erfa.rz(-gmst(t), np.eye(3)) @ np.asarray(v)


def look_efg(lat, lon, az, el):
    """The east-north-up look vector of an azimuth and elevation, in EFG axes."""
    la, lo, a, e = map(math.radians, (lat, lon, az, el))
    east = np.array([-math.sin(lo), math.cos(lo), 0.0])
    north = np.array([-math.sin(la) * math.cos(lo), -math.sin(la) * math.sin(lo), math.cos(la)])
    up = np.array([math.cos(la) * math.cos(lo), math.cos(la) * math.sin(lo), math.sin(la)])
    return math.cos(e) * math.sin(a) * east + math.cos(e) * math.cos(a) * north + math.sin(e) * up


def ra_dec(v):
    ra = math.degrees(math.atan2(v[1], v[0])) % 360.0
    return ra, math.degrees(math.atan2(v[2], math.hypot(v[0], v[1])))


def unit(ra, dec):
    a, d = math.radians(ra), math.radians(dec)
    return np.array([math.cos(d) * math.cos(a), math.cos(d) * math.sin(a), math.sin(d)])


def degrees_apart(a, b):
    return abs((a - b + 180.0) % 360.0 - 180.0)


def tt_parts(t):
    return erfa.taitt(*erfa.utctai(JD_OF_DS50_ORIGIN, t))


def mean_of_date_to_teme(t):
    """R3(eqeq) N at the TT of the UTC day count t (IAU 1980 nutation, 1994 equation of the
    equinoxes; its kinematic terms, at most 0.00264" + 0.000063", are 7.5e-7 degrees at most)."""
    d1, d2 = tt_parts(t)
    dpsi, deps = erfa.nut80(d1, d2)
    nutation = erfa.numat(erfa.obl80(d1, d2), dpsi, deps)
    return erfa.rz(erfa.eqeq94(d1, d2), np.eye(3)) @ nutation


def j2000_to_teme(t):
    return mean_of_date_to_teme(t) @ erfa.pmat76(*tt_parts(t))


def ds50_of(record):
    return fx.ds50(record["year"], record["day"], record["ms"])


def site_of(sensor):
    """Geodetic position of a sensor of the fixture form, from its location type."""
    number, kind, p1, p2, p3, *_ = sensor
    return (p1, p2, p3) if kind == 3 else geodetic_of_efg((p1, p2, p3))


def write(tmp_path, name, lines):
    path = tmp_path / name
    path.write_text("".join(line + "\n" for line in lines))
    return str(path)


def files(tmp_path, sensors, records, tag=""):
    return (write(tmp_path, f"sensors{tag}.txt", [fx.sensor_line(s) for s in sensors]),
            write(tmp_path, f"obs{tag}.b3", [fx.b3_line(r)[0] for r in records]))


def observation_fields(o):
    s = o.sensor
    return (o.epoch.days_since_1950, o.right_ascension, o.declination, o.range, o.range_rate,
            o.right_ascension_rate, o.declination_rate, o.observed_satellite_id, s.id, s.name,
            s.angular_noise, s.range_noise, s.range_rate_noise, s.angular_rate_noise)


NOISES = (0.003, 0.004, 0.015, 0.0002, 0.0001, 0.0002)
SITES = [
    (301, 3, 39.1362, -121.3517, 0.1234, NOISES, "Geodetic"),
    (302, 1, -2636.125, -4396.5, 3820.75, NOISES, "EFG"),
    (303, 3, 0.0, 0.0, 0.0, NOISES, "Null Island"),           # latitude 0, longitude 0, altitude 0
    (304, 2, 6378.135, 0.0, 0.0, NOISES, "Null Island EFG"),  # the same site as an EFG position
    (305, 3, 89.5, 45.0, 2.0, NOISES, "Near the pole"),
    (306, 3, -33.9, 151.2, 0.05, NOISES, "South"),
    (307, 4, 0.0, 0.0, 0.0, NOISES, "Space"),                 # no site: types 8 and 9 only
]
SITE = {s[0]: s for s in SITES}
T0 = dict(year=2024, day=153)
HORIZON_RECORDS = [
    dict(type=1, sat=1, sensor=301, ms=3_600_000, el="45.1234", az="123.4567", **T0),
    dict(type=2, sat=2, sensor=302, ms=7_200_123, el="-0.5000", az="359.9999",
         range=("1234.56", 0), **T0),
    dict(type=3, sat=3, sensor=303, ms=10_000_000, el="12.3456", az="0.0001",
         range=("8765.43", 0), rr="0.00001", **T0),
    dict(type=1, sat=4, sensor=304, ms=20_000_000, el="60.0000", az="270.0000", **T0),
    dict(type=2, sat=5, sensor=305, ms=30_000_000, el="10.0000", az="10.0000",
         range=("2000.00", 0), **T0),
    dict(type=1, sat=6, sensor=306, ms=40_000_000, el="89.9999", az="180.0000", **T0),
    dict(type=8, sat=7, sensor=307, ms=50_000_000, el="-5.0000", az="270.5000",
         pos=("-4216.123", "1.001", "-5000.999"), **T0),
]
RATE_RECORDS = [
    dict(type=4, sat=11, sensor=301, ms=60_000_000, el="30.0000", az="45.0000",
         range=("1500.00", 0), rr="-3.12345", elr="0.54321", azr="-0.12345", racc="0.00100", **T0),
    dict(type=4, sat=12, sensor=306, ms=70_000_000, el="70.1234", az="300.9876",
         range=("800.00", 0), rr="1.00000", elr="-0.20000", azr="1.23456", racc="-0.00100", **T0),
]
EQUATORIAL_RECORDS = [
    dict(type=5, sat=21, sensor=301, ms=1_000, el="-12.3456", ra=(3, 25, "45.6"), equinox=2, **T0),
    dict(type=5, sat=22, sensor=306, ms=2_000, el="80.5000", ra=(18, 0, "0.0"), equinox=2, **T0),
    dict(type=9, sat=23, sensor=307, ms=3_000, el="0.0000", ra=(0, 0, "0.0"), equinox=2,
         pos=("7000.000", "-6999.999", "0.000"), **T0),
    dict(type=5, sat=24, sensor=302, ms=4_000, el="5.4321", ra=(12, 34, "56.7"), equinox=0, **T0),
    dict(type=9, sat=25, sensor=307, ms=5_000, el="-45.0000", ra=(23, 59, "59.9"), equinox=0,
         pos=("-100.000", "42000.000", "10.000"), **T0),
]


def imported(tmp_path, records, sensors=SITES):
    got = Observation.from_saal_files(*files(tmp_path, sensors, records))
    assert [o.observed_satellite_id for o in got] == [str(r["sat"]) for r in records]
    return got


def observer_site(record):
    """(geodetic position, EFG position) of the record's observer."""
    if record["type"] in (8, 9):
        efg = np.array([float(p) for p in record["pos"]])
        return geodetic_of_efg(efg), efg
    lat, lon, alt = site_of(SITE[record["sensor"]])
    return (lat, lon, alt), efg_of_geodetic(lat, lon, alt)


# --- azimuth and elevation ----------------------------------------------------------------------

def test_azimuth_elevation_records_give_the_teme_line_of_sight(tmp_path):
    for record, o in zip(HORIZON_RECORDS + RATE_RECORDS,
                         imported(tmp_path, HORIZON_RECORDS + RATE_RECORDS)):
        (lat, lon, _), _ = observer_site(record)
        t = ds50_of(record)
        want = ra_dec(teme_of_efg(look_efg(lat, lon, float(record["az"]), float(record["el"])), t))
        print(record["sensor"], record["type"], want, (o.right_ascension, o.declination))
        assert degrees_apart(o.right_ascension, want[0]) * math.cos(math.radians(want[1])) < 1e-7
        assert abs(o.declination - want[1]) < 1e-7
        assert o.epoch.days_since_1950 == t and o.epoch.time_system == TimeSystem.UTC


def test_angle_rates_are_the_rates_of_that_line_of_sight(tmp_path):
    for record, o in zip(RATE_RECORDS, imported(tmp_path, RATE_RECORDS)):
        (lat, lon, _), _ = observer_site(record)
        t = ds50_of(record)
        az, el, azr, elr = (float(record[k]) for k in ("az", "el", "azr", "elr"))

        # A day count near 27000 moves in steps of 3e-7 s, too coarse for the differences:
        # the sidereal angle follows its rate from t instead (GMST82 is linear to 1e-15 over
        # a second).
        rate = (gmst(t + 0.01) - gmst(t - 0.01)) / (0.02 * SECONDS_PER_DAY)

        def seen(dt):
            los = look_efg(lat, lon, az + azr * dt, el + elr * dt)
            return ra_dec(erfa.rz(-(gmst(t) + rate * dt), np.eye(3)) @ los)

        h = 0.001  # seconds: the central differences' own error is below 1e-10 deg/s
        (ra1, dec1), (ra2, dec2) = seen(-h), seen(h)
        want = ((ra2 - ra1 + 180.0) % 360.0 - 180.0) / (2 * h), (dec2 - dec1) / (2 * h)
        print(record["sat"], want, (o.right_ascension_rate, o.declination_rate))
        # The engine turns the Earth at WGS-72's rate, 4.1e-10 deg/s slower than GMST82's.
        assert o.right_ascension_rate == pytest.approx(want[0], rel=0, abs=1e-9)
        assert o.declination_rate == pytest.approx(want[1], rel=0, abs=1e-9)


# --- right ascension and declination -----------------------------------------------------------

def test_right_ascension_declination_records_are_rotated_to_teme(tmp_path):
    for record, o in zip(EQUATORIAL_RECORDS, imported(tmp_path, EQUATORIAL_RECORDS)):
        t = ds50_of(record)
        hh, mm, ss = record["ra"]
        given = unit((hh + mm / 60 + float(ss) / 3600) * 15, float(record["el"]))
        rotation = j2000_to_teme(t) if record["equinox"] == 2 else mean_of_date_to_teme(t)
        want = ra_dec(rotation @ given)
        print(record["sat"], record["equinox"], want, (o.right_ascension, o.declination))
        assert degrees_apart(o.right_ascension, want[0]) * math.cos(math.radians(want[1])) < 1e-6
        assert abs(o.declination - want[1]) < 1e-6
        assert o.right_ascension_rate is None and o.declination_rate is None


def test_the_rotation_is_not_the_identity(tmp_path):
    # Negative control: the J2000 angles themselves are off by far more than the tolerance.
    record = EQUATORIAL_RECORDS[0]
    o = imported(tmp_path, [record])[0]
    hh, mm, ss = record["ra"]
    assert degrees_apart(o.right_ascension, (hh + mm / 60 + float(ss) / 3600) * 15) > 0.1


# --- observer positions -------------------------------------------------------------------------

@pytest.fixture(scope="module")
def probe():
    """A low satellite whose residuals reveal each observer position."""
    epoch = Epoch.from_days_since_1950(ds50_of(HORIZON_RECORDS[0]), TimeSystem.UTC)
    state = KeplerianState(epoch, KeplerianElements(7000.0, 0.001, 97.0, 40.0, 10.0, 20.0),
                           ReferenceFrame.TEME, KeplerianType.MeanKozaiGP)
    return Satellite.from_tle(TLE.from_elements(state, norad_id=40000))


def test_observer_positions_are_the_sites_in_teme_to_a_millimetre(tmp_path, probe):
    records = HORIZON_RECORDS + EQUATORIAL_RECORDS
    for record, o in zip(records, imported(tmp_path, records)):
        site = teme_of_efg(observer_site(record)[1], ds50_of(record))
        predicted = probe.get_state_at_epoch(o.epoch)
        r = np.array([predicted.position.x, predicted.position.y, predicted.position.z])
        v = np.array([predicted.velocity.x, predicted.velocity.y, predicted.velocity.z])
        # The residual puts the line of sight's point at the satellite's distance from the
        # observer: an error e in the observer position moves the offset by
        # e - (w . e) u, w the unit vector to the satellite, u the line of sight, so with the
        # satellite off that line every component of e shows.
        u = unit(o.right_ascension, o.declination)
        assert np.dot(u, (r - site) / np.linalg.norm(r - site)) < 0.95
        offset = site + np.linalg.norm(r - site) * u - r
        radial = r / np.linalg.norm(r)
        cross = np.cross(r, v) / np.linalg.norm(np.cross(r, v))
        residual = o.get_residual(probe)
        got = [residual.radial, residual.in_track, residual.cross_track]
        want = [offset @ radial, offset @ np.cross(cross, radial), offset @ cross]
        print(record["sat"], want, got)
        assert got == pytest.approx(want, abs=1e-6)


# --- log records ---------------------------------------------------------------------------------

IMPORT_LOGGING = """
    import logging, sys
    records = []
    class Keep(logging.Handler):
        def emit(self, record):
            records.append((record.name, record.levelname, record.getMessage()))
    logger = logging.getLogger("selvarin.estimation.observation")
    logger.addHandler(Keep())
    logger.setLevel(logging.DEBUG)
    from selvarin._selvarin.estimation import Observation
    o, = Observation.from_saal_files(sys.argv[1], sys.argv[2])
    print(repr((records, o.right_ascension, o.declination, o.right_ascension_rate,
                o.declination_rate)))
"""


def test_the_import_logs_each_step(tmp_path):
    # In a new process: the bridge looks a logger's enabled levels up once per process.
    records = [RATE_RECORDS[0], dict(HORIZON_RECORDS[0], sensor=999),
               dict(HORIZON_RECORDS[0], sensor=307)]
    sensors, b3 = files(tmp_path, SITES, records)
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(IMPORT_LOGGING), sensors, b3],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    logged, ra, dec, ra_rate, dec_rate = ast.literal_eval(done.stdout)
    noise, rate_noise = math.hypot(0.003, 0.004), math.hypot(0.0001, 0.0002)
    assert logged == [
        (LOGGER, "DEBUG", "Processing type 4 observation from sensor 301"),
        (LOGGER, "DEBUG", f"Set right ascension to {ra:.6f} \u00b1 {noise:.6f} deg"),
        (LOGGER, "DEBUG", f"Set declination to {dec:.6f} \u00b1 {noise:.6f} deg"),
        (LOGGER, "DEBUG", "Set range to 1500.000 \u00b1 0.015 km"),
        (LOGGER, "DEBUG", "Set range rate to -3.123 \u00b1 0.000 km/s"),
        (LOGGER, "DEBUG", f"Set right ascension rate to Some({ra_rate!r}) "
                          f"\u00b1 {rate_noise:.3f} deg/s"),
        (LOGGER, "DEBUG", f"Set declination rate to Some({dec_rate!r}) "
                          f"\u00b1 {rate_noise:.3f} deg/s"),
        (LOGGER, "WARNING", "Skipping observation from tracked sensor 999"),
        (LOGGER, "WARNING", "Skipping observation from sensor 307 with missing position"),
    ]


# --- imports beside other threads -----------------------------------------------------------------

# Imports that warn for most of their records, to a handler that drops the warnings. Logging let
# other threads run while the engine's stores still held an import's records: another import
# on a thread, or a forked child, then read them along with its own.
BESIDE_PRELUDE = """
    import logging, os, threading, time, warnings
    logging.getLogger("selvarin").addHandler(logging.NullHandler())
    logging.getLogger("selvarin").propagate = False
    from selvarin._selvarin.estimation import Observation

    def count():
        return len(Observation.from_saal_files(*{files!r}))
"""

THREADS_IMPORTING = """
    counts = []

    def imports():
        mine = [count() for _ in range(150)]
        counts.extend(mine)

    threads = [threading.Thread(target=imports) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print({n: counts.count(n) for n in set(counts)})
"""

# Each child imports twice and writes the two counts to its parent through a pipe.
FORKED_WHILE_IMPORTING = """
    warnings.simplefilter("ignore", DeprecationWarning)  # fork() of a threaded process
    stop = threading.Event()

    def imports():
        while not stop.is_set():
            count()

    worker = threading.Thread(target=imports)
    worker.start()
    children = []
    for _ in range(8):
        time.sleep(0.05)
        read, write = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.write(write, repr([count(), count()]).encode())
            os._exit(0)
        os.close(write)
        with os.fdopen(read) as pipe:
            children.append(pipe.read())
        os.waitpid(pid, 0)
    stop.set()
    worker.join()
    print(children)
"""


@pytest.fixture(scope="module")
def mostly_skipped(tmp_path_factory):
    """400 records: 100 of the sensor file's one sensor, each followed by three of one it
    lacks."""
    return write_observation_files(tmp_path_factory.mktemp("beside"), [301, 401, 401, 401], 100)


def test_imports_on_four_threads_each_give_their_own_records(mostly_skipped):
    done = run_python(BESIDE_PRELUDE.format(files=mostly_skipped) + THREADS_IMPORTING,
                      timeout=60)
    assert done.returncode == 0, done.stderr
    assert ast.literal_eval(done.stdout) == {100: 600}


def test_a_child_forked_while_a_thread_imports_gets_its_own_records(mostly_skipped):
    done = run_python(BESIDE_PRELUDE.format(files=mostly_skipped) + FORKED_WHILE_IMPORTING,
                      timeout=60)
    assert done.returncode == 0, done.stderr
    assert [ast.literal_eval(child) for child in ast.literal_eval(done.stdout)] == \
        [[100, 100]] * 8


# --- the cases of the fixture files ----------------------------------------------------------------

@pytest.fixture(scope="module")
def all_types():
    """The observations of tests/data/obs/b3_all_types.b3 with sensors.txt, by satellite."""
    got = Observation.from_saal_files(str(OBS / "sensors.txt"), str(OBS / "b3_all_types.b3"))
    by_record = {}
    for o in got:
        by_record.setdefault(o.observed_satellite_id, []).append(o)
    return got, by_record


def test_records_come_in_file_order_without_the_skipped_ones(all_types):
    got, _ = all_types
    # Skipped: the type-3 record of sensor 213 (an EFG site at the Earth's centre has no
    # position), the type-4 record of sensor 214 (location type 4 has none) and the type-9
    # record of sensor 999 (not in the sensor file, though the record carries a position).
    assert [o.observed_satellite_id for o in got] == [
        "25544", "25544", "7", "90001", "90002", "90003", "90004", "90006", "90006", "90006",
        "90006"]


ANGULAR = math.hypot(0.003, 0.004)
# (satellite, index among its records, sensor id, name, angular noise, range, range noise,
#  range rate, range-rate noise, has angle rates)
FIXTURE_CASES = [
    # type 0: angles 0, the range rate with the sensor's range-rate noise
    ("25544", 0, "211", "Beale Radar", 0.002, None, None, -6.54321, 0.0002, False),
    # type 1: the root sum square of the two angular noises (0.003, 0.004 -> 0.005); no rates
    # although the sensor has angular-rate noises
    ("25544", 1, "211", "Beale Radar", ANGULAR, None, None, None, None, False),
    # type 2 from a sensor with one angular noise and no range noise: 0.002, no range
    ("7", 0, "212", None, 0.002, None, None, None, None, False),
    # type 5 (of date): 0.002 whatever the sensor gives; its range with the range noise
    ("90001", 0, "211", "Beale Radar", 0.002, 12345670.0, 0.015, None, None, False),
    # type 6 from a site at latitude 0, longitude 0, altitude 0 without range noise
    ("90002", 0, "215", "Null Island", 0.002, None, None, None, None, False),
    # type 7: nothing measured
    ("90003", 0, "215", "Null Island", 0.002, None, None, None, None, False),
    # type 8 from a sensor without a site: the record's position; its range field is blank,
    # which is no range although the sensor has a range noise
    ("90004", 0, "214", "Space-based #4 (optical)", 0.002, None, None, None, None, False),
    # type 9 with a range from a sensor without range noise: dropped
    ("90006", 2, "212", None, 0.002, None, None, None, None, False),
]


@pytest.mark.parametrize("case", FIXTURE_CASES, ids=lambda c: f"{c[0]}-{c[1]}")
def test_fixture_records_carry_their_sensor_and_measurements(all_types, case):
    sat, index, sensor_id, name, angular, rng, range_noise, rate, rate_noise, rates = case
    o = all_types[1][sat][index]
    assert (o.sensor.id, o.sensor.name) == (sensor_id, name)
    assert o.sensor.angular_noise == pytest.approx(angular, rel=1e-15)
    assert (o.range, o.sensor.range_noise) == (rng, range_noise)
    assert (o.range_rate, o.sensor.range_rate_noise) == (rate, rate_noise)
    assert (o.right_ascension_rate is not None, o.sensor.angular_rate_noise is not None) == \
        (rates, rates)
    if sat in ("25544", "90002", "90003") and index == 0:
        assert (o.right_ascension, o.declination) == (0.0, 0.0)


def test_a_range_only_record_keeps_its_range_when_the_sensor_has_a_range_noise(tmp_path):
    record = dict(type=6, sat=31, sensor=301, ms=1_000, range=("35786.00", 0), **T0)
    o = imported(tmp_path, [record])[0]
    assert (o.right_ascension, o.declination, o.range, o.sensor.range_noise) == \
        (0.0, 0.0, 35786.0, 0.015)


def test_a_later_sensor_of_the_same_number_serves_the_records(tmp_path):
    record = dict(type=1, sat=32, sensor=211, ms=1_000, el="20.0000", az="30.0000", **T0)
    got = Observation.from_saal_files(str(OBS / "sensors_replace.txt"),
                                      write(tmp_path, "one.b3", [fx.b3_line(record)[0]]))
    assert [(o.sensor.name, o.sensor.angular_noise) for o in got] == \
        [("Second 211", pytest.approx(math.hypot(0.005, 0.005), rel=1e-15))]
    lat, lon, _ = 11.0, 21.0, 0.25
    want = ra_dec(teme_of_efg(look_efg(lat, lon, 30.0, 20.0), ds50_of(record)))
    assert abs(got[0].declination - want[1]) < 1e-7


def test_records_of_sensors_missing_from_the_file_give_an_empty_list(tmp_path, caplog):
    records = [dict(HORIZON_RECORDS[0], sensor=n) for n in (401, 402, 401)]
    caplog.set_level(logging.WARNING, logger=LOGGER)
    assert Observation.from_saal_files(*files(tmp_path, SITES, records)) == []
    assert [r.getMessage() for r in caplog.records] == [
        f"Skipping observation from tracked sensor {n}" for n in (401, 402, 401)]


def test_a_zero_range_still_gives_the_line_of_sight(tmp_path):
    # A range of 0 places no point off the site; the direction comes from the angles alone.
    record = dict(HORIZON_RECORDS[1], range=("0.00", 0))
    o = imported(tmp_path, [record])[0]
    (lat, lon, _), _ = observer_site(record)
    want = ra_dec(teme_of_efg(look_efg(lat, lon, 359.9999, -0.5), ds50_of(record)))
    assert abs(o.declination - want[1]) < 1e-7 and o.range == 0.0


# --- end to end: passes computed with the sgp4 package ---------------------------------------------

STATION = (301, 3, 38.8, -104.5, 1.9, (0.0001, 0.0001, 0.01, 0, 0, 0), "Station")


def satrec_of(tle):
    return Satrec.twoline2rv(*tle.lines)


def teme_state(sat, t):
    jd = t + JD_OF_DS50_ORIGIN
    error, r, _ = sat.sgp4(math.floor(jd), jd - math.floor(jd))
    assert error == 0
    return np.array(r)


def pass_records(tle, equatorial, first_ms, count, step_ms):
    """B3 records of the satellite seen from the station, every `step_ms` from `first_ms` of
    T0's day, with the angle each record's rounding may turn its line of sight by."""
    sat = satrec_of(tle)
    lat, lon, alt = STATION[2:5]
    site_efg = efg_of_geodetic(lat, lon, alt)
    records, bounds = [], []
    for k in range(count):
        ms = first_ms + k * step_ms
        t = fx.ds50(T0["year"], T0["day"], ms)
        los = teme_state(sat, t) - teme_of_efg(site_efg, t)
        d = np.linalg.norm(los)
        base = dict(sat=int(tle.norad_id), sensor=STATION[0], ms=ms, **T0)
        if equatorial:
            ra, dec = ra_dec(j2000_to_teme(t).T @ (los / d))
            records.append(dict(type=5, el=fx.fixed(dec, 4), ra=fx.ra_field(ra), equinox=2,
                                **base))
            # half a step of 0.1 s of time in right ascension and of 1e-4 degrees in
            # declination, plus the kinematic terms the test's equation of the equinoxes has
            # and the engine's has not (7.5e-7 degrees)
            angle = math.hypot(0.00075 * math.cos(math.radians(dec)), 0.00005) + 7.5e-7
        else:
            east_north_up = np.array([look_efg(lat, lon, 90.0, 0.0), look_efg(lat, lon, 0.0, 0.0),
                                      look_efg(lat, lon, 0.0, 90.0)])
            e, n, u = east_north_up @ (erfa.rz(gmst(t), np.eye(3)) @ los)
            az = math.degrees(math.atan2(e, n)) % 360.0
            el = math.degrees(math.atan2(u, math.hypot(e, n)))
            assert el > 10.0
            records.append(dict(type=2, el=fx.fixed(el, 4), az=fx.fixed(az, 4) if
                                fx.fixed(az, 4) != "360.0000" else "0.0000",
                                range=(fx.fixed(d, 2), 0), **base))
            # half a step of 1e-4 degrees in azimuth (cos el of it across the sky) and elevation
            angle = 0.00005 * math.hypot(math.cos(math.radians(el)), 1.0)
        # The residual is the chord at the satellite's distance; 1e-4 km more covers the two
        # SGP4 implementations (a few metres at most) and rounding.
        bounds.append(d * math.radians(angle) + 1e-4)
    return records, bounds


def tle_of(elements, norad_id):
    epoch = Epoch.from_days_since_1950(fx.ds50(T0["year"], T0["day"], 0), TimeSystem.UTC)
    state = KeplerianState(epoch, KeplerianElements(*elements), ReferenceFrame.TEME,
                           KeplerianType.MeanKozaiGP)
    return TLE.from_elements(state, norad_id=norad_id)


def first_pass_ms(tle, minimum_elevation=15.0):
    """First millisecond of T0's day (on a whole minute) at which the satellite is above
    `minimum_elevation` from the station, and how long it stays there (whole minutes)."""
    sat = satrec_of(tle)
    lat, lon, alt = STATION[2:5]
    site_efg = efg_of_geodetic(lat, lon, alt)
    up = look_efg(lat, lon, 0.0, 90.0)
    start = None
    for minute in range(24 * 60):
        t = fx.ds50(T0["year"], T0["day"], minute * 60_000)
        los = erfa.rz(gmst(t), np.eye(3)) @ (teme_state(sat, t) - teme_of_efg(site_efg, t))
        above = math.degrees(math.asin(up @ los / np.linalg.norm(los))) > minimum_elevation
        if above and start is None:
            start = minute
        if not above and start is not None:
            return start * 60_000, minute - start
    raise AssertionError("no pass")


@pytest.fixture(scope="module")
def passes():
    leo = tle_of((6878.0, 0.001, 51.6, 40.0, 10.0, 20.0), 25544)
    geo = tle_of((42164.0, 0.0002, 0.05, 255.0, 0.0, 180.0), 41866)
    start, minutes = first_pass_ms(leo)
    leo_records, leo_bounds = pass_records(leo, False, start, minutes * 2, 30_000)
    geo_records, geo_bounds = pass_records(geo, True, 0, 12, 600_000)
    return {"leo": (leo, leo_records, leo_bounds), "geo": (geo, geo_records, geo_bounds)}


def test_passes_of_a_leo_and_a_geo_satellite_associate_high(tmp_path, passes):
    decoys = [tle_of((6878.0, 0.001, 51.6, 40.0 + k, 10.0, 20.0), 30000 + k) for k in (1, 5)]
    decoys.append(tle_of((42164.0, 0.0002, 0.05, 255.0, 0.0, 183.0), 30009))
    fleet = Constellation()
    for tle in [passes["leo"][0], passes["geo"][0]] + decoys:
        fleet.add(str(tle.norad_id), Satellite.from_tle(tle))
    for name, (tle, records, bounds) in passes.items():
        observations = Observation.from_saal_files(
            *files(tmp_path, [STATION], records, tag=name))
        assert len(observations) == len(records)
        for o, bound in zip(observations, bounds):
            best = min(o.get_associations(fleet), key=lambda a: a.residual.range)
            assert best.satellite_id == o.observed_satellite_id == str(tle.norad_id)
            assert best.confidence == AssociationConfidence.High
            assert best.residual.range <= bound, (name, best.residual.range, bound)
        ranges = [x.range for x in Satellite.from_tle(tle).get_residuals(observations)]
        print(name, max(ranges), max(bounds))
        assert all(x <= b for x, b in zip(ranges, bounds))


EXAMPLES = DATA.parent.parent / "examples"


def test_the_example_observations_belong_to_their_satellites():
    fleet = Constellation.from_tle_catalog(TLECatalog.from_tle_file(str(EXAMPLES / "catalog.txt")))
    observations = Observation.from_saal_files(str(EXAMPLES / "sensors.txt"),
                                               str(EXAMPLES / "observations.b3"))
    assert len(observations) == len((EXAMPLES / "observations.b3").read_text().splitlines()) > 0
    for o in observations:
        best = min(o.get_associations(fleet), key=lambda a: a.residual.range)
        assert str(fleet[best.satellite_id].norad_id) == o.observed_satellite_id
        assert best.confidence == AssociationConfidence.High


# --- bad input -------------------------------------------------------------------------------------

def manifest():
    lines = (OBS / "malformed.txt").read_text().splitlines()
    return [tuple(line.split("|")) for line in lines]


@pytest.fixture(scope="module")
def good():
    """The good files and what their import gives."""
    paths = str(OBS / "sensors.txt"), str(OBS / "b3_all_types.b3")
    return paths, [observation_fields(o) for o in Observation.from_saal_files(*paths)]


def assert_good_import_is_exact(good):
    paths, want = good
    assert [observation_fields(o) for o in Observation.from_saal_files(*paths)] == want


@pytest.mark.parametrize("name,line,reason", manifest())
def test_a_malformed_file_is_a_value_error_naming_the_file_and_line(good, name, line, reason):
    bad = str(OBS / name)
    sensors, records = good[0]
    kind, paths = ("B3", (sensors, bad)) if name.endswith(".b3") else ("sensor", (bad, records))
    with pytest.raises(ValueError) as raised:
        Observation.from_saal_files(*paths)
    text = str(raised.value)
    assert text.startswith(f"Error loading {kind} file: {bad}, line {line}: "), text
    assert reason in text
    assert_good_import_is_exact(good)


def b3_with(record, column, text):
    """The B3 line of a fixture record with `text` written from `column` (1-based) on."""
    line = fx.b3_line(fx.RECORDS[record])[0].ljust(80)
    return (line[:column - 1] + text + line[column - 1 + len(text):]).rstrip()


# (case, fixture record, first column, a value at the end of the range, one beyond, reason).
# Record 2 is of type 2 in 1999, record 3 of type 3 in 2050, record 5 of type 5 in 2020 (a leap
# year). An angle beyond its range once read as another direction; a day beyond its year was
# refused with a 0-based range that held the refused value.
OUT_OF_RANGE = [
    ("elevation above 90", 2, 24, "900000", "950000",
     'elevation (columns 24-29) "950000" is outside -90..90 degrees'),
    ("elevation 99.9999", 2, 24, "900000", "999999",
     'elevation (columns 24-29) "999999" is outside -90..90 degrees'),
    ("elevation -99.9999", 2, 24, "R00000", "R99999",
     'elevation (columns 24-29) "R99999" is outside -90..90 degrees'),
    ("elevation just below -90", 2, 24, "R00000", "R00001",
     'elevation (columns 24-29) "R00001" is outside -90..90 degrees'),
    ("azimuth 370", 2, 31, "3600000", "3700000",
     'azimuth (columns 31-37) "3700000" is outside 0..360 degrees'),
    ("azimuth 999.9999", 3, 31, "3600000", "9999999",
     'azimuth (columns 31-37) "9999999" is outside 0..360 degrees'),
    ("azimuth just above 360", 2, 31, "3600000", "3600001",
     'azimuth (columns 31-37) "3600001" is outside 0..360 degrees'),
    ("declination above 90", 5, 24, "900000", "950000",
     'declination (columns 24-29) "950000" is outside -90..90 degrees'),
    ("declination below -90", 5, 24, "R00000", "R50000",
     'declination (columns 24-29) "R50000" is outside -90..90 degrees'),
    ("day 366 of 2050", 3, 12, "365", "366",
     'day of the year (columns 12-14) "366" is outside 1..365'),
    ("day 0 of 1999", 2, 12, "001", "000",
     'day of the year (columns 12-14) "000" is outside 1..365'),
    ("day 367 of 2020", 5, 12, "366", "367",
     'day of the year (columns 12-14) "367" is outside 1..366'),
]


@pytest.mark.parametrize("case,record,column,last,beyond,reason", OUT_OF_RANGE,
                         ids=[c[0] for c in OUT_OF_RANGE])
def test_a_field_beyond_its_range_does_not_decode(tmp_path, good, case, record, column, last,
                                                  beyond, reason):
    sensors = str(OBS / "sensors.txt")
    first = fx.b3_line(fx.RECORDS[1])[0]
    edge = write(tmp_path, "edge.b3", [first, b3_with(record, column, last)])
    Observation.from_saal_files(sensors, edge)  # the end of the range decodes
    bad = write(tmp_path, "bad.b3", [first, b3_with(record, column, beyond)])
    with pytest.raises(ValueError) as raised:
        Observation.from_saal_files(sensors, bad)
    assert str(raised.value) == f"Error loading B3 file: {bad}, line 2: {reason}"
    assert_good_import_is_exact(good)


def test_a_sensor_of_unknown_location_type_fails_the_import(good):
    with pytest.raises(ValueError, match=r"^Unknown sensor location type\.$"):
        Observation.from_saal_files(str(OBS / "sensors_unknown_type.txt"),
                                    str(OBS / "b3_all_types.b3"))
    assert_good_import_is_exact(good)


def refusals(tmp_path):
    long_path = str(tmp_path / ("x" * 600))
    missing = str(tmp_path / "missing.txt")
    return [
        ("sensor", missing, f"Error loading sensor file: {missing}: cannot be opened: "
                            "No such file or directory"),
        ("b3", missing, f"Error loading B3 file: {missing}: cannot be opened: "
                        "No such file or directory"),
        ("sensor", long_path, "Error loading sensor file: "),
        ("b3", long_path, "Error loading B3 file: "),
        ("sensor", str(OBS / "sensors.txt") + "\0.bak", "Error loading sensor file: "),
        ("b3", str(OBS / "b3_all_types.b3") + "\0.bak", "Error loading B3 file: "),
    ]


@pytest.mark.parametrize("case", range(6))
def test_missing_and_unusable_paths_are_value_errors_naming_the_file(tmp_path, good, case):
    which, path, head = refusals(tmp_path)[case]
    sensors, records = good[0]
    with pytest.raises(ValueError) as raised:
        Observation.from_saal_files(*((path, records) if which == "sensor" else (sensors, path)))
    text = str(raised.value)
    assert text.startswith(head), text
    if len(path) > 512 or "\0" in path:
        # Refused whole, never cut to a shorter path that might exist; a zero byte is shown.
        assert text == head + path.replace("\0", "\\0") + \
            ": the path does not fit in 512 bytes without a zero byte"
    assert_good_import_is_exact(good)


# The three readers of text files: each as its call on `path` (the import's other file is a good
# one), the type of its refusal of a file that cannot be opened and the form of its text.
READERS = {
    "tle": ("TLECatalog.from_tle_file(path)", "Fault", "Unable to open file {path}: {why}"),
    "sensor": (f"Observation.from_saal_files(path, {str(OBS / 'b3_all_types.b3')!r})",
               "ValueError", "Error loading sensor file: {path}: cannot be opened: {why}"),
    "b3": (f"Observation.from_saal_files({str(OBS / 'sensors.txt')!r}, path)",
           "ValueError", "Error loading B3 file: {path}: cannot be opened: {why}"),
}


def make_fifo(path):
    os.mkfifo(path)


def make_socket(path):
    # Bound from its own directory: the path of a socket holds at most 107 bytes.
    with socket.socket(socket.AF_UNIX) as unix:
        cwd = os.getcwd()
        os.chdir(path.parent)
        try:
            unix.bind(path.name)
        finally:
            os.chdir(cwd)


@pytest.mark.parametrize("reader", READERS)
@pytest.mark.parametrize("make, why", [(make_fifo, "Is a FIFO"), (os.mkdir, "Is a directory"),
                                       (make_socket, "Is a socket")],
                         ids=["fifo", "directory", "socket"])
def test_a_path_that_is_not_a_file_is_refused_at_once(tmp_path, reader, make, why):
    # Opening a FIFO without a writer once blocked with the interpreter lock held: the call runs
    # in a child, which the timeout ends if it blocks.
    path = tmp_path / "not-a-file"
    make(path)
    call, kind, form = READERS[reader]
    try:
        done = run_python(f"""
            import selvarin
            from selvarin._selvarin.catalogs import TLECatalog
            from selvarin._selvarin.estimation import Observation
            path = {str(path)!r}
            try:
                {call}
            except BaseException as error:
                print(type(error).__name__)
                print(error)
            """, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{reader}: opening {path} blocked")
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{kind}\n{form.format(path=path, why=why)}\n"


# The longest line, 4096 bytes, with each line end; a CR that no LF follows is the line's own.
LINE_CAP = [(4096, "\n", True), (4096, "\r\n", True), (4097, "\n", False), (4097, "\r\n", False),
            (4096, "\r\r\n", False)]


@pytest.mark.parametrize("length, end, reads", LINE_CAP,
                         ids=["4096-LF", "4096-CRLF", "4097-LF", "4097-CRLF", "4096-CR-CRLF"])
@pytest.mark.parametrize("kind", ["sensor", "B3"])
def test_a_line_holds_4096_bytes_without_its_line_end(tmp_path, good, kind, length, end, reads):
    # A good file with one line padded with blanks (ignored after a sensor's description and
    # past column 75 of a B3 line) and ended with `end`.
    paths = list(good[0])
    which, padded = (0, 2) if kind == "sensor" else (1, 1)
    lines = [line + "\n" for line in Path(paths[which]).read_text().splitlines()]
    lines[padded] = lines[padded][:-1].ljust(length) + end
    paths[which] = tmp_path / f"padded-{kind}"
    paths[which].write_bytes("".join(lines).encode())
    if reads:
        assert [observation_fields(o) for o in Observation.from_saal_files(*map(str, paths))] \
            == good[1]
    else:
        with pytest.raises(ValueError) as raised:
            Observation.from_saal_files(*map(str, paths))
        assert str(raised.value) == (f"Error loading {kind} file: {paths[which]}, "
                                     f"line {padded + 1}: line longer than 4096 bytes")


@pytest.mark.parametrize("args,name", [
    ((1, "b.b3"), "sensor_file"), (("s.txt", b"b.b3"), "observation_file"),
    ((["s.txt"], "b.b3"), "sensor_file"), (("s.txt", None), "observation_file"),
])
def test_wrong_types_are_type_errors_naming_the_argument(args, name):
    with pytest.raises(TypeError, match=name):
        Observation.from_saal_files(*args)


def test_a_str_for_the_list_of_observations_is_a_type_error(probe):
    with pytest.raises(TypeError, match="obs"):
        probe.get_residuals("observations")


GOOD_B3 = (OBS / "b3_all_types.b3").read_text().splitlines()
GOOD_SENSORS = (OBS / "sensors.txt").read_text().splitlines()


def mutated(lines):
    """A strategy of the lines with one of them changed: bytes replaced, inserted or cut."""
    printable = st.characters(min_codepoint=32, max_codepoint=126)
    return st.tuples(st.integers(0, len(lines) - 1), st.integers(0, 90),
                     st.sampled_from(["replace", "insert", "cut"]),
                     st.text(printable | st.sampled_from("\t\r\x00\xe9"), min_size=1, max_size=3))


def apply(lines, change):
    index, at, how, text = change
    line = lines[index]
    at = min(at, len(line))
    line = {"replace": line[:at] + text + line[at + len(text):],
            "insert": line[:at] + text + line[at:],
            "cut": line[:at]}[how]
    return lines[:index] + [line] + lines[index + 1:], index + 1


@settings(max_examples=150, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(b3=mutated(GOOD_B3), sensor=mutated(GOOD_SENSORS), which=st.sampled_from(["b3", "sensor"]))
def test_mutated_lines_import_or_fail_naming_file_and_line(tmp_path, good, b3, sensor, which):
    b3_lines, sensor_lines = GOOD_B3, GOOD_SENSORS
    if which == "b3":
        b3_lines, line = apply(GOOD_B3, b3)
    else:
        sensor_lines, line = apply(GOOD_SENSORS, sensor)
    b3_path, sensor_path = tmp_path / "fuzz.b3", tmp_path / "fuzz.txt"
    b3_path.write_bytes("".join(x + "\n" for x in b3_lines).encode("utf-8"))
    sensor_path.write_bytes("".join(x + "\n" for x in sensor_lines).encode("utf-8"))
    try:
        got = Observation.from_saal_files(str(sensor_path), str(b3_path))
        assert all(isinstance(o, Observation) for o in got)
    except ValueError as e:
        kind, path = ("B3", b3_path) if which == "b3" else ("sensor", sensor_path)
        # A refused line is the changed one; a sensor file that loads may still have a sensor
        # the records cannot use (an unknown location type).
        assert str(e).startswith(f"Error loading {kind} file: {path}, line {line}: ") or \
            str(e) == "Unknown sensor location type.", str(e)
    assert_good_import_is_exact(good)

