import math
import time

import numpy as np
import pytest
from sgp4.api import Satrec, SatrecArray

from selvarin._selvarin.bodies import Observatory, Satellite
from selvarin._selvarin.elements import KeplerianElements, KeplerianState, TLE
from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.time import Epoch, TimeSpan

from conftest import check_approach_against_truth

JD_OF_DS50_ORIGIN = 2433281.5
EPOCH = Epoch.from_iso("2024-06-01T00:00:00", TimeSystem.UTC)
# Cubic Hermite between 10-minute samples of a low orbit is off by up to about 4 km.
INTERPOLATION_KM = 4.0


def tle_of(a, e, i, raan, argp, m, number):
    state = KeplerianState(EPOCH, KeplerianElements(a, e, i, raan, argp, m), ReferenceFrame.TEME,
                           KeplerianType.MeanKozaiGP)
    return TLE.from_elements(state, norad_id=number)


def brute_force_minimum(tle_a, tle_b, start, end):
    """(day count, km) of the smallest separation of two TLEs, with the sgp4 package: a 5 s
    scan, then 0.01 s around its minimum."""
    sats = SatrecArray([Satrec.twoline2rv(*t.lines) for t in (tle_a, tle_b)])

    def separations(days):
        jd = days + JD_OF_DS50_ORIGIN
        whole = np.floor(jd)
        _, r, _ = sats.sgp4(whole, jd - whole)
        return np.linalg.norm(r[0] - r[1], axis=1)

    coarse = np.arange(start, end, 5 / 86400)
    k = int(np.argmin(separations(coarse)))
    fine = np.arange(coarse[max(k - 1, 0)], coarse[min(k + 1, len(coarse) - 1)], 0.01 / 86400)
    d = separations(fine)
    j = int(np.argmin(d))
    return fine[j], d[j]


@pytest.fixture(scope="module")
def crossing_pair():
    """Two low orbits in different planes whose paths cross near their common node."""
    a = tle_of(6928.0, 0.001, 51.6, 40.0, 0.0, 0.0, 1)
    b = tle_of(6930.0, 0.0012, 97.5, 40.0, 0.0, 1.2, 2)
    start, end = EPOCH.days_since_1950, EPOCH.days_since_1950 + 1.0
    return a, b, brute_force_minimum(a, b, start, end)


def test_close_approach_agrees_with_a_brute_force_search(crossing_pair):
    a, b, (when, distance) = crossing_pair
    end = EPOCH + TimeSpan.from_days(1)
    approach = Satellite.from_tle(a).get_close_approach(Satellite.from_tle(b), EPOCH, end,
                                                        distance + 50)
    assert approach is not None
    assert approach.distance == pytest.approx(distance, abs=2 * INTERPOLATION_KM)
    assert abs(approach.epoch.days_since_1950 - when) * 86400 < 2.0


def test_a_pair_that_never_comes_within_the_threshold_reports_nothing(crossing_pair):
    a, b, (_, distance) = crossing_pair
    end = EPOCH + TimeSpan.from_days(1)
    far = distance - 2 * INTERPOLATION_KM - 1
    assert Satellite.from_tle(a).get_close_approach(Satellite.from_tle(b), EPOCH, end, far) is None


def test_ephemerides_on_other_grids_still_find_the_approach(crossing_pair):
    a, b, (when, distance) = crossing_pair
    end = EPOCH + TimeSpan.from_days(1)
    other = Satellite.from_tle(b)
    # A finer table on an offset grid, wider than the span: the search uses it as cached.
    other.get_ephemeris(EPOCH - TimeSpan.from_minutes(3), end + TimeSpan.from_minutes(3),
                        TimeSpan.from_minutes(7))
    approach = Satellite.from_tle(a).get_close_approach(other, EPOCH, end, distance + 50)
    assert approach.distance == pytest.approx(distance, abs=2 * INTERPOLATION_KM)
    assert abs(approach.epoch.days_since_1950 - when) * 86400 < 2.0


def test_an_approach_in_the_last_ten_minutes_of_a_day_is_found(crossing_pair):
    a, b, (when, distance) = crossing_pair
    end = Epoch.from_days_since_1950(when + 4 / 1440, TimeSystem.UTC)
    start = end - TimeSpan.from_days(1)
    approach = Satellite.from_tle(a).get_close_approach(Satellite.from_tle(b), start, end,
                                                        distance + 50)
    assert approach is not None
    assert abs(approach.epoch.days_since_1950 - when) * 86400 < 2.0


def test_a_search_reports_only_the_span_asked_for_on_a_wider_cache(crossing_pair):
    a, b, (when, distance) = crossing_pair
    first, second = Satellite.from_tle(a), Satellite.from_tle(b)
    week = EPOCH + TimeSpan.from_days(7)
    first.get_ephemeris(EPOCH, week, TimeSpan.from_minutes(10))
    second.get_ephemeris(EPOCH, week, TimeSpan.from_minutes(10))
    # A window that ends before the day's closest approach.
    end = Epoch.from_days_since_1950(when - 30 / 1440, TimeSystem.UTC)
    approach = first.get_close_approach(second, EPOCH, end, 1e6)
    assert approach is not None
    assert approach.epoch.days_since_1950 <= end.days_since_1950 + 1e-10


def test_shell_screening_skips_orbits_far_apart():
    low, high = tle_of(6900.0, 0.0, 51.6, 0, 0, 0, 1), tle_of(7000.0, 0.0, 51.6, 0, 0, 0, 2)
    end = EPOCH + TimeSpan.from_days(1)
    a, b = Satellite.from_tle(low), Satellite.from_tle(high)
    assert a.get_close_approach(b, EPOCH, end, 50.0) is None
    assert a.get_close_approach(b, EPOCH, end, 150.0) is not None


def test_proximity_of_co_orbiting_and_of_distant_pairs():
    leader = Satellite.from_tle(tle_of(6928.0, 0.0005, 51.6, 40.0, 0.0, 0.5, 1))
    follower = Satellite.from_tle(tle_of(6928.0, 0.0005, 51.6, 40.0, 0.0, 0.0, 2))
    end = EPOCH + TimeSpan.from_days(1)
    report = leader.get_proximity_report(follower, EPOCH, end, 80.0)
    assert (report.start, report.end, report.distance_threshold) == (EPOCH, end, 80.0)
    assert len(report.events) == 1
    event = report.events[0]
    assert 50 < event.minimum_distance <= event.maximum_distance < 80
    apart = Satellite.from_tle(tle_of(6928.0, 0.0005, 51.6, 40.0, 0.0, 90.0, 3))
    assert leader.get_proximity_report(apart, EPOCH, end, 80.0).events == []


def test_reports_of_a_satellite_with_itself_or_without_propagator():
    sat = Satellite.from_tle(tle_of(6928.0, 0.001, 51.6, 40.0, 0.0, 0.0, 1))
    end = EPOCH + TimeSpan.from_days(1)
    with pytest.raises(RuntimeError, match="Already borrowed"):
        sat.get_close_approach(sat, EPOCH, end, 10.0)
    with pytest.raises(RuntimeError, match="Already borrowed"):
        sat.get_proximity_report(sat, EPOCH, end, 10.0)
    angles = sat.get_body_angles_at_epoch(sat, EPOCH)
    assert (angles.earth_angle, angles.sun_angle, angles.moon_angle) == (0.0, 0.0, 0.0)
    relative = sat.get_relative_state_at_epoch(sat, EPOCH)
    assert relative.position.magnitude == 0.0 and relative.velocity.magnitude == 0.0
    assert Satellite().get_body_angles_at_epoch(sat, EPOCH) is None
    assert sat.get_relative_state_at_epoch(Satellite(), EPOCH) is None
    assert Satellite().get_plot_data(EPOCH, end, TimeSpan.from_minutes(10)) is None


def test_body_angles_toward_the_earth():
    sat = Satellite.from_tle(tle_of(6928.0, 0.001, 51.6, 40.0, 0.0, 0.0, 1))
    above = Satellite.from_tle(tle_of(8928.0, 0.001, 51.6, 40.0, 0.0, 0.0, 2))
    # Looking from the higher satellite down at the lower one along (nearly) the same radius.
    angles = above.get_body_angles_at_epoch(sat, EPOCH)
    assert angles.earth_angle < 1.0
    assert 0 <= angles.sun_angle <= 180 and 0 <= angles.moon_angle <= 180


def test_relative_state_names_the_origin_first():
    a = Satellite.from_tle(tle_of(6928.0, 0.001, 51.6, 40.0, 0.0, 0.0, 1))
    b = Satellite.from_tle(tle_of(6938.0, 0.001, 51.6, 40.0, 0.0, 0.0, 2))
    relative = b.get_relative_state_at_epoch(a, EPOCH)
    assert (relative.origin_satellite_id, relative.secondary_satellite_id) == (a.id, b.id)
    assert relative.position.x == pytest.approx(10.0, abs=1.0)  # radial


def test_plot_data_samples_the_grid():
    sat = Satellite.from_tle(tle_of(6928.0, 0.001, 51.6, 40.0, 0.0, 0.0, 1))
    plot = sat.get_plot_data(EPOCH, EPOCH + TimeSpan.from_hours(1), TimeSpan.from_minutes(10))
    assert plot.satellite_id == sat.id
    assert len(plot.epochs) == 7 == len(plot.latitudes) == len(plot.perigee_radii)
    assert plot.epochs[0] == "2024-06-01T00:00:00.000" and plot.epochs[-1] == "2024-06-01T01:00:00.000"
    assert all(abs(r - 40.0) < 1.0 for r in plot.raans)
    assert all(p <= r <= q for p, r, q in zip(plot.perigee_radii, plot.radii, plot.apogee_radii))
    one = sat.get_plot_data(EPOCH, EPOCH, TimeSpan.from_minutes(1))
    assert len(one.epochs) == 1
    with pytest.raises(ValueError):
        sat.get_plot_data(EPOCH, EPOCH + TimeSpan.from_hours(1), TimeSpan.from_minutes(0))


# ---- recall in a crowd ---------------------------------------------------------------------------

def shell_members(count, seed=550):
    """Seeded members of a 530-560 km shell in four inclination families, e < 0.003."""
    rng = np.random.default_rng(seed)
    families = (43.0, 53.0, 70.0, 97.6)
    return [tle_of(6378.135 + rng.uniform(530, 560), rng.uniform(0, 0.003),
                   families[k % 4] + rng.normal(0, 0.05), rng.uniform(0, 360),
                   rng.uniform(0, 360), rng.uniform(0, 360), k + 1)
            for k in range(count)]


def mixed_members(count, first_number, seed=10):
    """Seeded low orbits from 400 to 1,400 km, eccentric, medium and geosynchronous orbits."""
    rng = np.random.default_rng(seed)
    out = []
    for k in range(count):
        kind = k % 4
        if kind == 0:
            a, e, i = 6378.135 + rng.uniform(400, 1400), rng.uniform(0, 0.01), rng.uniform(0, 180)
        elif kind == 1:
            e = rng.uniform(0.05, 0.7)
            a, i = (6378.135 + rng.uniform(300, 900)) / (1 - e), rng.uniform(0, 90)
        elif kind == 2:
            a, e, i = rng.uniform(20000, 30000), rng.uniform(0, 0.02), rng.uniform(50, 65)
        else:
            a, e, i = 42164.0 + rng.uniform(-30, 30), rng.uniform(0, 0.001), rng.uniform(0, 5)
        out.append(tle_of(a, e, i, rng.uniform(0, 360), rng.uniform(0, 360),
                          rng.uniform(0, 360), first_number + k))
    return out


def test_every_close_pair_of_a_mixed_population_is_reported():
    # The dense shell gives the close pairs; the mixed orbits cross it and each other. Every
    # pair within the threshold less the two interpolation errors is reported, and the radial
    # shell test drops no pair that the search itself would report (issue 10: the mean-element
    # radii dropped 3 of 186 true approaches under 6.1 km at 10 km).
    tles = shell_members(110) + mixed_members(40, 111)
    start, end = EPOCH, EPOCH + TimeSpan.from_days(1)
    threshold = 25.0
    sats = [Satellite.from_tle(t) for t in tles]

    # Each member's interpolation error against direct SGP4, measured every minute.
    errors = []
    for sat, tle in zip(sats, tles):
        ephemeris = sat.get_ephemeris(start, end, TimeSpan.from_minutes(10))
        worst = 0.0
        for k in range(1440):
            epoch = start + TimeSpan.from_seconds(60 * k + 17)
            worst = max(worst, (ephemeris.get_state_at_epoch(epoch).position
                                - tle.get_state_at_epoch(epoch).position).magnitude)
        errors.append(1.2 * worst)

    # True minima: the sgp4 package every 5 s; at crossing speeds (up to 15 km/s) a 5 s sample
    # may lie 40 km off the minimum between samples, so every local minimum below the
    # threshold plus that is refined every 0.01 s over its two neighbouring steps.
    array = SatrecArray([Satrec.twoline2rv(*t.lines) for t in tles])
    days = start.days_since_1950 + np.arange(0, 86400, 5) / 86400
    jd = days + JD_OF_DS50_ORIGIN
    _, r, _ = array.sgp4(np.floor(jd), jd - np.floor(jd))
    truth = {}
    for i in range(len(tles)):
        separation = np.linalg.norm(r[i + 1:] - r[i], axis=2)
        for offset in np.nonzero(separation.min(axis=1) < threshold + 60)[0]:
            j = i + 1 + offset
            d = separation[offset]
            local = np.nonzero((d[1:-1] <= d[:-2]) & (d[1:-1] <= d[2:]) &
                               (d[1:-1] < threshold + 60))[0] + 1
            pair = SatrecArray([Satrec.twoline2rv(*tles[i].lines),
                                Satrec.twoline2rv(*tles[j].lines)])
            best = math.inf
            for k in local:
                fine = days[k - 1] + np.arange(0, 10.0, 0.01) / 86400
                fjd = fine + JD_OF_DS50_ORIGIN
                _, rr, _ = pair.sgp4(np.floor(fjd), fjd - np.floor(fjd))
                best = min(best, float(np.linalg.norm(rr[0] - rr[1], axis=1).min()))
            truth[(i, j)] = best

    must, checked = 0, 0
    for i in range(len(sats)):
        for j in range(i + 1, len(sats)):
            true = truth.get((i, j), math.inf)
            margin = errors[i] + errors[j]
            approach = sats[i].get_close_approach(sats[j], start, end, threshold)
            unscreened = sats[i].get_ephemeris(start, end, TimeSpan.from_minutes(10)) \
                .get_close_approach(sats[j].get_ephemeris(start, end, TimeSpan.from_minutes(10)),
                                    threshold)
            assert (approach is None) == (unscreened is None), (i, j, true)
            must += check_approach_against_truth(approach, true, threshold, margin, (i, j))
            checked += approach is not None
    assert must >= 10, must  # the shell is dense enough to test recall


# ---- maneuver detection -------------------------------------------------------------------------

def test_a_known_in_track_burn_is_detected_with_its_delta_v():
    from selvarin._selvarin.elements import CartesianState, CartesianVector

    before = tle_of(6778.0, 0.0006, 51.6, 40.0, 30.0, 0.0, 25544)
    burn_epoch = EPOCH + TimeSpan.from_hours(7)
    state = before.get_state_at_epoch(burn_epoch)
    v = state.velocity
    scale = 1 + 0.005 / v.magnitude  # 5 m/s along the velocity
    burned = CartesianState(burn_epoch, state.position,
                            CartesianVector(v.x * scale, v.y * scale, v.z * scale),
                            ReferenceFrame.TEME).to_keplerian()
    mean = KeplerianElements(burned.semi_major_axis, burned.eccentricity, burned.inclination,
                             burned.raan, burned.argument_of_perigee, burned.mean_anomaly).to_mean()
    after = TLE.from_elements(KeplerianState(burn_epoch, mean, ReferenceFrame.TEME,
                                             KeplerianType.MeanBrouwerGP), norad_id=25544)
    end = EPOCH + TimeSpan.from_days(1)
    first, second = Satellite.from_tle(before), Satellite.from_tle(after)
    event = first.get_maneuver_event(second, EPOCH, end, 10.0, 1.0)
    assert event is not None
    assert abs(event.epoch.days_since_1950 - burn_epoch.days_since_1950) * 86400 < 1.0
    assert event.delta_v.y == pytest.approx(5.0, abs=0.01)  # in-track, m/s
    assert abs(event.delta_v.x) < 0.01 and abs(event.delta_v.z) < 0.01
    assert first.get_maneuver_event(second, EPOCH, end, 10.0, 10.0) is None


# ---- refused and degenerate input (issue 10) ----------------------------------------------------

def _pair(crossing_pair):
    a, b, _ = crossing_pair
    return Satellite.from_tle(a), Satellite.from_tle(b)


NAN = math.nan
NAN_SEARCHES = [
    ("close approach", lambda s, o, end: s.get_close_approach(o, EPOCH, end, NAN),
     "Distance threshold must be a number, got NaN"),
    ("proximity", lambda s, o, end: s.get_proximity_report(o, EPOCH, end, NAN),
     "Distance threshold must be a number, got NaN"),
    ("maneuver distance", lambda s, o, end: s.get_maneuver_event(o, EPOCH, end, NAN, 1.0),
     "Distance threshold must be a number, got NaN"),
    ("maneuver velocity", lambda s, o, end: s.get_maneuver_event(o, EPOCH, end, 10.0, NAN),
     "Velocity threshold must be a number, got NaN"),
    ("access elevation", lambda s, o, end: s.get_observatory_access_report(
        [Observatory(10.0, 20.0, 0.1)], EPOCH, end, NAN, TimeSpan.from_minutes(1)),
     "Minimum elevation must be a number, got NaN"),
    ("ephemeris close approach", lambda s, o, end: s.get_ephemeris(
        EPOCH, end, TimeSpan.from_minutes(10)).get_close_approach(
        o.get_ephemeris(EPOCH, end, TimeSpan.from_minutes(10)), NAN),
     "Distance threshold must be a number, got NaN"),
    ("ephemeris access elevation", lambda s, o, end: s.get_ephemeris(
        EPOCH, end, TimeSpan.from_minutes(10)).get_horizon_accesses(
        o.get_ephemeris(EPOCH, end, TimeSpan.from_minutes(10)), NAN, TimeSpan.from_minutes(1)),
     "Minimum elevation must be a number, got NaN"),
]


@pytest.mark.parametrize("what, call, message", NAN_SEARCHES, ids=[c[0] for c in NAN_SEARCHES])
def test_a_nan_threshold_is_refused_by_every_search(crossing_pair, what, call, message):
    # Before: NaN thresholds gave None in one search and a report in another, and a NaN
    # velocity threshold reported a maneuver between identical satellites.
    sat, other = _pair(crossing_pair)
    with pytest.raises(ValueError) as raised:
        call(sat, other, EPOCH + TimeSpan.from_days(1))
    assert str(raised.value) == message


@pytest.mark.parametrize("offset_days", [-0.25, -1e-9, 0.0])
def test_an_end_at_or_before_the_start_searches_the_start_sample(crossing_pair, offset_days):
    # Before: "Step must be a positive number of days, got -0.25", a step never given.
    sat, other = _pair(crossing_pair)
    end = EPOCH + TimeSpan.from_days(offset_days)
    table = sat.get_ephemeris(EPOCH, end, TimeSpan.from_minutes(10))
    assert table.number_of_states == 1
    assert table.get_state_at_epoch(EPOCH).epoch.days_since_1950 == EPOCH.days_since_1950
    assert sat.get_close_approach(other, EPOCH, end, 1e5) is None
    separation = (sat.get_state_at_epoch(EPOCH).position
                  - other.get_state_at_epoch(EPOCH).position).magnitude
    within = sat.get_proximity_report(other, EPOCH, end, separation + 1.0)
    assert [(e.minimum_distance, e.maximum_distance) for e in within.events] == \
        [(pytest.approx(separation), pytest.approx(separation))]
    assert sat.get_proximity_report(other, EPOCH, end, separation - 1.0).events == []
    report = sat.get_observatory_access_report([Observatory(10.0, 20.0, 0.1)], EPOCH, end, 10.0,
                                               TimeSpan.from_minutes(1))
    assert report is not None
    plot = sat.get_plot_data(EPOCH, end, TimeSpan.from_minutes(10))
    assert plot is not None


def test_a_refused_step_names_the_step_given(crossing_pair):
    sat, _ = _pair(crossing_pair)
    with pytest.raises(ValueError, match=r"^Step must be a positive number of days, got 0\.0$"):
        sat.get_ephemeris(EPOCH, EPOCH + TimeSpan.from_days(1), TimeSpan.from_days(0.0))


@pytest.mark.parametrize("span_days,seconds", [(36525.0, 1.0), (1e5, 1e-3)])
def test_an_ephemeris_too_large_to_hold_is_refused_before_any_work(crossing_pair, span_days,
                                                                    seconds):
    # Before: a century at 1 s headed for tens of GB, propagating with the lock held.
    sat, _ = _pair(crossing_pair)
    began = time.perf_counter()
    with pytest.raises(MemoryError, match=r"^Ephemeris of \d+ samples needs .* bytes, more than "
                                          r"the \d+ bytes a result may take$"):
        sat.get_ephemeris(EPOCH, EPOCH + TimeSpan.from_days(span_days),
                          TimeSpan.from_seconds(seconds))
    assert time.perf_counter() - began < 1.0
