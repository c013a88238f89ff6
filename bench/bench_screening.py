"""Screening throughput on one thread: ephemeris samples per second, and the cost of one
close-approach pair search over one day at the 10-minute step, side by side with the sgp4
package and numpy in the same run.

- Samples: Satellite.get_ephemeris for fresh satellites against SatrecArray.sgp4 at the same
  times (states only, no interpolation table).
- Pair searches: Ephemeris.get_close_approach over every pair of the one-day ephemerides of a
  shell of satellites near 550 km (every pair passes any radial shell test), in microseconds
  per pair:
    * "every minimum refined": a threshold (1e5 km) that no step of the scan can be shown to
      stay above, so every candidate minimum is refined by Newton steps on the interpolated
      states, as the search did before it bounded each step;
    * "10 km threshold": the screening case, where a step whose interpolated separation
      provably stays above the threshold is not refined;
    * numpy: the pairwise distances at the same 145 samples (a scan without refinement), the
      cheapest thing a user could do instead.
  The Python call itself is timed apart (a search between tables that share no time returns
  at once) and subtracted, so the figures are the search's own cost.

Usage: python bench/bench_screening.py [satellites]
"""
import sys
import time

import numpy as np
from sgp4.api import Satrec, SatrecArray

from selvarin._selvarin import set_thread_count
from selvarin._selvarin.bodies import Satellite
from selvarin._selvarin.elements import (CartesianState, CartesianVector, Ephemeris,
                                         KeplerianElements, KeplerianState, TLE)
from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.time import Epoch, TimeSpan

JD_OF_DS50_ORIGIN = 2433281.5


def shell(count):
    epoch = Epoch.from_iso("2024-06-01T00:00:00", TimeSystem.UTC)
    rng = np.random.default_rng(11)
    tles = []
    for k in range(count):
        elements = KeplerianElements(6378.135 + rng.uniform(500, 600), rng.uniform(0, 0.003),
                                     rng.choice([43.0, 53.0, 70.0, 97.6]), rng.uniform(0, 360),
                                     rng.uniform(0, 360), rng.uniform(0, 360))
        state = KeplerianState(epoch, elements, ReferenceFrame.TEME, KeplerianType.MeanKozaiGP)
        tles.append(TLE.from_elements(state, norad_id=k + 1))
    return epoch, tles


def per_pair_seconds(tables, threshold):
    """Best of three passes over every pair, seconds per pair, with the number found."""
    count = len(tables)
    best = float("inf")
    for _ in range(3):
        found = 0
        began = time.perf_counter()
        for i in range(count):
            a = tables[i]
            for j in range(i + 1, count):
                if a.get_close_approach(tables[j], threshold) is not None:
                    found += 1
        best = min(best, time.perf_counter() - began)
    return best / (count * (count - 1) // 2), found


def call_overhead_seconds(pairs, start):
    """Seconds per Python call of a search that returns at once (tables sharing no time)."""
    a = Ephemeris("A", None, CartesianState(start, CartesianVector(7000.0, 0.0, 0.0),
                                            CartesianVector(0.0, 7.5, 0.0), ReferenceFrame.TEME))
    later = start + TimeSpan.from_days(2)
    b = Ephemeris("B", None, CartesianState(later, CartesianVector(7000.0, 0.0, 0.0),
                                            CartesianVector(0.0, 7.5, 0.0), ReferenceFrame.TEME))
    best = float("inf")
    for _ in range(3):
        began = time.perf_counter()
        for _ in range(pairs):
            a.get_close_approach(b, 10.0)
        best = min(best, time.perf_counter() - began)
    return best / pairs


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    set_thread_count(1)
    start, tles = shell(count)
    end = start + TimeSpan.from_days(1)
    step = TimeSpan.from_minutes(10)

    # Best of three runs each; fresh satellites every run, so no cache answers.
    ours_samples = theirs_samples = float("inf")
    for _ in range(3):
        satellites = [Satellite.from_tle(t) for t in tles]
        began = time.perf_counter()
        tables = [s.get_ephemeris(start, end, step) for s in satellites]
        ours_samples = min(ours_samples, time.perf_counter() - began)
    samples = sum(t.number_of_states for t in tables)

    array = SatrecArray([Satrec.twoline2rv(*t.lines) for t in tles])
    jd = start.days_since_1950 + JD_OF_DS50_ORIGIN + np.arange(145) / 144
    for _ in range(3):
        began = time.perf_counter()
        _, r, _ = array.sgp4(np.floor(jd), jd - np.floor(jd))
        theirs_samples = min(theirs_samples, time.perf_counter() - began)

    pairs = count * (count - 1) // 2
    overhead = call_overhead_seconds(pairs, start)
    refined, _ = per_pair_seconds(tables, 1e5)
    screened, found = per_pair_seconds(tables, 10.0)

    numpy_pair = float("inf")
    for _ in range(3):
        began = time.perf_counter()
        for i in range(count):
            np.linalg.norm(r[i + 1:] - r[i], axis=2).min(axis=1)
        numpy_pair = min(numpy_pair, (time.perf_counter() - began) / pairs)

    us = 1e6
    print(f"{count} satellites near 550 km, one day at 10 minutes, one thread")
    print(f"ephemeris samples: selvarin {samples / ours_samples:12.0f} /s, "
          f"SatrecArray {samples / theirs_samples:12.0f} /s, "
          f"time ratio {ours_samples / theirs_samples:.2f}")
    print(f"pair search, microseconds per pair ({pairs} pairs; Python call "
          f"{overhead * us:.2f} us subtracted):")
    print(f"  every minimum refined (1e5 km)  {(refined - overhead) * us:8.2f}")
    print(f"  10 km threshold                 {(screened - overhead) * us:8.2f}"
          f"   ({found} approaches)")
    print(f"  numpy distances at the samples  {numpy_pair * us:8.2f}")
    print(f"  ratios: refined / 10 km {(refined - overhead) / (screened - overhead):.1f}, "
          f"10 km / numpy {(screened - overhead) / numpy_pair:.2f}")


if __name__ == "__main__":
    main()
