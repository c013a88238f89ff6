"""All-pairs screening of a mixed population over one day, side by side with what a user would
write instead with the sgp4 package and numpy, on the same objects in the same run.

Population (seeded): 40% in a 550-km shell (540-560 km, four inclination families), 30% other
low orbits (400-1,400 km), 10% eccentric orbits (perigee 300-1,000 km, apogee 2,000-40,000 km),
10% medium orbits (GPS- and Galileo-like) and 10% geostationary ones.

- selvarin: Constellation.get_ca_report_vs_many at 10 km, one process per thread
  count (the pool is sized once per process): from cold (ephemerides built on the calling
  thread, then the pair phase on the pool) and warm (ephemerides cached: the pair phase
  alone). Also get_proximity_report_vs_many and the field-of-view report of three times the
  population.
- Reference: SatrecArray every 60 s; at each sample the positions are bucketed in a numpy grid
  of cells as wide as the threshold plus the largest relative motion in half a step, pairs in
  neighbouring cells are screened by their straight-line closest approach within the half
  step, and each candidate is refined with the sgp4 package (1 s, then 10 ms).
- Agreement: every pair the reference finds below 10 km less the two objects' measured
  interpolation errors (their 10-minute ephemerides against sgp4 at the steps' quarter points,
  enlarged by a fifth) must be reported, with its distance within those errors; pairs whose
  closest approach lies at an end of the day (the separation still shrinking there) are listed
  apart, as the search reports times of closest approach only.

Usage: python bench/bench_constellation.py [--ours-only] [objects] [threads ...]
(--ours-only leaves out the reference, which takes about ten minutes for 10,000 objects, and so
the ratio to it and the agreement check.)
"""
import json
import math
import os
import subprocess
import sys
import time

# numpy's own worker threads would spin beside the timed screenings.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np
from sgp4.api import Satrec, SatrecArray

JD_OF_DS50_ORIGIN = 2433281.5
THRESHOLD = 10.0  # km
START_ISO = "2024-06-01T00:00:00"
RE = 6378.135


def population(count, seed=2024):
    """Mean Kozai elements (a km, e, i, raan, argp, M degrees) of the mixed population."""
    rng = np.random.default_rng(seed)
    n_shell, n_leo = int(0.4 * count), int(0.3 * count)
    n_ecc = n_meo = int(0.1 * count)
    n_geo = count - n_shell - n_leo - n_ecc - n_meo
    out = []
    for _ in range(n_shell):
        out.append((RE + rng.uniform(540, 560), rng.uniform(0, 0.002),
                    rng.choice([43.0, 53.0, 70.0, 97.6]) + rng.normal(0, 0.05)))
    for _ in range(n_leo):
        out.append((RE + rng.uniform(400, 1400), rng.uniform(0, 0.01), rng.uniform(30, 100)))
    for _ in range(n_ecc):
        perigee, apogee = RE + rng.uniform(300, 1000), RE + rng.uniform(2000, 40000)
        out.append(((perigee + apogee) / 2, (apogee - perigee) / (apogee + perigee),
                    rng.uniform(0, 70)))
    for _ in range(n_meo):
        out.append((rng.choice([26560.0, 29600.0]) + rng.normal(0, 5), rng.uniform(0, 0.01),
                    rng.choice([55.0, 56.0]) + rng.normal(0, 0.5)))
    for _ in range(n_geo):
        out.append((42164.0 + rng.normal(0, 3), rng.uniform(0, 0.0005), rng.uniform(0, 1.0)))
    return [(a, e, i, rng.uniform(0, 360), rng.uniform(0, 360), rng.uniform(0, 360))
            for a, e, i in out]


def lines_of(elements):
    """Two-line element sets of the elements, written by selvarin (so both sides read the same
    lines)."""
    from selvarin._selvarin.elements import KeplerianElements, KeplerianState, TLE
    from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
    from selvarin._selvarin.time import Epoch

    epoch = Epoch.from_iso(START_ISO, TimeSystem.UTC)
    lines = []
    for k, e in enumerate(elements):
        state = KeplerianState(epoch, KeplerianElements(*e), ReferenceFrame.TEME,
                               KeplerianType.MeanKozaiGP)
        lines.append(TLE.from_elements(state, norad_id=k + 1).lines)
    return lines


# ---- selvarin, one process per thread count ----------------------------------------------------

def run_selvarin(count, threads):
    """Times of the screenings on `threads` threads, and the approaches found."""
    from selvarin._selvarin import set_thread_count
    set_thread_count(threads)
    from selvarin._selvarin.bodies import Constellation, Observatory, Satellite
    from selvarin._selvarin.elements import TLE, TopocentricElements
    from selvarin._selvarin.enums import ReferenceFrame, TimeSystem
    from selvarin._selvarin.time import Epoch, TimeSpan

    start = Epoch.from_iso(START_ISO, TimeSystem.UTC)
    end = start + TimeSpan.from_days(1)
    lines = lines_of(population(count))
    tles = [TLE.from_lines(*pair) for pair in lines]
    result = {"threads": threads}

    def fresh():
        c = Constellation()
        for k, tle in enumerate(tles):
            c[str(k)] = Satellite.from_tle(tle)
        return c

    c = fresh()
    began = time.perf_counter()
    report = c.get_ca_report_vs_many(start, end, THRESHOLD)
    result["ca_cold_s"] = time.perf_counter() - began
    began = time.perf_counter()
    warm = c.get_ca_report_vs_many(start, end, THRESHOLD)
    result["ca_warm_s"] = time.perf_counter() - began
    assert len(warm.close_approaches) == len(report.close_approaches)
    index = {tle.id: k for k, tle in enumerate(tles)}
    result["approaches"] = sorted(
        (min(index[a.primary_id], index[a.secondary_id]),
         max(index[a.primary_id], index[a.secondary_id]), a.distance,
         a.epoch.days_since_1950) for a in report.close_approaches)

    began = time.perf_counter()
    proximity = c.get_proximity_report_vs_many(start, end, THRESHOLD)
    result["proximity_warm_s"] = time.perf_counter() - began
    result["proximity_events"] = len(proximity.events)

    # The field of view of three copies of the population (30,000 for 10,000).
    view = Constellation()
    for copy in range(3):
        for k, tle in enumerate(tles):
            view[f"{copy}-{k}"] = Satellite.from_tle(tle)
    site = Observatory(30.0, -100.0, 0.5)
    direction = TopocentricElements(120.0, 10.0)
    best = math.inf
    for _ in range(5):
        began = time.perf_counter()
        fov = site.get_field_of_view_report(start, direction, 10.0, view, ReferenceFrame.TEME)
        best = min(best, time.perf_counter() - began)
    result["fov_s"] = best
    result["fov_members"] = view.count
    result["fov_candidates"] = len(fov.candidates)
    return result


def interpolation_errors(lines, objects):
    """The measured interpolation error (km) of each object's 10-minute ephemeris: against the
    sgp4 package at the quarter points of every step, enlarged by a fifth."""
    from selvarin._selvarin.bodies import Satellite
    from selvarin._selvarin.elements import TLE
    from selvarin._selvarin.enums import TimeSystem
    from selvarin._selvarin.time import Epoch, TimeSpan

    start = Epoch.from_iso(START_ISO, TimeSystem.UTC)
    end = start + TimeSpan.from_days(1)
    offsets = (np.arange(576) + 0.5) * 150.0
    probes = [start + TimeSpan.from_seconds(s) for s in offsets]
    days = start.days_since_1950 + offsets / 86400
    errors = {}
    for k in objects:
        tle = TLE.from_lines(*lines[k])
        table = Satellite.from_tle(tle).get_ephemeris(start, end, TimeSpan.from_minutes(10))
        mine = np.array([[p.x, p.y, p.z] for p in
                         (table.get_state_at_epoch(e).position for e in probes)])
        sat = Satrec.twoline2rv(*lines[k])
        _, r, _ = sat.sgp4_array(np.floor(days) + JD_OF_DS50_ORIGIN, days - np.floor(days))
        errors[k] = 1.2 * float(np.linalg.norm(mine - r, axis=1).max())
    return errors


# ---- the reference --------------------------------------------------------------------------------

def reference(lines, start_day):
    """Approaches below THRESHOLD: {(i, j): (km, day count)}, and the time it took."""
    began = time.perf_counter()
    sats = [Satrec.twoline2rv(*pair) for pair in lines]
    array = SatrecArray(sats)
    step_s = 60.0
    minutes = np.arange(0, 1441)
    days = start_day + minutes / 1440
    error, r, v = array.sgp4(np.floor(days) + JD_OF_DS50_ORIGIN, days - np.floor(days))
    # Two objects within the threshold at some time within half a step of a sample are at most
    # the threshold plus half a step of relative motion (at most about 15 km/s) apart there.
    gate = THRESHOLD + 15.5 * step_s / 2
    offsets = np.array([(a, b, c) for a in (-1, 0, 1) for b in (-1, 0, 1) for c in (-1, 0, 1)])
    n = len(sats)
    candidates = {}
    for k in range(len(minutes)):
        ok = error[:, k] == 0
        p, w = r[:, k], v[:, k]
        cell = np.floor(p / gate).astype(np.int64)
        key = ((cell[:, 0] * 73856093) ^ (cell[:, 1] * 19349663) ^ (cell[:, 2] * 83492791))
        key[~ok] = np.iinfo(np.int64).min
        order = np.argsort(key, kind="stable")
        sorted_keys = key[order]
        firsts, seconds = [], []
        for offset in offsets:
            c = cell + offset
            q = (c[:, 0] * 73856093) ^ (c[:, 1] * 19349663) ^ (c[:, 2] * 83492791)
            lo = np.searchsorted(sorted_keys, q, "left")
            hi = np.searchsorted(sorted_keys, q, "right")
            counts = np.where(ok, hi - lo, 0)
            total = int(counts.sum())
            if total == 0:
                continue
            i = np.repeat(np.arange(n), counts)
            within = np.arange(total) - np.repeat(np.cumsum(counts) - counts, counts)
            j = order[np.repeat(lo, counts) + within]
            keep = i < j
            firsts.append(i[keep])
            seconds.append(j[keep])
        if not firsts:
            continue
        i = np.concatenate(firsts)
        j = np.concatenate(seconds)
        pair = np.unique(i * n + j)  # hash collisions and shared neighbours repeat pairs
        i, j = pair // n, pair % n
        dr, dv = p[i] - p[j], w[i] - w[j]
        dvv = np.einsum("ij,ij->i", dv, dv)
        t = np.clip(-np.einsum("ij,ij->i", dr, dv) / np.maximum(dvv, 1e-12), -step_s / 2,
                    step_s / 2)
        d = np.linalg.norm(dr + dv * t[:, None], axis=1)
        # The straight line strays from the two orbits by well under a kilometre in 30 s.
        for a, b, tt in zip(i[d < THRESHOLD + 2.0], j[d < THRESHOLD + 2.0],
                            t[d < THRESHOLD + 2.0]):
            candidates.setdefault((int(a), int(b)), []).append(days[k] + tt / 86400)
    found = {}
    end_day = start_day + 1.0
    for (a, b), times in candidates.items():
        best = (math.inf, None)
        for t0 in times:
            centre = t0
            for half, step in ((40.0, 1.0), (1.5, 0.01)):
                ts = centre + np.arange(-half, half + step / 2, step) / 86400
                ts = ts[(ts >= start_day) & (ts <= end_day)]
                whole = np.floor(ts)
                _, ra, _ = sats[a].sgp4_array(whole + JD_OF_DS50_ORIGIN, ts - whole)
                _, rb, _ = sats[b].sgp4_array(whole + JD_OF_DS50_ORIGIN, ts - whole)
                dist = np.linalg.norm(ra - rb, axis=1)
                m = int(np.argmin(dist))
                centre = ts[m]
            best = min(best, (float(dist[m]), float(centre)))
        if best[0] < THRESHOLD:
            found[(a, b)] = best
    return found, time.perf_counter() - began, len(candidates)


def shell_passing_pairs(lines, start_day):
    """How many pairs pass the shell test at THRESHOLD with each object's radii sampled by the
    sgp4 package every 10 minutes of the day (inside its bounded shell)."""
    array = SatrecArray([Satrec.twoline2rv(*pair) for pair in lines])
    days = start_day + np.arange(0, 145) / 144
    _, r, _ = array.sgp4(np.floor(days) + JD_OF_DS50_ORIGIN, days - np.floor(days))
    radius = np.linalg.norm(r, axis=2)
    low, high = radius.min(axis=1), radius.max(axis=1)
    count = 0
    for i in range(len(lines) - 1):
        lo, hi = low[i + 1:], high[i + 1:]
        count += int(np.count_nonzero((low[i] <= hi + THRESHOLD) & (lo <= high[i] + THRESHOLD)))
    return count


# ---- the run ----------------------------------------------------------------------------------

def main():
    args = sys.argv[1:]
    ours_only = "--ours-only" in args
    args = [a for a in args if a != "--ours-only"]
    count = int(args[0]) if args else 10000
    thread_counts = [int(t) for t in args[1:]] or [1, 8]
    results = []
    for threads in thread_counts:
        done = subprocess.run([sys.executable, __file__, "--child", str(count), str(threads)],
                              capture_output=True, text=True, check=True)
        results.append(json.loads(done.stdout))
        r = results[-1]
        print(f"selvarin, {threads} thread(s): close approaches cold {r['ca_cold_s']:.2f} s, "
              f"pair phase (warm) {r['ca_warm_s']:.2f} s, {len(r['approaches'])} approaches; "
              f"proximity (warm) {r['proximity_warm_s']:.2f} s; field of view of "
              f"{r['fov_members']} {1000 * r['fov_s']:.1f} ms ({r['fov_candidates']} kept)",
              flush=True)

    one = next((r for r in results if r["threads"] == 1), None)
    many = max(results, key=lambda r: r["threads"])
    if one is not None and many is not one:
        print(f"pair phase {one['threads']} / {many['threads']} threads: "
              f"{one['ca_warm_s'] / many['ca_warm_s']:.2f}x")
    for r in results:
        assert r["approaches"] == many["approaches"], "results differ between thread counts"

    from selvarin._selvarin.enums import TimeSystem
    from selvarin._selvarin.time import Epoch
    start_day = Epoch.from_iso(START_ISO, TimeSystem.UTC).days_since_1950
    lines = lines_of(population(count))
    if one is not None:
        passing = shell_passing_pairs(lines, start_day)
        print(f"pair phase on 1 thread per pair passing the shell test: "
              f"{1e6 * one['ca_warm_s'] / passing:.2f} us ({passing} pairs pass with the radii "
              f"sampled every 10 minutes, fewer than the bounded shells pass: an upper bound)")
    if ours_only:
        return
    found, seconds, screened = reference(lines, start_day)
    print(f"reference (SatrecArray every 60 s, numpy grid, sgp4 refinement), one thread: "
          f"{seconds:.2f} s, {screened} candidate pairs refined, {len(found)} approaches")

    if one is not None:
        print(f"ratio selvarin 1 thread / reference: {one['ca_cold_s'] / seconds:.2f}")
    approaches = {(a, b): (d, t) for a, b, d, t in many["approaches"]}

    # Agreement within the two interpolation errors.
    involved = sorted({k for pair in set(found) | set(approaches) for k in pair})
    errors = interpolation_errors(lines, involved)
    missed, off, at_ends, extra = [], [], [], []
    for pair, (distance, when) in found.items():
        e = errors[pair[0]] + errors[pair[1]]
        if min(when - start_day, start_day + 1 - when) * 86400 < 1.0:
            at_ends.append(pair)
            continue
        if pair not in approaches:
            if distance < THRESHOLD - e:
                missed.append((pair, distance, e))
        elif abs(approaches[pair][0] - distance) > e:
            off.append((pair, distance, approaches[pair][0], e))
    for pair, (distance, _) in approaches.items():
        if pair not in found and distance < THRESHOLD - errors[pair[0]] - errors[pair[1]]:
            extra.append((pair, distance))
    worst = max(errors.values()) if errors else 0.0
    print(f"agreement: {len(set(found) & set(approaches))} approaches in both; "
          f"{len(missed)} of the reference's below the threshold less the two errors missed; "
          f"{len(off)} distances off by more than the two errors; {len(extra)} found only by "
          f"selvarin well inside the threshold; {len(at_ends)} reference minima at an end of "
          f"the day; interpolation errors up to {worst:.3f} km")
    for item in missed + off + extra:
        print("  ", item)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        print(json.dumps(run_selvarin(int(sys.argv[2]), int(sys.argv[3]))))
    else:
        main()
