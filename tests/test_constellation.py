import math
import threading
from pathlib import Path

import numpy as np
import pytest
from sgp4.api import Satrec, SatrecArray

from selvarin._selvarin.bodies import Constellation, Observatory, Satellite
from selvarin._selvarin.catalogs import TLECatalog
from selvarin._selvarin.elements import (KeplerianElements, KeplerianState, TLE,
                                         TopocentricElements)
from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.propagation import ForceProperties, PropagationBackend
from selvarin._selvarin.time import Epoch, TimeSpan

from conftest import check_approach_against_truth, run_python
from test_access import site_up_and_position

JD_OF_DS50_ORIGIN = 2433281.5
EPOCH = Epoch.from_iso("2024-06-01T00:00:00", TimeSystem.UTC)
DAY = EPOCH + TimeSpan.from_days(1)
TEN_MINUTES = TimeSpan.from_minutes(10)
HERE = Path(__file__).parent


def tle_of(a, e, i, raan, argp, m, number, force_properties=None):
    """An element set read back from its lines, so that the sgp4 package sees the same one."""
    state = KeplerianState(EPOCH, KeplerianElements(a, e, i, raan, argp, m), ReferenceFrame.TEME,
                           KeplerianType.MeanKozaiGP)
    tle = TLE.from_elements(state, norad_id=number, force_properties=force_properties)
    return TLE.from_lines(*tle.lines)


def population(seed=110):
    """100 seeded element sets: 60 in a 530-560 km shell (four inclination families, five of
    them trailed 0.15 degrees behind by a twin), 20 eccentric orbits crossing the shell and
    20 geostationary ones within half a degree of longitude of each other."""
    rng = np.random.default_rng(seed)
    families = (43.0, 53.0, 70.0, 97.6)
    shell = [(6378.135 + rng.uniform(530, 560), rng.uniform(0, 0.003),
              families[k % 4] + rng.normal(0, 0.05), rng.uniform(0, 360), rng.uniform(0, 360),
              rng.uniform(0, 360)) for k in range(55)]
    # Formation twins: 0.15 degrees (18 km) behind the first five.
    shell += [(*lead[:5], lead[5] - 0.15) for lead in shell[:5]]
    tles = [tle_of(*elements, k + 1) for k, elements in enumerate(shell)]
    for k in range(20):
        perigee = 6378.135 + rng.uniform(450, 540)
        apogee = 6378.135 + rng.uniform(1500, 8000)
        tles.append(tle_of((perigee + apogee) / 2, (apogee - perigee) / (apogee + perigee),
                           rng.uniform(20, 100), rng.uniform(0, 360), rng.uniform(0, 360),
                           rng.uniform(0, 360), len(tles) + 1))
    for k in range(20):
        tles.append(tle_of(42164.0 + rng.normal(0, 2), rng.uniform(0, 0.0004),
                           rng.uniform(0, 0.05), 0.0, 0.0, 100.0 + rng.uniform(0, 0.5),
                           len(tles) + 1))
    return tles


def constellation_of(tles):
    """The element sets as satellites under keys that differ from their ids."""
    constellation = Constellation()
    for tle in tles:
        constellation[f"key-{tle.norad_id}"] = Satellite.from_tle(tle)
    return constellation


def sgp4_positions(tles, days):
    """TEME positions (km) of the element sets at UTC day counts, with the sgp4 package."""
    days = np.asarray(days, dtype=float)
    whole = np.floor(days)  # the day fraction kept apart, at full precision
    error, r, _ = SatrecArray([satrec(t) for t in tles]).sgp4(whole + JD_OF_DS50_ORIGIN,
                                                               days - whole)
    assert not error.any()
    return r


_SATRECS = {}


def satrec(tle):
    """The sgp4 package's satellite of a TLE's lines, made once."""
    lines = tuple(tle.lines)
    if lines not in _SATRECS:
        _SATRECS[lines] = Satrec.twoline2rv(*lines)
    return _SATRECS[lines]


def refine_extremum(pair, day, sign):
    """(km, day count) of the extremum (sign 1: minimum, -1: maximum) of a pair's separation
    near a day count: at 0.1 s over the two 5 s steps around it, then at 1 ms, within the
    span."""
    best = day
    for width, step in ((5.0, 0.1), (0.1, 0.001)):
        days = best + np.arange(-width, width + step / 2, step) / 86400
        days = days[(days >= EPOCH.days_since_1950) & (days <= DAY.days_since_1950)]
        d = np.linalg.norm(np.subtract(*sgp4_positions(pair, days)), axis=1)
        k = int(np.argmin(sign * d))
        best, value = days[k], d[k]
    return value, best


@pytest.fixture(scope="module")
def crowd():
    """The population screened over one day: the constellation, its element sets, each
    member's measured interpolation error (km) and the sgp4 positions every 5 s."""
    tles = population()
    constellation = constellation_of(tles)
    ephemerides = constellation.get_ephemeris(EPOCH, DAY, TEN_MINUTES)
    # Each member's worst Hermite error against sgp4 at the middle of every 2.5-minute
    # quarter of the 10-minute steps, enlarged by a fifth for the points between.
    offsets = (np.arange(576) + 0.5) * 150.0
    probes = [EPOCH + TimeSpan.from_seconds(s) for s in offsets]
    truth = sgp4_positions(tles, EPOCH.days_since_1950 + offsets / 86400)
    errors = []
    for i, tle in enumerate(tles):
        ephemeris = ephemerides[f"key-{tle.norad_id}"]
        mine = np.array([[p.x, p.y, p.z] for p in
                         (ephemeris.get_state_at_epoch(e).position for e in probes)])
        errors.append(1.2 * float(np.linalg.norm(mine - truth[i], axis=1).max()))
    days = EPOCH.days_since_1950 + np.arange(0, 86400 + 1, 5) / 86400
    return constellation, tles, np.array(errors), days, sgp4_positions(tles, days)


def true_minimum(tles, days, r, i, j, below=math.inf):
    """The smallest of the separation's local minima (a time of closest approach) between
    members i and j over the span, with its day count; a separation still shrinking at an end
    of the span has no minimum there. A 5 s sample lies within 2.5 s, so at most 40 km, of a
    minimum: only minima whose samples come within 40 km of the smallest one, and below
    `below`, are refined."""
    d = np.linalg.norm(r[i] - r[j], axis=1)
    local = (d[1:-1] <= d[:-2]) & (d[1:-1] <= d[2:])
    if not local.any():
        return math.inf, None
    lowest = d[1:-1][local].min()
    interior = np.nonzero(local & (d[1:-1] < min(below, lowest + 40)))[0] + 1
    best = (math.inf, None)
    for k in interior:
        best = min(best, refine_extremum([tles[i], tles[j]], days[k], 1))
    return best


def true_maximum(tles, days, r, i, j):
    """The largest separation of members i and j over the span, its ends included; only the
    local maxima whose samples come within 40 km of the largest are refined."""
    d = np.linalg.norm(r[i] - r[j], axis=1)
    interior = np.nonzero((d[1:-1] >= d[:-2]) & (d[1:-1] >= d[2:]) &
                          (d[1:-1] > d.max() - 40))[0] + 1
    return max([d[0], d[-1]] + [refine_extremum([tles[i], tles[j]], days[k], -1)[0]
                                for k in interior])


def by_pair(records, ids):
    """Records keyed by the unordered pair of member indexes they name."""
    index = {tle_id: k for k, tle_id in enumerate(ids)}
    out = {}
    for record in records:
        pair = tuple(sorted((index[record.primary_id], index[record.secondary_id])))
        assert pair not in out, pair
        out[pair] = record
    return out


# ---- the map ---------------------------------------------------------------------------------

def test_a_new_constellation_is_empty_and_named_by_its_caller():
    c = Constellation()
    assert (c.count, c.name, c.keys(), len(c), list(c)) == (0, None, [], 0, [])
    c.name = "fleet"
    assert c.name == "fleet"
    c.name = None
    assert c.name is None
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del c.name
    with pytest.raises(TypeError, match="'name'"):
        c.name = 3
    assert Constellation.is_gpu_available() is False


def test_keyed_access_stores_copies_under_the_callers_keys():
    c = Constellation()
    sat = Satellite.from_tle(tle_of(6928.0, 0.001, 51.6, 40.0, 0.0, 0.0, 1))
    c["alpha"] = sat
    c.add("beta", sat)
    c.add("beta", Satellite())  # replaces
    assert sorted(c) == sorted(c.keys()) == ["alpha", "beta"] and c.count == 2
    assert c["alpha"].id == sat.id and c.get("beta").id != sat.id
    assert "alpha" in c and "gamma" not in c
    assert c.get("gamma") is None
    with pytest.raises(KeyError, match="Invalid key: gamma"):
        c["gamma"]
    with pytest.raises(NotImplementedError, match="can't delete item"):
        del c["alpha"]
    with pytest.raises(TypeError, match="'state'"):
        c["alpha"] = "not a satellite"
    with pytest.raises(TypeError, match="'satellite_id'"):
        c[3]
    copy = c["alpha"]
    copy.name = "changed"
    assert c["alpha"].name != "changed"
    keys = iter(c)
    c.remove("alpha")
    c.remove("alpha")  # a missing key is not an error
    assert sorted(keys) == ["alpha", "beta"] and list(c) == ["beta"]
    c.clear()
    assert len(c) == 0


def test_a_constellation_from_a_catalogue_takes_its_name_and_keys():
    catalog = TLECatalog()
    catalog.name = "three"
    tles = population()[:3]
    for tle in tles:
        catalog.add(tle)
    c = Constellation.from_tle_catalog(catalog)
    assert c.name == "three" and sorted(c) == sorted(catalog.keys()) == sorted(t.id for t in tles)
    for tle in tles:
        sat = c[tle.id]
        assert (sat.id, sat.norad_id) == (tle.id, tle.norad_id)
        assert sat.get_state_at_epoch(DAY).position.x == tle.get_state_at_epoch(DAY).position.x
    assert catalog.count == 3  # the conversion took a copy


# ---- states, grid, plot data and stepping ----------------------------------------------------------

def test_states_at_epochs_agree_with_sgp4_under_every_key():
    tles = population()[:3]
    c = constellation_of(tles)
    c["no propagator"] = Satellite()
    epochs = [EPOCH + TimeSpan.from_minutes(m) for m in (0, 37, 1000)]
    want = sgp4_positions(tles, [e.days_since_1950 for e in epochs])
    single = {key: [state] for key, state in c.get_states_at_epoch(epochs[1]).items()}
    for states, columns in ((c.get_states_at_epochs(epochs), [0, 1, 2]),
                            (c.get_states_at_epochs(epochs, PropagationBackend.Cpu), [0, 1, 2]),
                            (single, [1])):
        assert set(states) == set(c.keys())
        assert all(s is None for s in states["no propagator"])
        for i, tle in enumerate(tles):
            got = np.array([[s.position.x, s.position.y, s.position.z]
                            for s in states[f"key-{tle.norad_id}"]])
            assert np.abs(got - want[i][columns]).max() < 1e-5
    assert c.get_states_at_epochs([]) == {key: [] for key in c.keys()}
    with pytest.raises(TypeError, match="'backend'"):
        c.get_states_at_epochs(epochs, backend=1)


@pytest.mark.parametrize("start, end, step, count", [
    (27000.0, 27001.0, TEN_MINUTES.in_days(), 145),  # the sums reach the end within their rounding
    (27000.0, 27000.0, TEN_MINUTES.in_days(), 1),
    (27001.0, 27000.0, TEN_MINUTES.in_days(), 1),
    (27000.0, 27000.25, 0.1, 3),
])
def test_batch_ephemeris_grid(start, end, step, count):
    c = constellation_of(population()[:2])
    states = c.get_batch_ephemeris(Epoch.from_days_since_1950(start, TimeSystem.UTC),
                                   Epoch.from_days_since_1950(end, TimeSystem.UTC),
                                   TimeSpan.from_days(step))
    for series in states.values():
        assert len(series) == count
        assert series[0].epoch.days_since_1950 == start
        if count > 1 and end > start:
            assert abs(series[-1].epoch.days_since_1950 - min(end, start + (count - 1) * step)) < 1e-9


def test_plot_data_leaves_out_members_that_cannot_be_propagated():
    tles = population()[:2]
    c = constellation_of(tles)
    c["empty"] = Satellite()
    plots = c.get_plot_data(EPOCH, EPOCH + TimeSpan.from_hours(1), TEN_MINUTES)
    assert set(plots) == set(c.keys()) - {"empty"}
    assert all(len(p.epochs) == 7 for p in plots.values())
    assert [plots[f"key-{t.norad_id}"].satellite_id for t in tles] == [t.id for t in tles]


def test_step_to_epoch_steps_in_place_and_returns_copies_of_the_stepped():
    c = constellation_of(population()[:2])
    c.name = "fleet"
    c["empty"] = Satellite()
    later = EPOCH + TimeSpan.from_days(2)
    stepped = c.step_to_epoch(later)
    assert stepped.name == "fleet" and sorted(stepped) == sorted(set(c) - {"empty"})
    for key in stepped:
        assert stepped[key].keplerian_state.epoch.days_since_1950 == later.days_since_1950
        assert c[key].keplerian_state.epoch.days_since_1950 == later.days_since_1950
    assert c["empty"].keplerian_state is None
    assert Constellation().step_to_epoch(later).count == 0


# ---- ephemerides ----------------------------------------------------------------------------------

def test_one_satellite_under_64_keys_gives_64_full_ephemerides_every_time():
    # The copies share one engine key and build on several workers at once.
    sat = Satellite.from_tle(population()[0])
    c = Constellation()
    for k in range(64):
        c[f"copy-{k}"] = sat
    for attempt in range(100):
        start = EPOCH + TimeSpan.from_minutes(attempt)  # a new span every time: no cache hit
        ephemerides = c.get_ephemeris(start, start + TimeSpan.from_hours(6), TEN_MINUTES)
        assert len(ephemerides) == 64
        assert all(e is not None and e.number_of_states == 37 for e in ephemerides.values())


def test_get_ephemeris_keys_every_member_and_fills_the_caches():
    c = constellation_of(population()[:3])
    c["empty"] = Satellite()
    ephemerides = c.get_ephemeris(EPOCH, DAY, TEN_MINUTES)
    assert set(ephemerides) == set(c.keys()) and ephemerides["empty"] is None
    assert all(e.number_of_states == 145 for k, e in ephemerides.items() if k != "empty")
    assert c.cache_ephemeris(EPOCH, DAY, TimeSpan.from_minutes(1)) is None
    # The members' caches now hold the 1-minute tables, which every screening reuses.
    assert c["key-1"].get_ephemeris(EPOCH, DAY, TEN_MINUTES).number_of_states == 1441
    site = Observatory(30.0, -100.0, 0.5)
    c.get_ca_report_vs_many(EPOCH, DAY, 10.0)
    c.get_proximity_report_vs_many(EPOCH, DAY, 10.0)
    c.get_proximity_report_vs_one(Satellite.from_tle(population()[5]), EPOCH, DAY, 10.0)
    c.get_horizon_access_report(site, EPOCH, DAY, 10.0, TimeSpan.from_minutes(2))
    c.get_maneuver_events(constellation_of(population()[:3]), EPOCH, DAY, 10.0, 1.0)
    for key in ("key-1", "key-2", "key-3"):
        assert c[key].get_ephemeris(EPOCH, DAY, TEN_MINUTES).number_of_states == 1441


# ---- screening against brute force -------------------------------------------------------------------

CA_THRESHOLD = 40.0


def test_every_close_pair_is_reported_within_the_interpolation_errors(crowd):
    constellation, tles, errors, days, r = crowd
    report = constellation.get_ca_report_vs_many(EPOCH, DAY, CA_THRESHOLD)
    assert (report.start, report.end, report.distance_threshold) == (EPOCH, DAY, CA_THRESHOLD)
    found = by_pair(report.close_approaches, [t.id for t in tles])
    must = 0
    for i in range(len(tles)):
        near = np.nonzero(np.linalg.norm(r[i + 1:] - r[i], axis=2).min(axis=1)
                          < CA_THRESHOLD + 60)[0] + i + 1
        for j in range(i + 1, len(tles)):
            margin = errors[i] + errors[j]
            # A 5 s sample lies within 2.5 s, so at most 40 km, of the minimum.
            true, when = (true_minimum(tles, days, r, i, j, CA_THRESHOLD + 40) if j in near
                          else (math.inf, None))
            got = found.get((i, j))
            if when is not None and min(when - EPOCH.days_since_1950,
                                        DAY.days_since_1950 - when) * 86400 < 10:
                continue  # a minimum at an end of the span: whether it counts is not clear-cut
            must += check_approach_against_truth(got, true, CA_THRESHOLD, margin, (i, j))
            if got is not None:
                assert EPOCH.days_since_1950 <= got.epoch.days_since_1950 <= DAY.days_since_1950
    print(f"{must} pairs under the threshold less their errors, {len(found)} reported")
    assert must >= 10


PROXIMITY_THRESHOLD = 40.0


def test_proximity_pairs_agree_with_brute_force(crowd):
    constellation, tles, errors, days, r = crowd
    report = constellation.get_proximity_report_vs_many(EPOCH, DAY, PROXIMITY_THRESHOLD)
    found = by_pair(report.events, [t.id for t in tles])
    must = 0
    for i in range(len(tles)):
        for j in range(i + 1, len(tles)):
            margin = errors[i] + errors[j]
            d = np.linalg.norm(r[i] - r[j], axis=1)
            got = found.get((i, j))
            if d.max() > PROXIMITY_THRESHOLD + margin + 40:
                assert got is None, (i, j, d.max())
                continue
            largest = true_maximum(tles, days, r, i, j)
            smallest = min(d[0], d[-1], true_minimum(tles, days, r, i, j)[0])
            if largest < PROXIMITY_THRESHOLD - margin:
                must += 1
                assert got is not None, (i, j, largest, margin)
            if largest > PROXIMITY_THRESHOLD + margin:
                assert got is None, (i, j, largest, got.maximum_distance)
            if got is not None:
                assert abs(got.maximum_distance - largest) <= margin
                assert abs(got.minimum_distance - smallest) <= margin
                assert (got.start_epoch, got.end_epoch) == (EPOCH, DAY)
    assert must >= 5, must


def test_proximity_of_one_satellite_searches_every_member_even_itself(crowd):
    constellation, tles, errors, days, r = crowd
    target = Satellite.from_tle(tles[0])
    events = constellation.get_proximity_report_vs_one(target, EPOCH, DAY, 30.0).events
    # Its own trajectory and its formation twin's stay within 30 km.
    assert sorted(e.secondary_id for e in events) == sorted([tles[0].id, tles[55].id])
    assert all(e.primary_id == target.id for e in events)


def test_close_approaches_of_one_satellite_leave_out_its_own_id(crowd):
    constellation, tles, errors, days, r = crowd
    target = Satellite.from_tle(tles[0])
    report = constellation.get_ca_report_vs_one(target, EPOCH, DAY, CA_THRESHOLD)
    many = constellation.get_ca_report_vs_many(EPOCH, DAY, CA_THRESHOLD)
    want = {a.secondary_id if a.primary_id == tles[0].id else a.primary_id: a.distance
            for a in many.close_approaches if tles[0].id in (a.primary_id, a.secondary_id)}
    got = {a.secondary_id: a.distance for a in report.close_approaches}
    assert all(a.primary_id == tles[0].id for a in report.close_approaches)
    assert got.keys() == want.keys() and tles[55].id in got
    assert all(got[k] == pytest.approx(want[k], abs=1e-6) for k in got)
    assert constellation.get_ca_report_vs_one(Satellite(), EPOCH, DAY, 10.0).close_approaches == []


def brute_force_access(r, site, days, min_el):
    """From the members' sgp4 positions `r` at `days` (every 5 s) and the pyerfa site, the rise
    and set day counts of each run above min_el, refined linearly."""
    position, up = site_up_and_position(*site, days)
    look = r - position
    elevation = np.degrees(np.arcsin(np.sum(look * up, axis=2) / np.linalg.norm(look, axis=2)))
    windows = []
    for e in elevation:
        mine, above = [], e >= min_el
        edges = np.nonzero(np.diff(above.astype(int)))[0]
        crossings = [days[k] + (min_el - e[k]) / (e[k + 1] - e[k]) * (days[k + 1] - days[k])
                     for k in edges]
        bounds = ([days[0]] if above[0] else []) + crossings + ([days[-1]] if above[-1] else [])
        for rise, fall in zip(bounds[::2], bounds[1::2]):
            mine.append((rise, fall))
        windows.append(mine)
    return windows


def test_horizon_access_agrees_with_brute_force(crowd):
    constellation, tles, errors, days, r = crowd
    site, min_el, minimum = (30.0, -100.0, 0.5), 10.0, TimeSpan.from_minutes(2)
    report = constellation.get_horizon_access_report(Observatory(*site), EPOCH, DAY, min_el,
                                                     minimum)
    assert (report.elevation_threshold, report.duration_threshold.in_minutes()) == (10.0, 2.0)
    want = brute_force_access(r, site, days, min_el)
    index = {tle.id: k for k, tle in enumerate(tles)}
    got = [[] for _ in tles]
    for access in report.accesses:
        got[index[access.satellite_id]].append((access.start.epoch.days_since_1950,
                                                 access.end.epoch.days_since_1950))
    tolerance = 3.0 / 86400
    compared = 0
    for mine, true in zip(got, want):
        # A window still open at the end of the span has no exit, and the search does not
        # report it; one open at the start begins there.
        long_enough = [w for w in true if w[1] - w[0] > minimum.in_days() + tolerance and
                       w[1] < days[-1]]
        for rise, fall in long_enough:
            assert any(abs(a - rise) < tolerance and abs(b - fall) < tolerance for a, b in mine)
            compared += 1
        for a, b in mine:
            assert any(abs(a - rise) < tolerance and abs(b - fall) < tolerance
                       for rise, fall in true)
    assert compared >= 20


@pytest.mark.parametrize("frame", [ReferenceFrame.TEME, ReferenceFrame.J2000])
def test_field_of_view_candidates_agree_with_sgp4_and_a_pyerfa_site(crowd, frame):
    constellation, tles, errors, days, r = crowd
    site, threshold = (30.0, -100.0, 0.5), 25.0
    epoch = EPOCH + TimeSpan.from_hours(3)
    position, _ = site_up_and_position(*site, np.array([epoch.days_since_1950]))
    look = sgp4_positions(tles, [epoch.days_since_1950])[:, 0] - position[0]
    # Pointed at the geostationary group, which lies high over the site's longitude.
    aim = look[80] / np.linalg.norm(look[80])
    direction = TopocentricElements(math.degrees(math.atan2(aim[1], aim[0])),
                                    math.degrees(math.asin(aim[2])))
    angles = np.degrees(np.arccos(np.clip(look @ aim / np.linalg.norm(look, axis=1), -1, 1)))
    assert np.abs(angles - threshold).min() > 1e-3  # no member on the boundary
    report = Observatory(*site).get_field_of_view_report(epoch, direction, threshold,
                                                         constellation, frame)
    assert report.reference_frame == frame
    want = {f"key-{tles[k].norad_id}": k for k in np.nonzero(angles <= threshold)[0]}
    got = {c.satellite_id: c.direction for c in report.candidates}
    assert got.keys() == want.keys() and len(got) >= 20
    for key, seen in got.items():
        v = look[want[key]]
        right_ascension = math.degrees(math.atan2(v[1], v[0])) % 360
        declination = math.degrees(math.asin(v[2] / np.linalg.norm(v)))
        if frame == ReferenceFrame.J2000:
            # Rotated angles; the direction keeps the TEME line of sight.
            assert abs(seen.declination - declination) > 1e-4
            o = seen.observed_direction
            assert np.allclose([o.x, o.y, o.z], v / np.linalg.norm(v), atol=1e-7)
        else:
            assert abs((seen.right_ascension - right_ascension + 180) % 360 - 180) < 1e-5
            assert abs(seen.declination - declination) < 1e-5


@pytest.mark.parametrize("threshold, kept", [(180.0, 100), (-1.0, 0)])
def test_field_of_view_extremes(crowd, threshold, kept):
    constellation = crowd[0]
    report = Observatory(30.0, -100.0, 0.5).get_field_of_view_report(
        EPOCH, TopocentricElements(10.0, 20.0), threshold, constellation, ReferenceFrame.TEME)
    assert len(report.candidates) == kept


# ---- threads ---------------------------------------------------------------------------------------

SCREENING = """
    import sys
    sys.path.insert(0, {here!r})
    from selvarin._selvarin import set_thread_count
    set_thread_count({threads})
    from test_constellation import *
    c = constellation_of(population())
    number = dict((c[key].id, c[key].norad_id) for key in c)  # ids are new in every process
    site = Observatory(30.0, -100.0, 0.5)
    records = []
    # Which member of a pair is the primary follows the map's order, new in every process.
    pair = lambda record: tuple(sorted((number[record.primary_id], number[record.secondary_id])))
    records += [(pair(a), a.epoch.days_since_1950, a.distance)
                for a in c.get_ca_report_vs_many(EPOCH, DAY, 40.0).close_approaches]
    records += [(pair(e), e.minimum_distance, e.maximum_distance)
                for e in c.get_proximity_report_vs_many(EPOCH, DAY, 40.0).events]
    records += [(number[a.satellite_id], a.start.epoch.days_since_1950,
                 a.end.epoch.days_since_1950)
                for a in c.get_horizon_access_report(site, EPOCH, DAY, 10.0,
                                                     TimeSpan.from_minutes(2)).accesses]
    records += [(f.satellite_id, f.direction.right_ascension, f.direction.declination)
                for f in site.get_field_of_view_report(
                    EPOCH, TopocentricElements(250.0, 20.0), 60.0, c,
                    ReferenceFrame.TEME).candidates]
    print(len(records), repr(sorted(map(repr, records))))
"""


def test_sorted_records_do_not_depend_on_the_number_of_threads():
    outputs = []
    for threads in (1, 2, 8):
        done = run_python(SCREENING.format(here=str(HERE), threads=threads))
        assert done.returncode == 0, done.stderr
        outputs.append(done.stdout)
    assert outputs[0] == outputs[1] == outputs[2]
    assert int(outputs[0].split()[0]) > 50


def test_other_threads_run_during_a_screening_and_meet_the_borrow():
    c = constellation_of(population())
    c.cache_ephemeris(EPOCH, DAY, TEN_MINUTES)
    done, refused, spins = threading.Event(), [], [0]

    def screen():
        try:
            c.get_ca_report_vs_many(EPOCH, DAY, 40.0)
        finally:
            done.set()

    worker = threading.Thread(target=screen)
    worker.start()
    while not done.is_set():
        spins[0] += 1
        try:
            c.keys()
        except RuntimeError as error:
            refused.append(str(error))
    worker.join()
    assert refused and set(refused) == {"Already mutably borrowed"}
    assert spins[0] > len(refused) // 2


DECAYING_WITH_DEBUG_LOGGING = """
    import logging, sys
    sys.path.insert(0, {here!r})
    logging.basicConfig(level=logging.DEBUG, stream=sys.stdout)
    from test_constellation import *
    c = constellation_of(population()[:30])
    # 300 km with a large drag term: SGP4 gives up about 14 hours into the day.
    decaying = tle_of(6678.135, 0.0005, 51.6, 0.0, 0.0, 0.0, 999,
                      ForceProperties(0.03, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0))
    c["decaying"] = Satellite.from_tle(decaying)
    later = EPOCH + TimeSpan.from_hours(20)
    site = Observatory(30.0, -100.0, 0.5)
    assert c.get_ephemeris(EPOCH, DAY, TEN_MINUTES)["decaying"] is None
    c.cache_ephemeris(EPOCH, DAY, TEN_MINUTES)
    c.get_ca_report_vs_many(EPOCH, DAY, 40.0)
    c.get_ca_report_vs_one(Satellite.from_tle(decaying), EPOCH, DAY, 40.0)
    c.get_proximity_report_vs_many(EPOCH, DAY, 40.0)
    c.get_proximity_report_vs_one(Satellite.from_tle(decaying), EPOCH, DAY, 40.0)
    c.get_horizon_access_report(site, EPOCH, DAY, 10.0, TimeSpan.from_minutes(2))
    c.get_maneuver_events(constellation_of(population()[:30]), EPOCH, DAY, 10.0, 1.0)
    fov = site.get_field_of_view_report(later, TopocentricElements(0.0, 0.0), 180.0, c,
                                        ReferenceFrame.TEME)
    assert "decaying" not in [f.satellite_id for f in fov.candidates]
    print("ended")
"""


def test_every_pool_operation_ends_with_debug_logging_and_a_decaying_member():
    done = run_python(DECAYING_WITH_DEBUG_LOGGING.format(here=str(HERE)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.rstrip().endswith("ended")
    assert "propagating" in done.stdout  # the workers' records reached Python


# ---- bad input ---------------------------------------------------------------------------------------

BAD_STEPS = [TimeSpan.from_days(0.0), TimeSpan.from_days(-1.0), TimeSpan.from_days(np.nan),
             TimeSpan.from_days(1e-20)]


def step_calls(c, step):
    return [lambda: c.get_batch_ephemeris(EPOCH, DAY, step),
            lambda: c.get_plot_data(EPOCH, DAY, step),
            lambda: c.get_ephemeris(EPOCH, DAY, step),
            lambda: c.cache_ephemeris(EPOCH, DAY, step),
            lambda: c.get_horizon_access_report(Observatory(0, 0, 0), EPOCH, DAY, 10.0, step)]


@pytest.mark.parametrize("members", [0, 2])
@pytest.mark.parametrize("step", BAD_STEPS, ids=["zero", "negative", "nan", "tiny"])
def test_bad_steps_are_refused(members, step):
    c = constellation_of(population()[:members])
    for call in step_calls(c, step):
        with pytest.raises(ValueError):
            call()


def threshold_calls(c, nan):
    sat = Satellite.from_tle(population()[0])
    site = Observatory(0, 0, 0)
    return [lambda: c.get_ca_report_vs_one(sat, EPOCH, DAY, nan),
            lambda: c.get_ca_report_vs_many(EPOCH, DAY, nan),
            lambda: c.get_proximity_report_vs_one(sat, EPOCH, DAY, nan),
            lambda: c.get_proximity_report_vs_many(EPOCH, DAY, nan),
            lambda: c.get_horizon_access_report(site, EPOCH, DAY, nan, TEN_MINUTES),
            lambda: c.get_maneuver_events(Constellation(), EPOCH, DAY, nan, 1.0),
            lambda: c.get_maneuver_events(Constellation(), EPOCH, DAY, 10.0, nan),
            lambda: site.get_field_of_view_report(EPOCH, TopocentricElements(0, 0), nan, c,
                                                  ReferenceFrame.TEME)]


@pytest.mark.parametrize("members", [0, 2])
def test_nan_thresholds_are_refused(members):
    c = constellation_of(population()[:members])
    for call in threshold_calls(c, math.nan):
        with pytest.raises(ValueError, match="must be a number"):
            call()


@pytest.mark.parametrize("frame", [ReferenceFrame.ECR, ReferenceFrame.EFG])
def test_field_of_view_refuses_other_frames_even_without_members(frame):
    import selvarin
    with pytest.raises(selvarin.Fault, match="only supports J2000 and TEME"):
        Observatory(0, 0, 0).get_field_of_view_report(EPOCH, TopocentricElements(0, 0), 10.0,
                                                      Constellation(), frame)


def test_a_grid_too_large_to_hold_is_a_memory_error():
    c = constellation_of(population()[:2])
    with pytest.raises(MemoryError):
        c.get_batch_ephemeris(EPOCH, EPOCH + TimeSpan.from_days(36500), TimeSpan.from_seconds(1e-3))


def test_passing_a_constellation_as_its_own_future_is_refused():
    c = constellation_of(population()[:2])
    with pytest.raises(RuntimeError, match="Already borrowed"):
        c.get_maneuver_events(c, EPOCH, DAY, 10.0, 1.0)
