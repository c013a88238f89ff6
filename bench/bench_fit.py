"""The orbit fit against a reference fit written here on numpy and the sgp4 package, and the
best-fit TLE of a LEO and a GEO catalogue on one and on all threads.

Both fits take the same observations (a 15.5 rev/day LEO seen from four ground sites over a
day, noise 0.001 degrees) and the same a priori (0.05 degrees off in mean anomaly, 1e-4 rev/day
in mean motion, already at the fit epoch), and follow the same rule: the six equinoctial
elements a_f, a_g, chi, psi, mean longitude and mean motion (the reference's sixth is the Kozai
mean motion of its element set), forward differences with steps 1e-6 (1e-8 for the mean
longitude), weights 1 / noise^2, Cholesky on the normal equations, stop when the weighted RMS
changes by less than 0.001 or after 20 iterations. The reference propagates with
Satrec.sgp4_array, one call per element set and iteration. Timing: best of several rounds,
the two alternating, one thread for ours.

Beside them a floor: the propagations alone that the fit makes (one per observation for the
estimate and for each of the six perturbed copies, in every iteration), timed as a single
Satrec.sgp4_array call over that many times. Neither fit can do its work in less.

    .venv/bin/python bench/bench_fit.py
"""
import math
import os
import subprocess
import sys
import time

# numpy's own worker threads would spin beside the timed calls.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np
from sgp4.api import WGS72, Satrec

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

ROUNDS = 15
COUNTS = (100, 400)
MINUTES_PER_DAY = 1440.0
STEPS = np.array([1e-6, 1e-6, 1e-6, 1e-6, 1e-8, 1e-6])


def equinoctial(satrec):
    e, i, node, w, m = satrec.ecco, satrec.inclo, satrec.nodeo, satrec.argpo, satrec.mo
    t = math.tan(i / 2.0)
    return np.array([e * math.cos(w + node), e * math.sin(w + node), t * math.sin(node),
                     t * math.cos(node), math.degrees(m + w + node) % 360.0,
                     satrec.no_kozai * MINUTES_PER_DAY / (2.0 * math.pi)])


def satrec_of(x, epoch, b_star):
    af, ag, chi, psi, longitude, n = x
    e = math.hypot(af, ag)
    node = math.atan2(chi, psi)
    w = math.atan2(ag, af) - node
    m = math.radians(longitude) - w - node
    satrec = Satrec()
    satrec.sgp4init(WGS72, "i", 25544, epoch, b_star, 0.0, 0.0, e, w % (2 * math.pi),
                    2.0 * math.atan(math.hypot(chi, psi)), m % (2 * math.pi),
                    n * 2.0 * math.pi / MINUTES_PER_DAY, node % (2 * math.pi))
    return satrec


def predict(satrec, jd, fr, sites):
    error, r, _ = satrec.sgp4_array(jd, fr)
    los = r - sites
    ra = np.degrees(np.arctan2(los[:, 1], los[:, 0])) % 360.0
    dec = np.degrees(np.arcsin(los[:, 2] / np.linalg.norm(los, axis=1)))
    out = np.empty(2 * len(ra))
    out[0::2], out[1::2] = ra, dec
    return out


def wrap(values):
    values[0::2] = np.where(values[0::2] > 180.0, values[0::2] - 360.0,
                            np.where(values[0::2] < -180.0, values[0::2] + 360.0,
                                     values[0::2]))
    return values


def reference_fit(lines, jd, fr, sites, measured, weights):
    start = Satrec.twoline2rv(*lines, WGS72)
    epoch, b_star = start.jdsatepoch + start.jdsatepochF - 2433281.5, start.bstar
    x = equinoctial(start)
    previous = None
    for iteration in range(1, 21):
        predicted = predict(satrec_of(x, epoch, b_star), jd, fr, sites)
        h = np.empty((len(measured), 6))
        for k in range(6):
            moved = x.copy()
            moved[k] += STEPS[k]
            difference = predict(satrec_of(moved, epoch, b_star), jd, fr, sites) - predicted
            difference[0::2] = (difference[0::2] + 180.0) % 360.0 - 180.0
            h[:, k] = difference / STEPS[k]
        y = wrap(measured - predicted)
        hw = h * weights[:, None]
        normal = h.T @ hw
        rhs = hw.T @ y
        rms = math.sqrt(float(y @ (weights * y)) / len(y))
        converged = previous is not None and abs(rms - previous) < 0.001
        previous = rms
        factor = np.linalg.cholesky(normal)
        x = x + np.linalg.solve(factor.T, np.linalg.solve(factor, rhs))
        if converged:
            break
    return satrec_of(x, epoch, b_star), iteration, rms


def problem(count):
    import fit_truth as ft
    from selvarin._selvarin.enums import TimeSystem
    from selvarin._selvarin.time import Epoch
    truth = ft.satrec_of(ft.tle_lines(24150.5, 51.64, 120.0, 0.0005, 90.0, 45.0, 15.5))
    start = Epoch.from_iso("2024-05-29T12:00:00.000", TimeSystem.UTC).days_since_1950
    seen = ft.passes(truth, start, 1.0, 20.0, 5.0)
    samples = [seen[round(k * (len(seen) - 1) / (count - 1))] for k in range(count)]
    observations = ft.observations(truth, samples, 0.001, np.random.default_rng(count))
    prior = ft.satellite_of(ft.tle_lines(24150.5, 51.64, 120.0, 0.0005, 90.0, 45.05, 15.5001))
    last = max(t for t, _ in samples)
    prior.step_to_epoch(Epoch.from_days_since_1950(last, TimeSystem.UTC))
    times = np.array([t for t, _ in samples])
    jd = 2433281.5 + np.floor(times)
    fr = times - np.floor(times)
    sites = np.array([ft.site_teme(site, t) for t, site in samples])
    measured = np.empty(2 * count)
    measured[0::2] = [o.right_ascension for o in observations]
    measured[1::2] = [o.declination for o in observations]
    weights = np.full(2 * count, 1.0 / 0.001**2)
    return observations, prior, (jd, fr, sites, measured, weights)


def compare(count):
    from selvarin._selvarin.estimation import BatchLeastSquares
    observations, prior, arrays = problem(count)
    lines = prior.to_tle().lines
    jd, fr, sites, _, _ = arrays
    start = Satrec.twoline2rv(*lines, WGS72)
    ours_best = reference_best = floor_best = math.inf
    for _ in range(ROUNDS):
        fit = BatchLeastSquares(observations, prior)
        started = time.perf_counter()
        fit.solve()
        ours_best = min(ours_best, time.perf_counter() - started)
        started = time.perf_counter()
        reference, iterations, rms = reference_fit(lines, *arrays)
        reference_best = min(reference_best, time.perf_counter() - started)
        copies = 7 * fit.iteration_count
        floor_jd, floor_fr = np.tile(jd, copies), np.tile(fr, copies)
        started = time.perf_counter()
        start.sgp4_array(floor_jd, floor_fr)
        floor_best = min(floor_best, time.perf_counter() - started)
    _, r_reference, _ = reference.sgp4_array(jd, fr)
    ours = fit.current_estimate
    ours_satrec = Satrec.twoline2rv(*ours.to_tle().lines, WGS72)
    _, r_ours, _ = ours_satrec.sgp4_array(jd, fr)
    distance = float(np.linalg.norm(r_ours - r_reference, axis=1).max())
    print(f"{count} observations: solve {ours_best * 1e3:.2f} ms ({fit.iteration_count} "
          f"iterations, weighted RMS {fit.weighted_rms:.4f}); reference "
          f"{reference_best * 1e3:.2f} ms ({iterations} iterations, weighted RMS {rms:.4f}); "
          f"time ratio {ours_best / reference_best:.3f}; largest distance between the two "
          f"results over the arc {distance:.2e} km")
    print(f"    floor: the fit's {len(floor_jd)} propagations in one Satrec.sgp4_array call "
          f"{floor_best * 1e3:.2f} ms (reference / floor {reference_best / floor_best:.2f}, "
          f"solve / floor {ours_best / floor_best:.2f})")


def best_fit_timing():
    import fit_truth as ft
    from selvarin._selvarin import get_thread_count
    from selvarin._selvarin.catalogs import TLECatalog
    from selvarin._selvarin.enums import TimeSystem
    from selvarin._selvarin.time import Epoch
    cases = {
        "LEO": ft.tle_lines(24150.5, 51.64, 120.0, 0.0005, 90.0, 45.0, 15.5, b_star=1e-4),
        "GEO": ft.tle_lines(24150.5, 0.05, 80.0, 0.0002, 10.0, 200.0, 1.0027),
    }
    for name, lines in cases.items():
        catalog = TLECatalog()
        start = ft.TLE.from_lines(*lines).epoch.days_since_1950
        for k in range(3):
            satellite = ft.satellite_of(lines)
            satellite.id = f"{name}-{k}"
            satellite.step_to_epoch(Epoch.from_days_since_1950(start + 0.5 * k, TimeSystem.UTC))
            catalog.add(satellite.to_tle())
        best = math.inf
        for _ in range(ROUNDS):
            started = time.perf_counter()
            catalog.fit_best_tle()
            best = min(best, time.perf_counter() - started)
        print(f"fit_best_tle of 3 {name} TLEs on {get_thread_count()} threads: "
              f"{best * 1e3:.2f} ms")


def main():
    if len(sys.argv) > 1:
        from selvarin._selvarin import set_thread_count
        set_thread_count(int(sys.argv[1]))
        if sys.argv[1] == "1":
            for count in COUNTS:
                compare(count)
        best_fit_timing()
        return
    for threads in ("1", str(os.cpu_count())):
        subprocess.run([sys.executable, __file__, threads], check=True)


if __name__ == "__main__":
    main()
