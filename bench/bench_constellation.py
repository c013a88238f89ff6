"""All-pairs screening of a mixed population over one day, side by side with what a user would
write instead with the sgp4 package, numpy and scipy's spatial index, on the same objects in the
same run.

Needs, beside the installed package: numpy, the sgp4 package and scipy (`make install` brings
the first two; then `.venv/bin/python -m pip install scipy`).

Population (seeded): 40% in a 550-km shell (540-560 km, four inclination families), 30% other
low orbits (400-1,400 km), 10% eccentric orbits (perigee 300-1,000 km, apogee 2,000-40,000 km),
10% medium orbits (GPS- and Galileo-like) and 10% geostationary ones.

- selvarin: Constellation.get_ca_report_vs_many at 10 km, one process per thread
  count (the pool is sized once per process): from cold (ephemerides built on the calling
  thread, then the pair phase on the pool) and warm (ephemerides cached: the pair phase
  alone). Also get_proximity_report_vs_many and the field-of-view report of three times the
  population.
- Reference, on one thread: SatrecArray positions and velocities every 60 s; at each sample
  cKDTree.query_pairs at the threshold plus what two objects can close in half a step (the
  sample's two largest speeds times 30 s) plus the curvature of their paths in that time; the
  pairs' straight-line closest approaches within the half steps; one candidate per local minimum
  of a pair's sampled distances; Newton steps on Satrec.sgp4 states (two-body accelerations in
  the derivative) to the time of closest approach. Both sides parse their element sets before
  the clock starts.
- Agreement, pair by pair (each side gives a pair's smallest separation below the threshold):
  a pair both sides find must have distances within the two objects' measured interpolation
  errors of each other (their 10-minute ephemerides against sgp4 at the steps' quarter points,
  enlarged by a fifth); a pair found by one side only is explained when the other side's own
  positions (our tables, or the sgp4 states) stay at least the threshold apart within two
  minutes of the time found; the reference's minima at an end of the day (the separation still
  shrinking there) are counted apart, as the search reports times of closest approach only.

Usage: python bench/bench_constellation.py [--ours-only] [objects] [threads ...]
(--ours-only leaves out the reference, and so the ratio to it and the agreement check.)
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
from scipy.spatial import cKDTree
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


def ephemerides(lines, pair):
    """The 10-minute ephemerides of the day of a pair of objects."""
    from selvarin._selvarin.bodies import Satellite
    from selvarin._selvarin.elements import TLE
    from selvarin._selvarin.enums import TimeSystem
    from selvarin._selvarin.time import Epoch, TimeSpan

    start = Epoch.from_iso(START_ISO, TimeSystem.UTC)
    end = start + TimeSpan.from_days(1)
    return [Satellite.from_tle(TLE.from_lines(*lines[k])).get_ephemeris(
        start, end, TimeSpan.from_minutes(10)) for k in pair]


def separation(tables, day):
    """The distance (km) between two ephemerides' interpolated positions at a UTC day count."""
    from selvarin._selvarin.enums import TimeSystem
    from selvarin._selvarin.time import Epoch

    epoch = Epoch.from_days_since_1950(day, TimeSystem.UTC)
    a, b = (t.get_state_at_epoch(epoch).position for t in tables)
    return math.dist((a.x, a.y, a.z), (b.x, b.y, b.z))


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

MU = 398600.8  # km^3/s^2, WGS-72 as SGP4 uses
STEP_S = 60.0
# The straight line through a sample strays from the relative path of two objects at most
# ½ |Δa| (step / 2)^2 within half a step; Δa, the difference of their gravity, is at most
# 2 µ s / r^3 for a separation s of at most a gate's width (about 630 km) above 100 km
# altitude: 0.8 km. Two kilometres cover it.
CURVE_KM = 2.0


def reference(sats, start_day):
    """Close approaches below THRESHOLD with a spatial index, as a user would screen with the
    sgp4 package and scipy: each pair's smallest separation inside the day, {(i, j): (km, day
    count)}; the pairs closer only at an end of the day, {(i, j): km}; the time it took and the
    number of candidate minima refined."""
    began = time.perf_counter()
    array = SatrecArray(sats)
    samples = int(round(86400 / STEP_S)) + 1
    days = start_day + np.arange(samples) * STEP_S / 86400
    whole = np.floor(days)
    error, r, v = array.sgp4(whole + JD_OF_DS50_ORIGIN, days - whole)
    half = STEP_S / 2
    found_i, found_j, found_t, found_d, found_k = [], [], [], [], []
    for k in range(samples):
        alive = np.flatnonzero(error[:, k] == 0)
        p, w = r[alive, k], v[alive, k]
        # Two objects within the threshold at some time within half a step of the sample are
        # at most the threshold, plus what they can close in half a step at their greatest
        # relative speed (at most the two largest speeds of the sample), plus the curvature
        # apart at the sample.
        fastest = np.partition(np.linalg.norm(w, axis=1), -2)[-2:].sum()
        gate = THRESHOLD + fastest * half + CURVE_KM
        pairs = cKDTree(p).query_pairs(gate, output_type="ndarray")
        if len(pairs) == 0:
            continue
        a, b = pairs[:, 0], pairs[:, 1]
        dr, dv = p[a] - p[b], w[a] - w[b]
        # The straight-line closest approach within the sample's half steps (inside the day).
        low = 0.0 if k == 0 else -half
        high = 0.0 if k == samples - 1 else half
        t = np.clip(-np.einsum("ij,ij->i", dr, dv) / np.maximum(np.einsum("ij,ij->i", dv, dv),
                                                                 1e-12), low, high)
        d = np.linalg.norm(dr + dv * t[:, None], axis=1)
        near = d < THRESHOLD + CURVE_KM
        found_i.append(alive[a[near]])
        found_j.append(alive[b[near]])
        found_t.append(k * STEP_S + t[near])
        found_d.append(d[near])
        found_k.append(np.full(int(near.sum()), k))
    del r, v
    if not found_i:
        return {}, {}, time.perf_counter() - began, 0
    i, j = np.concatenate(found_i), np.concatenate(found_j)
    t, d, k = np.concatenate(found_t), np.concatenate(found_d), np.concatenate(found_k)
    swap = i > j
    i[swap], j[swap] = j[swap], i[swap]
    # One candidate per local minimum of a pair's sampled distances over consecutive samples.
    order = np.lexsort((k, j, i))
    i, j, t, d, k = i[order], j[order], t[order], d[order], k[order]
    same_pair = (i[1:] == i[:-1]) & (j[1:] == j[:-1]) & (k[1:] == k[:-1] + 1)
    after_previous = np.concatenate(([True], ~same_pair | (d[1:] <= d[:-1])))
    before_next = np.concatenate((~same_pair | (d[:-1] < d[1:]), [True]))
    keep = after_previous & before_next
    i, j, t = i[keep], j[keep], t[keep]

    # Newton steps on the sgp4 states: the separation's rate dr.dv is zero at the minimum, its
    # derivative dv.dv + dr.da (two-body accelerations).
    minima = {}
    for a, b, seconds in zip(i.tolist(), j.tolist(), t.tolist()):
        sa, sb = sats[a], sats[b]
        for iteration in range(8):
            day = start_day + seconds / 86400
            whole_day = math.floor(day)
            jd, fr = whole_day + JD_OF_DS50_ORIGIN, day - whole_day
            ea, ra, va = sa.sgp4(jd, fr)
            eb, rb, vb = sb.sgp4(jd, fr)
            if ea or eb:
                break
            dr = (ra[0] - rb[0], ra[1] - rb[1], ra[2] - rb[2])
            dv = (va[0] - vb[0], va[1] - vb[1], va[2] - vb[2])
            ka = -MU / math.sqrt(ra[0] ** 2 + ra[1] ** 2 + ra[2] ** 2) ** 3
            kb = -MU / math.sqrt(rb[0] ** 2 + rb[1] ** 2 + rb[2] ** 2) ** 3
            da = (ka * ra[0] - kb * rb[0], ka * ra[1] - kb * rb[1], ka * ra[2] - kb * rb[2])
            rate = dr[0] * dv[0] + dr[1] * dv[1] + dr[2] * dv[2]
            speed2 = dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]
            slope = speed2 + dr[0] * da[0] + dr[1] * da[1] + dr[2] * da[2]
            step = -rate / (slope if slope > 0 else max(speed2, 1e-12))
            step = max(-STEP_S, min(STEP_S, step))
            moved = max(0.0, min(86400.0, seconds + step))
            if abs(moved - seconds) < 1e-3 or iteration == 7:
                break
            seconds = moved
        if ea or eb:
            continue
        distance = math.sqrt(dr[0] ** 2 + dr[1] ** 2 + dr[2] ** 2)
        at_end = (seconds <= 0.0 and rate >= 0) or (seconds >= 86400.0 and rate <= 0)
        minima.setdefault((a, b), []).append((seconds, distance, at_end))

    # The pair's smallest separation below the threshold, as the search reports; a pair whose
    # only such minima lie at an end of the day is counted apart.
    found, at_ends = {}, {}
    for pair, items in minima.items():
        inside = [(distance, seconds) for seconds, distance, at_end in items if not at_end]
        ends = [(distance, seconds) for seconds, distance, at_end in items if at_end]
        best = min(inside, default=(math.inf, 0.0))
        if best[0] < THRESHOLD:
            found[pair] = (best[0], start_day + best[1] / 86400)
        elif min(ends, default=(math.inf, 0.0))[0] < THRESHOLD:
            at_ends[pair] = min(ends)[0]
    return found, at_ends, time.perf_counter() - began, int(keep.sum())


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
    sats = [Satrec.twoline2rv(*pair) for pair in lines]
    found, at_ends, seconds, refined = reference(sats, start_day)
    print(f"reference (SatrecArray every 60 s, cKDTree pairs, Newton steps on sgp4), one "
          f"thread: {seconds:.2f} s, {refined} candidate minima refined, {len(found)} approaches "
          f"({len(at_ends)} more pairs closest at an end of the day)", flush=True)
    for r in results:
        print(f"ratio selvarin {r['threads']} thread(s) / reference: "
              f"{r['ca_cold_s'] / seconds:.2f}")

    # Agreement, pair by pair, within the two objects' interpolation errors.
    approaches = {(a, b): (d, t) for a, b, d, t in many["approaches"]}
    involved = sorted({k for pair in set(found) | set(approaches) for k in pair})
    errors = interpolation_errors(lines, involved)
    both = sorted(set(found) & set(approaches))
    gaps = [abs(approaches[pair][0] - found[pair][0]) for pair in both]
    off = [(pair, found[pair][0], approaches[pair][0], errors[pair[0]] + errors[pair[1]])
           for pair, gap in zip(both, gaps) if gap > errors[pair[0]] + errors[pair[1]]]
    only = [("reference", pair, *found[pair]) for pair in sorted(set(found) - set(approaches))]
    only += [("selvarin", pair, *approaches[pair])
             for pair in sorted(set(approaches) - set(found))]
    # A pair found by one side only is explained when the other side's own positions stay at
    # least the threshold apart around the time found: our 10-minute tables, or the sgp4 states,
    # within two minutes of it.
    around = np.arange(-120, 120.5, 0.5) / 86400
    explained, unexplained, shift = {"reference": [], "selvarin": []}, [], 0.0
    for side, pair, distance, when in only:
        tables = ephemerides(lines, pair)
        by_tables = min(separation(tables, when + s) for s in around)
        days = when + around
        whole = np.floor(days)
        _, ra, _ = sats[pair[0]].sgp4_array(whole + JD_OF_DS50_ORIGIN, days - whole)
        _, rb, _ = sats[pair[1]].sgp4_array(whole + JD_OF_DS50_ORIGIN, days - whole)
        by_sgp4 = float(np.linalg.norm(ra - rb, axis=1).min())
        other = by_tables if side == "reference" else by_sgp4
        shift = max(shift, abs(by_tables - by_sgp4))
        if other >= THRESHOLD:
            explained[side].append(other)
        else:
            unexplained.append((side, pair, distance, when, by_tables, by_sgp4))
    worst = max(errors.values()) if errors else 0.0
    print(f"agreement: {len(both)} approaches in both, distances within "
          f"{max(gaps, default=0.0):.3f} km of each other (median "
          f"{float(np.median(gaps)) if gaps else 0.0:.4f} km), {len(off)} apart by more than the "
          f"two objects' interpolation errors (up to {worst:.3f} km an object)")
    print(f"  {len(explained['reference'])} found by the reference only, where our tables stay "
          f"{min(explained['reference'], default=math.nan):.3f} to "
          f"{max(explained['reference'], default=math.nan):.3f} km apart; "
          f"{len(explained['selvarin'])} by selvarin only, where the sgp4 states stay "
          f"{min(explained['selvarin'], default=math.nan):.3f} to "
          f"{max(explained['selvarin'], default=math.nan):.3f} km apart (tables and sgp4 up to "
          f"{shift:.3f} km apart there); {len(unexplained)} not so explained; "
          f"{sum(o[0] == 'selvarin' and o[1] in at_ends for o in only)} of selvarin's only "
          f"closest at an end of the day for the reference")
    for item in unexplained:
        print("   only", item)
    for item in off:
        print("   apart:", item)

if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        print(json.dumps(run_selvarin(int(sys.argv[2]), int(sys.argv[3]))))
    else:
        main()
