"""Observation collections: construction and the field of view, grouping, visibility, the best
observation of one satellite, the association report and its batch form over a constellation."""

import math
import re
import threading
from pathlib import Path

import numpy as np
import pytest

import selvarin
from selvarin._selvarin.bodies import Constellation, Satellite, Sensor
from selvarin._selvarin.elements import CartesianVector, TopocentricElements
from selvarin._selvarin.enums import AssociationConfidence, TimeSystem
from selvarin._selvarin.estimation import (CollectionAssociationReport, Observation,
                                           ObservationCollection)
from selvarin._selvarin.time import Epoch, TimeSpan

from conftest import run_python
from test_constellation import DAY, EPOCH, TEN_MINUTES, satrec, sgp4_positions, tle_of

HERE = Path(__file__).parent
High, Medium, Low = (AssociationConfidence.High, AssociationConfidence.Medium,
                     AssociationConfidence.Low)
TIERS = ((5.0, High), (50.0, Medium), (500.0, Low))
SENSOR = Sensor(0.001)
SITE = (6000.0, 1200.0, 1500.0)


def unit(ra, dec):
    """The unit line of sight of two angles (degrees), as the collection computes it."""
    a, d = ra * 0.017453292519943295, dec * 0.017453292519943295
    return np.array([math.cos(d) * math.cos(a), math.cos(d) * math.sin(a), math.sin(d)])


def angles_of(direction):
    ra = math.degrees(math.atan2(direction[1], direction[0]))
    dec = math.degrees(math.atan2(direction[2], math.hypot(direction[0], direction[1])))
    return ra, dec


def observe(ra, dec, observer=SITE, epoch=EPOCH, sensor=SENSOR, name=None):
    o = Observation(sensor, epoch, TopocentricElements(ra, dec), CartesianVector(*observer))
    if name is not None:
        o.id = name
    return o


def vector(v):
    return np.array([v.x, v.y, v.z])


# ---- construction and the field of view --------------------------------------------------

def test_one_observation_is_its_own_direction_with_a_field_of_zero():
    c = ObservationCollection([observe(30.0, 40.0)])
    assert np.array_equal(vector(c.sensor_direction), unit(30.0, 40.0))
    # 0 up to the rounding of u.u: one ulp below 1 is an angle of 1.5e-8 rad.
    u = unit(30.0, 40.0)
    assert c.field_of_view == 2 * math.degrees(math.acos(min((u[0] * u[0] + u[1] * u[1]) +
                                                             u[2] * u[2], 1.0)))
    assert c.field_of_view < 2e-6
    assert vector(c.sensor_position).tolist() == list(SITE)
    assert c.epoch == EPOCH


def test_two_lines_of_sight_10_degrees_apart_make_a_field_of_14_1_degrees():
    c = ObservationCollection([observe(100.0, 5.0), observe(100.0, -5.0)])
    mean = (unit(100.0, 5.0) + unit(100.0, -5.0)) / 2
    assert vector(c.sensor_direction) == pytest.approx(mean, abs=1e-15)
    assert np.linalg.norm(mean) == pytest.approx(math.cos(math.radians(5.0)), abs=1e-15)
    want = 2 * math.degrees(math.acos(math.cos(math.radians(5.0)) ** 2))
    assert c.field_of_view == pytest.approx(want, abs=1e-9)
    assert round(c.field_of_view, 1) == 14.1


def test_the_field_uses_the_current_angles_not_the_direction_of_construction():
    o = observe(0.0, 0.0)
    o.right_ascension = 90.0
    assert vector(ObservationCollection([o]).sensor_direction) == pytest.approx(
        unit(90.0, 0.0), abs=1e-15)


NAN = math.nan


@pytest.mark.parametrize("observations, message", [
    ([], "No observations provided"),
    ([observe(0, 0), observe(0, 0, observer=(6000.0, 1200.0, 1500.000001))],
     "Observer positions do not match"),
    # The positions are checked first, also when the epochs differ as well.
    ([observe(0, 0), observe(0, 0, observer=(6001.0, 1200.0, 1500.0),
                             epoch=EPOCH + TimeSpan.from_seconds(1))],
     "Observer positions do not match"),
    ([observe(0, 0, observer=(NAN, 0.0, 0.0))], "Observer positions do not match"),
    ([observe(0, 0, epoch=Epoch.from_days_since_1950(NAN, TimeSystem.UTC))],
     "Observation epochs do not match"),
    ([observe(0, 0), observe(0, 0, epoch=EPOCH + TimeSpan.from_seconds(1))],
     "Observation epochs do not match"),
    ([observe(0, 0), observe(0, 0, epoch=Epoch.from_days_since_1950(EPOCH.days_since_1950,
                                                                    TimeSystem.TAI))],
     "Observation epochs do not match"),
], ids=["empty", "positions", "positions-first", "nan-position", "nan-day", "epochs",
        "time-systems"])
def test_construction_refuses_with_the_first_failing_check(observations, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        ObservationCollection(observations)


def test_get_list_groups_by_epoch_and_sensor_and_drops_mixed_observers():
    other_sensor = Sensor(0.001)
    later = EPOCH + TimeSpan.from_seconds(10)
    tai = Epoch.from_days_since_1950(EPOCH.days_since_1950, TimeSystem.TAI)
    obs = [observe(1, 0, name="a1"), observe(2, 0, sensor=other_sensor, name="b1"),
           observe(3, 0, name="a2"), observe(4, 0, epoch=later, name="c1"),
           observe(5, 0, epoch=tai, name="d1"), observe(6, 0, sensor=other_sensor, name="b2"),
           observe(7, 0, epoch=later, name="c2"),
           # One group whose observers differ: left out.
           observe(8, 0, epoch=later, sensor=other_sensor, name="e1"),
           observe(9, 0, epoch=later, sensor=other_sensor, observer=(1.0, 2.0, 3.0), name="e2"),
           # Day counts that are not numbers and observers that are not form nothing.
           observe(1, 0, epoch=Epoch.from_days_since_1950(NAN, TimeSystem.UTC), name="f1"),
           observe(1, 0, observer=(NAN, 0, 0), sensor=Sensor(0.001), name="g1")]
    groups = ObservationCollection.get_list(obs)
    assert sorted(tuple(o.id for o in c.observations) for c in groups) == \
        [("a1", "a2"), ("b1", "b2"), ("c1", "c2"), ("d1",)]
    for c in groups:
        assert all(o.epoch == c.epoch and o.sensor.id == c.observations[0].sensor.id
                   for o in c.observations)
    assert ObservationCollection.get_list([]) == []


# ---- visibility and the best observation of one satellite ---------------------------------

@pytest.fixture(scope="module")
def geo():
    """A geostationary satellite, its sgp4-package position at EPOCH and a site below it."""
    tle = tle_of(42164.0, 0.0002, 0.03, 0.0, 0.0, 100.0, 40001)
    r = sgp4_positions([tle], [EPOCH.days_since_1950])[0, 0]
    return tle, r, 6378.0 * r / np.linalg.norm(r)


def turned(u, delta_deg, phi_deg=30.0):
    """`u` turned by delta about an axis perpendicular to it, chosen by phi."""
    e1 = np.cross(u, [0.0, 0.0, 1.0])
    e1 /= np.linalg.norm(e1)
    e2 = np.cross(u, e1)
    d, f = math.radians(delta_deg), math.radians(phi_deg)
    return math.cos(d) * u + math.sin(d) * (math.cos(f) * e1 + math.sin(f) * e2)


def missing_by(chord, r, site, phi=30.0, **kwargs):
    """An observation from `site` whose line of sight passes `chord` km from r (at r's
    distance)."""
    d = np.linalg.norm(r - site)
    delta = math.degrees(2.0 * math.asin(chord / (2.0 * d)))
    return observe(*angles_of(turned((r - site) / d, delta, phi)), observer=site, **kwargs)


def off_axis(r, site, degrees):
    """A one-observation collection whose line of sight is `degrees` from the direction of r."""
    d = np.linalg.norm(r - site)
    return ObservationCollection([observe(*angles_of(turned((r - site) / d, degrees)),
                                          observer=site)])


@pytest.mark.parametrize("degrees, visible", [(0.0, True), (0.99, True), (1.01, False),
                                              (20.0, False)])
def test_a_collection_of_one_sees_one_degree_around_its_line_of_sight(geo, degrees, visible):
    tle, r, site = geo
    assert off_axis(r, site, degrees).get_visibility(Satellite.from_tle(tle)) is visible


@pytest.mark.parametrize("offset, visible", [(-0.05, True), (0.05, False)])
def test_a_wide_field_sees_half_its_angle(geo, offset, visible):
    # Two lines of sight 30 degrees apart, symmetric about a centre: a field of
    # 2 acos(cos^2 15deg), about 42.4 degrees, around the centre.
    tle, r, site = geo
    half = math.degrees(math.acos(math.cos(math.radians(15.0)) ** 2))
    along = (r - site) / np.linalg.norm(r - site)
    centre = turned(along, half + offset, 0.0)
    c = ObservationCollection([observe(*angles_of(turned(centre, 15.0, phi)), observer=site)
                               for phi in (90.0, 270.0)])
    assert c.field_of_view / 2 == pytest.approx(half, abs=1e-9)
    assert c.get_visibility(Satellite.from_tle(tle)) is visible


def quotient(v, d):
    """The cosine of the visibility test as the core computes it, without clamping."""
    dot = (v[0] * d[0] + v[1] * d[1]) + v[2] * d[2]
    return dot / (math.sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]) *
                  math.sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]))


def test_a_satellite_on_the_line_of_sight_is_visible_when_the_cosine_rounds_above_one(geo):
    # Regression: the unclamped acos of a cosine that rounds to just above 1 is NaN, which
    # failed the test for a satellite exactly on the line of sight.
    tle = geo[0]
    sat = Satellite.from_tle(tle)
    p = vector(sat.get_state_at_epoch(EPOCH).position)
    found = 0
    for k in range(400):
        site = np.array([6378.0 * math.cos(k * 0.7), 6378.0 * math.sin(k * 0.7), 100.0 * k])
        ra, dec = angles_of(p - site)
        u = unit(ra, dec)
        if quotient(p - site, u) > 1.0:
            found += 1
            c = ObservationCollection([observe(ra, dec, observer=tuple(site))])
            assert np.array_equal(vector(c.sensor_direction), u)
            assert c.get_visibility(sat)
            assert c.get_association(sat).confidence == High
            assert len(c.get_association_report(members(sat=sat)).associations) == 1
    assert found >= 5  # the rounding case occurs: the test can fail


def test_a_satellite_at_the_sensor_position_is_visible(geo):
    tle = geo[0]
    sat = Satellite.from_tle(tle)
    p = vector(sat.get_state_at_epoch(EPOCH).position)
    c = ObservationCollection([observe(10.0, 80.0, observer=tuple(p))])
    assert c.get_visibility(sat)


def members(**satellites):
    c = Constellation()
    for key, sat in satellites.items():
        c[key] = sat
    return c


def test_the_best_observation_is_the_smallest_range_and_the_first_of_equal_ones(geo):
    tle, r, site = geo
    sat = Satellite.from_tle(tle)
    obs = [missing_by(40.0, r, site, name="far"), missing_by(2.0, r, site, name="near"),
           missing_by(2.0, r, site, name="near-again"), missing_by(4.0, r, site, name="close")]
    got = ObservationCollection(obs).get_association(sat)
    assert (got.observation_id, got.satellite_id, got.confidence) == ("near", sat.id, High)
    assert got.residual.range == pytest.approx(2.0, abs=1e-4)
    assert sat.get_associations([ObservationCollection(obs)])[0].observation_id == "near"


@pytest.mark.parametrize("chord, level", [(3.0, High), (30.0, Medium), (300.0, Low),
                                          (600.0, None)])
def test_one_satellite_uses_the_wide_tiers(geo, chord, level):
    tle, r, site = geo
    got = ObservationCollection([missing_by(chord, r, site)]).get_association(
        Satellite.from_tle(tle))
    assert (got and got.confidence) == level


def test_a_satellite_outside_the_field_or_without_propagator_has_no_association(geo):
    tle, r, site = geo
    c = off_axis(r, site, 1.5)  # 1.5 degrees at GEO distance: about 940 km, beyond the tiers too
    assert c.get_association(Satellite.from_tle(tle)) is None
    assert c.get_visibility(Satellite()) is False
    assert c.get_association(Satellite()) is None


def test_satellite_associations_keep_the_collection_order(geo):
    tle, r, site = geo
    sat = Satellite.from_tle(tle)
    collections = [ObservationCollection([missing_by(k, r, site, name=f"o{k}")])
                   for k in (7.0, 1.0, 1000.0, 60.0)]
    collections.insert(2, off_axis(r, site, 5.0))
    got = sat.get_associations(collections)
    assert [(a.observation_id, a.confidence) for a in got] == \
        [("o7.0", Medium), ("o1.0", High), ("o60.0", Low)]
    assert Satellite().get_associations(collections) == []
    assert sat.get_associations([]) == []


# ---- the association report ----------------------------------------------------------------

def expected_report(observations, tles, keys, site, epoch=EPOCH):
    """The report worked out here: ranges from sgp4-package positions (every member in the
    field by design), graded with the 5/50/500 km tiers, assigned greedily in three passes.
    Returns the (observation id, key, level) triples, the orphan ids and the moving keys."""
    r = sgp4_positions(tles, [epoch.days_since_1950])[:, 0]
    candidates = []
    for o in observations:
        u = unit(o.right_ascension, o.declination)
        order = sorted(range(len(keys)), key=lambda j: keys[j] != o.observed_satellite_id)
        for j in order:
            d = np.linalg.norm(r[j] - site)
            miss = float(np.linalg.norm(site + d * u - r[j]))
            level = next((lv for bound, lv in TIERS if miss < bound), None)
            if level is not None:
                candidates.append((o.id, keys[j], level, miss))
    taken_obs, taken_sat, moving, out = set(), set(), set(), []
    for level in (High, Medium, Low):
        pass_ = sorted([c for c in candidates if c[2] == level and c[0] not in taken_obs
                        and c[1] not in taken_sat], key=lambda c: c[3])
        for o, s, lv, _ in pass_:
            if o in taken_obs or s in taken_sat:
                continue
            taken_obs.add(o)
            taken_sat.add(s)
            if lv != High:
                moving.add(s)
            out.append((o, s, lv))
    orphans = [o.id for o in observations if o.id not in taken_obs]
    return out, orphans, moving


def triples(report):
    return [(a.observation_id, a.satellite_id, a.confidence) for a in report.associations]


@pytest.fixture(scope="module")
def cluster():
    """Four geostationary satellites 0.05 degrees (about 37 km) apart, under keys unlike their
    ids, and a site below them."""
    tles = [tle_of(42164.0, 0.0002, 0.03, 0.0, 0.0, 100.0 + 0.05 * k, 40010 + k)
            for k in range(4)]
    r = sgp4_positions(tles, [EPOCH.days_since_1950])[:, 0]
    site = 6378.0 * r[0] / np.linalg.norm(r[0])
    keys = [f"geo-{k}" for k in range(4)]
    return tles, keys, r, site


def constellation(tles, keys):
    return members(**{key: Satellite.from_tle(t) for key, t in zip(keys, tles)})


@pytest.mark.parametrize("second", [None, 1, 3], ids=["orphan", "same-pass", "low-pass"])
def test_a_satellite_wanted_by_two_observations_goes_to_the_nearer(cluster, second):
    tles, keys, r, site = cluster
    # Both observations are Medium candidates of geo-0, o-far the farther one; the second
    # member, if any, is about 37 km (Medium) or 110 km (Low) from o-far's line of sight.
    chosen = [0] + ([second] if second else [])
    obs = [missing_by(8.0, r[0], site, phi=200.0, name="o-near"),
           missing_by(12.0, r[0], site, phi=20.0, name="o-far")]
    report = ObservationCollection(obs).get_association_report(
        constellation([tles[k] for k in chosen], [keys[k] for k in chosen]))
    want = expected_report(obs, [tles[k] for k in chosen], [keys[k] for k in chosen], site)
    assert (triples(report), [o.id for o in report.orphan_observations],
            set(report.moving_satellite_ids)) == want
    assert triples(report)[0] == ("o-near", "geo-0", Medium)
    if second is None:
        assert [o.id for o in report.orphan_observations] == ["o-far"]
    else:
        assert triples(report)[1] == ("o-far", keys[second], Medium if second == 1 else Low)
        assert report.orphan_observations == []
    assert report.associations[0].residual.range == pytest.approx(8.0, abs=1e-4)


def test_levels_come_in_order_and_only_loose_matches_are_moving(cluster):
    tles, keys, r, site = cluster
    obs = [missing_by(300.0, r[3], site, phi=280.0, name="o-low"),
           missing_by(20.0, r[2], site, phi=100.0, name="o-medium"),
           missing_by(1.0, r[1], site, phi=10.0, name="o-high"),
           missing_by(2.0, r[0], site, phi=190.0, name="o-high-2")]
    report = ObservationCollection(obs).get_association_report(constellation(tles, keys))
    want = expected_report(obs, tles, keys, site)
    assert (triples(report), [o.id for o in report.orphan_observations],
            set(report.moving_satellite_ids)) == want
    levels = [a.confidence for a in report.associations]
    assert levels == sorted(levels, key=[High, Medium, Low].index)
    high = {a.satellite_id for a in report.associations if a.confidence == High}
    assert high and not high & set(report.moving_satellite_ids)
    assert set(report.moving_satellite_ids) == {a.satellite_id for a in report.associations
                                                if a.confidence != High}
    for level in (High, Medium, Low):
        ranges = [a.residual.range for a in report.associations if a.confidence == level]
        assert ranges == sorted(ranges)


def test_an_attributed_satellite_600_km_off_is_not_tried_again(geo):
    tle, r, site = geo
    o = missing_by(600.0, r, site, name="o")
    o.observed_satellite_id = "named"
    c = ObservationCollection([o])
    assert c.get_visibility(Satellite.from_tle(tle))  # in the field, beyond the tiers
    report = c.get_association_report(members(named=Satellite.from_tle(tle)))
    assert report.associations == [] and [x.id for x in report.orphan_observations] == ["o"]
    assert report.moving_satellite_ids == []


def test_an_attributed_satellite_in_the_field_is_matched_under_its_key(cluster):
    tles, keys, r, site = cluster
    o = missing_by(3.0, r[2], site, name="o")
    o.observed_satellite_id = "geo-2"
    report = ObservationCollection([o]).get_association_report(constellation(tles, keys))
    assert triples(report) == [("o", "geo-2", High)]


def test_a_report_reads_a_covering_cached_ephemeris():
    # Between 10-minute samples a low orbit interpolates off SGP4: the report sees it.
    tle = tle_of(6878.0, 0.001, 51.6, 40.0, 10.0, 20.0, 25544)
    sat = Satellite.from_tle(tle)
    at = EPOCH + TimeSpan.from_minutes(5)
    p = vector(sat.get_state_at_epoch(at).position)
    site = p + np.array([0.0, 0.0, 20000.0])
    o = observe(*angles_of(p - site), observer=tuple(site), epoch=at)
    c = ObservationCollection([o])
    fresh = c.get_association_report(members(s=sat)).associations[0].residual.range
    sat.get_ephemeris(EPOCH, DAY, TEN_MINUTES)
    cached = c.get_association_report(members(s=sat)).associations[0].residual.range
    assert fresh == pytest.approx(0.0, abs=1e-6) and cached > 1e-3
    assert c.get_association(sat).residual.range == fresh  # SGP4, never the cache


def test_members_without_propagator_take_no_part(geo):
    tle, r, site = geo
    c = ObservationCollection([missing_by(1.0, r, site, name="o")])
    report = c.get_association_report(members(empty=Satellite(), real=Satellite.from_tle(tle)))
    assert triples(report) == [("o", "real", High)]
    report = c.get_association_report(members(empty=Satellite()))
    assert report.associations == [] and len(report.orphan_observations) == 1


def test_nan_angles_give_an_empty_field(geo):
    tle, r, site = geo
    sat = Satellite.from_tle(tle)
    c = ObservationCollection([observe(NAN, 10.0, observer=site, name="o")])
    assert math.isnan(c.sensor_direction.x) and c.field_of_view == 0.0
    assert c.get_visibility(sat) is False and c.get_association(sat) is None
    assert sat.get_associations([c]) == []
    report = c.get_association_report(members(s=sat))
    assert report.associations == [] and report.moving_satellite_ids == []
    assert [o.id for o in report.orphan_observations] == ["o"]
    assert Constellation().get_association_reports([c])[0].associations == []


# ---- the batch form over a constellation ---------------------------------------------------

def report_rows(report):
    """Everything a report holds, in a form that compares across processes."""
    fields = ("range", "time", "radial", "in_track", "cross_track", "velocity",
              "radial_velocity", "in_track_velocity", "cross_track_velocity", "beta", "height",
              "angular_momentum")
    return ([(a.observation_id, a.satellite_id, repr(a.confidence),
              [getattr(a.residual, f) for f in fields]) for a in report.associations],
            [o.id for o in report.orphan_observations], sorted(report.moving_satellite_ids))


def busy_collections(count=40, per=14, seed=5):
    """`count` collections, one a minute from EPOCH, of `per` observations from one site each,
    1 to 400 km off members of a cluster of twelve geostationary satellites; a constellation of
    the cluster, half of it with cached ephemerides, and 60 low orbits."""
    rng = np.random.default_rng(seed)
    tles = [tle_of(42164.0 + rng.normal(0, 2), rng.uniform(0, 0.0004), rng.uniform(0, 0.05),
                   0.0, 0.0, 100.0 + rng.uniform(0, 0.3), 41000 + k) for k in range(12)]
    tles += [tle_of(6378.135 + rng.uniform(400, 1200), rng.uniform(0, 0.01),
                    rng.uniform(30, 100), rng.uniform(0, 360), rng.uniform(0, 360),
                    rng.uniform(0, 360), 42000 + k) for k in range(60)]
    c = Constellation()
    for k, tle in enumerate(tles):
        sat = Satellite.from_tle(tle)
        if k % 2 == 0:
            sat.get_ephemeris(EPOCH, DAY, TEN_MINUTES)  # the member shares this cache
        c[f"m{k}"] = sat
    days = EPOCH.days_since_1950 + np.arange(count) / 1440.0
    r = sgp4_positions(tles[:12], days)
    site = 6378.0 * r[0, 0] / np.linalg.norm(r[0, 0])
    collections = []
    for k in range(count):
        obs = []
        for n in range(per):
            j = int(rng.integers(12))
            o = missing_by(float(rng.uniform(1.0, 400.0)), r[j, k], site,
                           phi=float(rng.uniform(0, 360)), name=f"c{k}-o{n}",
                           epoch=EPOCH + TimeSpan.from_minutes(k))
            if n == 0:
                o.observed_satellite_id = f"m{j}"
            obs.append(o)
        collections.append(ObservationCollection(obs))
    return c, collections


def test_reports_of_many_collections_are_one_report_per_collection():
    c, collections = busy_collections()
    batch = c.get_association_reports(collections)
    assert len(batch) == len(collections)
    assert [report_rows(b) for b in batch] == \
        [report_rows(x.get_association_report(c)) for x in collections]
    assert sum(len(b.associations) for b in batch) > 100
    assert any(b.moving_satellite_ids for b in batch) and any(b.orphan_observations
                                                              for b in batch)
    assert c.get_association_reports([]) == []


BATCH_ON_THREADS = """
    import sys
    sys.path.insert(0, {here!r})
    from selvarin._selvarin import set_thread_count, get_thread_count
    set_thread_count({threads})
    assert get_thread_count() == {threads}
    from test_collections import *
    c, collections = busy_collections()
    batch = [report_rows(b) for b in c.get_association_reports(collections)]
    assert batch == [report_rows(x.get_association_report(c)) for x in collections]
    print(repr(batch))
"""


def test_batch_reports_do_not_depend_on_the_number_of_threads():
    outputs = []
    for threads in (1, 8):
        done = run_python(BATCH_ON_THREADS.format(here=str(HERE), threads=threads))
        assert done.returncode == 0, done.stderr
        outputs.append(done.stdout)
    assert outputs[0] == outputs[1] and len(outputs[0]) > 1000


def test_batch_reports_release_the_lock_and_keep_the_constellation_borrowed(geo):
    tle, r, site = geo
    sat = Satellite.from_tle(tle)
    c = Constellation()
    for k in range(20000):
        c[f"k{k}"] = sat
    collections = [ObservationCollection([missing_by(1.0, r, site)])] * 8
    seen, done = [], threading.Event()

    def touch():
        # Runs only while the call has the lock released; each write must be refused then.
        while not done.is_set() and not seen:
            try:
                c.name = "changed"
            except RuntimeError as error:
                seen.append(str(error))

    other = threading.Thread(target=touch)
    other.start()
    got = c.get_association_reports(collections)
    done.set()
    other.join()
    assert seen == ["Already borrowed"]
    assert [len(report.associations) for report in got] == [1] * 8


DECAYING_WITH_DEBUG_LOGGING = """
    import logging, sys
    sys.path.insert(0, {here!r})
    logging.basicConfig(level=logging.DEBUG, stream=sys.stdout, format="%(name)s %(message)s")
    from test_collections import *
    from selvarin._selvarin.propagation import ForceProperties
    c, collections = busy_collections(count=10)
    # 300 km with a large drag term: SGP4 gives up about 14 hours into the day.
    c["decaying"] = Satellite.from_tle(tle_of(6678.135, 0.0005, 51.6, 0.0, 0.0, 0.0, 999,
                                              ForceProperties(0.03, 1.0, 1.0, 1.0, 1.0, 0.0,
                                                              0.0)))
    later = EPOCH + TimeSpan.from_hours(20)
    for x in list(collections):
        obs = x.observations
        for o in obs:
            o_later = Observation(o.sensor, later, TopocentricElements(o.right_ascension,
                                                                       o.declination),
                                  x.sensor_position)
            collections.append(ObservationCollection([o_later]))
    reports = c.get_association_reports(collections)
    assert len(reports) == len(collections)
    print("ended")
"""


def test_batch_reports_end_with_debug_logging_and_a_decaying_member():
    done = run_python(DECAYING_WITH_DEBUG_LOGGING.format(here=str(HERE)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.rstrip().endswith("ended")
    lines = done.stdout.splitlines()
    # The workers' records reached Python.
    assert any(line.startswith("selvarin.elements.tle ") and "propagating" in line
               for line in lines)
    assert any(re.fullmatch(r"selvarin\.estimation\.observation_collection Created "
                            r"ObservationCollection with 1 observations at "
                            r"2024-06-01T20:00:00\.000 in a [0-9.e+-]+ deg field-of-view", line)
               for line in lines)


# ---- the Python face -------------------------------------------------------------------------

def test_reports_and_residual_free_classes_have_no_constructor():
    with pytest.raises(TypeError):
        CollectionAssociationReport()


def test_properties_are_read_only_copies_and_the_id_is_hidden(geo):
    tle, r, site = geo
    c = ObservationCollection([missing_by(1.0, r, site, name="o")])
    c.observations[0].id = "changed"
    assert c.observations[0].id == "o"
    assert not hasattr(c, "id")
    for name in ("epoch", "observations", "sensor_position", "sensor_direction",
                 "field_of_view"):
        with pytest.raises(AttributeError):
            setattr(c, name, getattr(c, name))
    report = c.get_association_report(members(s=Satellite.from_tle(tle)))
    assert not hasattr(report, "collection_id")
    for name in ("associations", "orphan_observations", "moving_satellite_ids"):
        with pytest.raises(AttributeError):
            setattr(report, name, [])


def test_the_submodule_lists_the_collection_classes_after_the_association():
    from selvarin._selvarin import estimation
    names = [n for n in estimation.__all__ if n not in ("BatchLeastSquares", "Covariance")]
    assert names == ["Observation", "ObservationResidual", "ObservationAssociation",
                     "ObservationCollection", "CollectionAssociationReport"]
    assert estimation.__all__[-1] == "CollectionAssociationReport"


def test_the_batch_method_carries_its_docstring():
    doc = Constellation.get_association_reports.__doc__
    assert doc.startswith("Get association reports for multiple observation collections")
    assert "collections" in doc and \
        "List of CollectionAssociationReport, one per input collection" in doc
    assert Satellite.get_associations.__doc__


def wrong_type_calls():
    c = ObservationCollection([observe(0.0, 0.0)])
    return [(lambda: ObservationCollection("abc"), "obs"),
            (lambda: ObservationCollection([observe(0.0, 0.0), 1]), "obs"),
            (lambda: ObservationCollection.get_list("abc"), "obs"),
            (lambda: c.get_visibility("sat"), "satellite"),
            (lambda: c.get_association(Constellation()), "satellite"),
            (lambda: c.get_association_report([Satellite()]), "satellites"),
            (lambda: Satellite().get_associations("abc"), "collections"),
            (lambda: Satellite().get_associations([c, "x"]), "collections"),
            (lambda: Constellation().get_association_reports("abc"), "collections"),
            (lambda: Constellation().get_association_reports([observe(0.0, 0.0)]),
             "collections")]


@pytest.mark.parametrize("k", range(10))
def test_wrong_types_raise_type_error_naming_the_argument(k):
    call, name = wrong_type_calls()[k]
    with pytest.raises(TypeError, match=name):
        call()
