import math

import erfa
import numpy as np
import pytest
from sgp4.api import Satrec, SatrecArray

from selvarin._selvarin.bodies import Observatory, Satellite
from selvarin._selvarin.elements import KeplerianElements, KeplerianState, TLE
from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.time import Epoch, TimeSpan

from conftest import run_python

JD_OF_DS50_ORIGIN = 2433281.5
RE_WGS72, F_WGS72 = 6378.135, 1 / 298.26
EPOCH = Epoch.from_iso("2024-06-01T00:00:00", TimeSystem.UTC)

ISS = ("1 25544U 98067A   24152.50000000  .00016717  00000-0  30571-3 0  9993",
       "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.49815325432109")


def molniya():
    state = KeplerianState(EPOCH, KeplerianElements(26560.0, 0.7, 63.4, 30.0, 270.0, 10.0),
                           ReferenceFrame.TEME, KeplerianType.MeanKozaiGP)
    return TLE.from_elements(state, norad_id=7)


def site_up_and_position(latitude, longitude, altitude, days):
    """The site's TEME position (km) and local vertical at UTC day counts, UT1 = UTC: the
    WGS-72 geodetic position rotated by the IAU 1982 sidereal time."""
    phi, lam = math.radians(latitude), math.radians(longitude)
    e2 = F_WGS72 * (2 - F_WGS72)
    n = RE_WGS72 / math.sqrt(1 - e2 * math.sin(phi) ** 2)
    efg = np.array([(n + altitude) * math.cos(phi) * math.cos(lam),
                    (n + altitude) * math.cos(phi) * math.sin(lam),
                    (n * (1 - e2) + altitude) * math.sin(phi)])
    up = np.array([math.cos(phi) * math.cos(lam), math.cos(phi) * math.sin(lam), math.sin(phi)])
    theta = erfa.gmst82(np.full_like(days, JD_OF_DS50_ORIGIN), days)
    c, s = np.cos(theta), np.sin(theta)

    def to_teme(v):
        return np.stack([c * v[0] - s * v[1], s * v[0] + c * v[1], np.full_like(c, v[2])], axis=1)

    return to_teme(efg), to_teme(up)


def brute_force_windows(tle, latitude, longitude, altitude, start, end, min_el, min_duration_s):
    """(rise, set) day counts of the runs above min_el at 1 s, with the sgp4 package."""
    days = start + np.arange(0, round((end - start) * 86400) + 1) / 86400
    jd = days + JD_OF_DS50_ORIGIN
    _, r, _ = SatrecArray([Satrec.twoline2rv(*tle.lines)]).sgp4(np.floor(jd), jd - np.floor(jd))
    site, up = site_up_and_position(latitude, longitude, altitude, days)
    look = r[0] - site
    elevation = np.degrees(np.arcsin(np.sum(look * up, axis=1) / np.linalg.norm(look, axis=1)))
    above = elevation >= min_el
    windows, k = [], 0
    while k < len(days):
        if above[k]:
            j = k
            while j + 1 < len(days) and above[j + 1]:
                j += 1
            if (days[j] - days[k]) * 86400 >= min_duration_s:
                windows.append((days[k], days[j]))
            k = j + 1
        else:
            k += 1
    return windows


SITES = [(38.8, -104.7, 1.9), (-33.9, 18.4, 0.0), (64.8, -147.7, 0.2)]


@pytest.mark.parametrize("which", ["leo", "eccentric"])
def test_access_windows_match_a_brute_force_elevation_scan(which):
    tle = TLE.from_lines(*ISS) if which == "leo" else molniya()
    sat = Satellite.from_tle(tle)
    start, end = tle.epoch, tle.epoch + TimeSpan.from_days(1)
    min_el, min_duration = 10.0, TimeSpan.from_minutes(2)
    sites = [Observatory(*site) for site in SITES]
    report = sat.get_observatory_access_report(sites, start, end, min_el, min_duration)
    assert report.elevation_threshold == min_el
    got = {}
    for access in report.accesses:
        got.setdefault(access.observatory_id, []).append(
            (access.start.epoch.days_since_1950, access.end.epoch.days_since_1950))
    total = 0
    for observatory, site in zip(sites, SITES):
        want = brute_force_windows(tle, *site, start.days_since_1950, end.days_since_1950,
                                   min_el, 120)
        mine = got.get(observatory.id, [])
        assert len(mine) == len(want), (site, mine, want)
        for (rise, fall), (want_rise, want_fall) in zip(mine, want):
            assert abs(rise - want_rise) * 86400 < 3.0 and abs(fall - want_fall) * 86400 < 3.0
        total += len(want)
    assert total >= 3


def test_access_windows_do_not_depend_on_the_number_of_threads():
    code = f"""
        from selvarin._selvarin import set_thread_count
        set_thread_count(THREADS)
        from selvarin._selvarin.bodies import Observatory, Satellite
        from selvarin._selvarin.elements import TLE
        from selvarin._selvarin.time import TimeSpan
        tle = TLE.from_lines({ISS[0]!r}, {ISS[1]!r})
        sites = [Observatory(lat, lon, 0.1) for lat in (-60, -30, 0, 30, 60) for lon in (-120, 0, 120)]
        report = Satellite.from_tle(tle).get_observatory_access_report(
            sites, tle.epoch, tle.epoch + TimeSpan.from_days(1), 5.0, TimeSpan.from_minutes(1))
        print([(sites.index(next(s for s in sites if s.id == a.observatory_id)),
                a.start.epoch.days_since_1950, a.end.epoch.days_since_1950)
               for a in report.accesses])
    """
    outputs = []
    for threads in (1, 8):
        done = run_python(code.replace("THREADS", str(threads)))
        assert done.returncode == 0, done.stderr
        outputs.append(done.stdout)
    assert outputs[0] == outputs[1]
    assert len(eval(outputs[0])) > 10
    # Accesses are listed observatory by observatory, in the order given.
    order = [index for index, *_ in eval(outputs[0])]
    assert order == sorted(order)


def test_access_report_edge_cases():
    sat = Satellite.from_tle(TLE.from_lines(*ISS))
    start, end = sat.keplerian_state.epoch, sat.keplerian_state.epoch + TimeSpan.from_days(1)
    empty = sat.get_observatory_access_report([], start, end, 10.0, TimeSpan.from_minutes(1))
    assert empty.accesses == []
    assert Satellite().get_observatory_access_report([Observatory(0, 0, 0)], start, end, 10.0,
                                                     TimeSpan.from_minutes(1)) is None
    for bad in (0.0, -1.0, math.nan):
        with pytest.raises(ValueError):
            sat.get_observatory_access_report([Observatory(0, 0, 0)], start, end, 10.0,
                                              TimeSpan.from_minutes(bad))
    with pytest.raises(TypeError, match="'observatories'"):
        sat.get_observatory_access_report("sites", start, end, 10.0, TimeSpan.from_minutes(1))


def test_sites_at_the_poles_at_longitude_180_and_at_the_origin_work():
    sat = Satellite.from_tle(molniya())
    start = EPOCH
    end = EPOCH + TimeSpan.from_days(1)
    sites = [Observatory(90, 0, 0), Observatory(-90, 0, 0), Observatory(10, 180, 0),
             Observatory(0, 0, 0)]
    report = sat.get_observatory_access_report(sites, start, end, 0.0, TimeSpan.from_minutes(5))
    assert len(report.accesses) >= 2


def test_a_satellite_held_by_a_call_without_the_interpreter_lock_refuses_other_access():
    import threading

    sat = Satellite.from_tle(TLE.from_lines(*ISS))
    start = sat.keplerian_state.epoch
    sites = [Observatory(lat, lon, 0.0) for lat in range(-80, 81, 20) for lon in range(-180, 180, 30)]
    done = threading.Event()

    def screen():
        sat.get_observatory_access_report(sites, start, start + TimeSpan.from_days(20), 5.0,
                                          TimeSpan.from_seconds(30))
        done.set()

    worker = threading.Thread(target=screen)
    worker.start()
    refused = None
    while not done.is_set() and refused is None:
        try:
            sat.norad_id
        except RuntimeError as error:
            refused = str(error)
    worker.join()
    assert refused == "Already mutably borrowed"
    assert sat.norad_id == 25544
