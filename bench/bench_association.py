"""Association of observations with a catalogue, side by side with what a user would write
instead with the sgp4 package and numpy, on the same objects in the same run.

Population: the mixed population of bench_constellation.py (seeded), 1,000 and 20,000 objects.

- Observation.get_associations: one observation from a site 1,500 km below a member, its line
  of sight 0.5 km off that member; every member's residual against it, graded with the
  1/10/100 km tiers.
  Reference: SatrecArray at the epoch; with numpy, the pseudo-position on the line of sight at
  each member's distance, the miss and its radial, in-track and cross-track parts, the tiers.
- Constellation.get_association_reports over 100 collections (one a minute, five
  observations each, 1 to 40 km off five members near one another in the sky).
  Reference: per collection, SatrecArray at its epoch; with numpy, the field test of every
  member, then the residual ranges of the members in the field against each observation and
  the same greedy assignment in three passes.
- Agreement: the kept associations (key, level) and the reports' (observation, key, level)
  assignments must be the same on both sides.

Each side's best of 5 rounds, the two sides' rounds taken in turn. One process per thread count
(the pool is sized once per process): 1 and all threads.
Usage: python bench/bench_association.py [objects ...]
"""
import json
import math
import os
import subprocess
import sys
import time
from pathlib import Path

# numpy's own worker threads would spin beside the timed calls.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np
from sgp4.api import Satrec, SatrecArray

sys.path.insert(0, str(Path(__file__).parent))
from bench_constellation import JD_OF_DS50_ORIGIN, START_ISO, lines_of, population  # noqa: E402

COLLECTIONS = 100
PER_COLLECTION = 5
ROUNDS = 5
TIERS_ONE = (1.0, 10.0, 100.0)
TIERS_REPORT = (5.0, 50.0, 500.0)
DEG = 0.017453292519943295


def best_of_both(rounds, ours, reference):
    """The smallest wall times of `rounds` calls of each of ours() and reference(), called in
    turn so that a burst of load on the machine slows both sides alike, and their last
    results."""
    times = ([], [])
    results = [None, None]
    for _ in range(rounds):
        for side, work in enumerate((ours, reference)):
            started = time.perf_counter()
            results[side] = work()
            times[side].append(time.perf_counter() - started)
    return min(times[0]), results[0], min(times[1]), results[1]


def turned(u, delta, phi):
    e1 = np.cross(u, [0.0, 0.0, 1.0])
    e1 /= np.linalg.norm(e1)
    e2 = np.cross(u, e1)
    return math.cos(delta) * u + math.sin(delta) * (math.cos(phi) * e1 + math.sin(phi) * e2)


def angles_of(u):
    return (math.degrees(math.atan2(u[1], u[0])),
            math.degrees(math.atan2(u[2], math.hypot(u[0], u[1]))))


def unit(ra, dec):
    a, d = ra * DEG, dec * DEG
    return np.array([math.cos(d) * math.cos(a), math.cos(d) * math.sin(a), math.sin(d)])


def at(array, day):
    whole = math.floor(day)
    _, r, v = array.sgp4(np.array([whole + JD_OF_DS50_ORIGIN]), np.array([day - whole]))
    return r[:, 0], v[:, 0]


def level(miss, tiers):
    """0 High, 1 Medium, 2 Low, 3 none: the tier index of each miss."""
    return np.searchsorted(np.asarray(tiers), miss, side="right")


def reference_associations(array, day, site, u):
    r, v = at(array, day)
    d = np.linalg.norm(r - site, axis=1)
    offset = site + d[:, None] * u - r
    miss = np.linalg.norm(offset, axis=1)
    radial = r / np.linalg.norm(r, axis=1)[:, None]
    h = np.cross(r, v)
    cross = h / np.linalg.norm(h, axis=1)[:, None]
    in_track = np.cross(cross, radial)
    parts = np.stack([np.einsum("ij,ij->i", offset, axis) for axis in (radial, in_track, cross)])
    graded = level(miss, TIERS_ONE)
    kept = np.nonzero(graded < 3)[0]
    return kept, graded[kept], parts[:, kept]


def reference_report(array, collection, keys):
    day, site, angles, ids = collection
    r, _ = at(array, day)
    units = np.array([unit(*a) for a in angles])
    mean = units.mean(axis=0)
    half = max(math.degrees(math.acos(min(max(float(x), -1.0), 1.0))) for x in units @ mean)
    v = r - site
    scale = np.linalg.norm(v, axis=1) * np.linalg.norm(mean)
    with np.errstate(invalid="ignore", divide="ignore"):
        angle = np.degrees(np.arccos(np.clip(v @ mean / scale, -1.0, 1.0)))
    visible = np.nonzero(angle <= max(0.5 * 2 * half, 1.0))[0]
    d = np.linalg.norm(v[visible], axis=1)
    candidates = []
    for k, u in enumerate(units):
        miss = np.linalg.norm(site + d[:, None] * u - r[visible], axis=1)
        graded = level(miss, TIERS_REPORT)
        for j in np.nonzero(graded < 3)[0]:
            candidates.append((ids[k], keys[visible[j]], int(graded[j]), float(miss[j])))
    taken_obs, taken_sat, out = set(), set(), []
    for lv in range(3):
        for o, s, _, _ in sorted((c for c in candidates if c[2] == lv and c[0] not in taken_obs
                                  and c[1] not in taken_sat), key=lambda c: c[3]):
            if o not in taken_obs and s not in taken_sat:
                taken_obs.add(o)
                taken_sat.add(s)
                out.append((o, s, lv))
    return out


def child(count, threads):
    from selvarin._selvarin import set_thread_count
    set_thread_count(threads)
    from selvarin._selvarin.bodies import Constellation, Satellite, Sensor
    from selvarin._selvarin.elements import CartesianVector, TLE, TopocentricElements
    from selvarin._selvarin.enums import AssociationConfidence, TimeSystem
    from selvarin._selvarin.estimation import Observation, ObservationCollection
    from selvarin._selvarin.time import Epoch, TimeSpan

    lines = lines_of(population(count))
    keys = [f"obj-{k}" for k in range(count)]
    constellation = Constellation()
    for key, pair in zip(keys, lines):
        constellation[key] = Satellite.from_tle(TLE.from_lines(*pair))
    array = SatrecArray([Satrec.twoline2rv(*pair) for pair in lines])
    epoch = Epoch.from_iso(START_ISO, TimeSystem.UTC) + TimeSpan.from_hours(3)
    sensor = Sensor(0.001)

    def observation(day_epoch, site, u, name):
        o = Observation(sensor, day_epoch, TopocentricElements(*angles_of(u)),
                        CartesianVector(*site))
        o.id = name
        return o

    # One observation 0.5 km off the first LEO member of the shell.
    r, _ = at(array, epoch.days_since_1950)
    target = r[0]
    site = target - 1500.0 * target / np.linalg.norm(target)
    d = np.linalg.norm(target - site)
    u = turned((target - site) / d, 2 * math.asin(0.25 / d), 0.3)
    obs = observation(epoch, site, u, "single")

    rows = {}
    ours, got, ref, (kept, graded, _) = best_of_both(
        ROUNDS, lambda: obs.get_associations(constellation),
        lambda: reference_associations(array, epoch.days_since_1950, site,
                                       unit(obs.right_ascension, obs.declination)))
    levels = [AssociationConfidence.High, AssociationConfidence.Medium,
              AssociationConfidence.Low]
    level_of = {repr(x): k for k, x in enumerate(levels)}
    mine = sorted((a.satellite_id, level_of[repr(a.confidence)]) for a in got)
    theirs = sorted((keys[j], int(g)) for j, g in zip(kept, graded))
    assert mine == theirs, (mine[:5], theirs[:5])
    rows["Observation.get_associations"] = (ours, ref, count, len(got))

    # 100 collections, one a minute, each of five observations near five neighbouring members
    # of the 550-km shell.
    rng = np.random.default_rng(7)
    collections, plain = [], []
    shell = int(0.4 * count)
    for k in range(COLLECTIONS):
        day_epoch = epoch + TimeSpan.from_minutes(k)
        r, _ = at(array, day_epoch.days_since_1950)
        lead = int(rng.integers(shell))
        near = np.argsort(np.linalg.norm(r[:shell] - r[lead], axis=1))[:PER_COLLECTION]
        site = r[lead] - 2000.0 * r[lead] / np.linalg.norm(r[lead])
        members, angles, ids = [], [], []
        for n, j in enumerate(near):
            dist = np.linalg.norm(r[j] - site)
            chord = rng.uniform(1.0, 40.0)
            u = turned((r[j] - site) / dist, 2 * math.asin(chord / (2 * dist)),
                       rng.uniform(0, 2 * math.pi))
            members.append(observation(day_epoch, site, u, f"c{k}-o{n}"))
            angles.append((members[-1].right_ascension, members[-1].declination))
            ids.append(members[-1].id)
        collections.append(ObservationCollection(members))
        plain.append((day_epoch.days_since_1950, site, angles, ids))

    ours, got, ref, want = best_of_both(
        ROUNDS, lambda: constellation.get_association_reports(collections),
        lambda: [reference_report(array, c, keys) for c in plain])
    mine = [[(a.observation_id, a.satellite_id, level_of[repr(a.confidence)]) for a in report.associations]
            for report in got]
    assert mine == want, next((m, w) for m, w in zip(mine, want) if m != w)
    rows["Constellation.get_association_reports"] = (
        ours, ref, count * COLLECTIONS, sum(len(x) for x in mine))
    print(json.dumps(rows))


def main():
    counts = [int(x) for x in sys.argv[1:]] or [1000, 20000]
    every = os.cpu_count() or 1
    print(f"{'operation':40} {'objects':>7} {'thr':>3} {'selvarin s':>10} {'reference s':>11} "
          f"{'ratio':>6} {'M member-evals/s':>16} {'kept':>5}")
    for count in counts:
        for threads in sorted({1, every}):
            done = subprocess.run([sys.executable, __file__, "--child", str(count), str(threads)],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                sys.exit(done.stderr)
            rows = json.loads(done.stdout.strip().splitlines()[-1])
            for name, (ours, ref, evaluations, kept) in rows.items():
                print(f"{name:40} {count:>7} {threads:>3} {ours:>10.4f} {ref:>11.4f} "
                      f"{ours / ref:>6.2f} {evaluations / ours / 1e6:>16.2f} {kept:>5}")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        child(int(sys.argv[2]), int(sys.argv[3]))
    else:
        main()
