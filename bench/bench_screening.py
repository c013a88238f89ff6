"""Screening throughput on one thread: ephemeris samples per second and close-approach pair scans
per second over one day at the 10-minute step, side by side with the sgp4 package and numpy.

- Samples: Satellite.get_ephemeris for fresh satellites against SatrecArray.sgp4 at the same
  times (states only, no interpolation table).
- Pair scans: Satellite.get_close_approach over every pair of cached ephemerides (a threshold
  that keeps every pair, so no shell screening) against numpy's pairwise distances at the same
  145 samples (a scan without refinement between samples).

Usage: python bench/bench_screening.py [satellites]
"""
import sys
import time

import numpy as np
from sgp4.api import Satrec, SatrecArray

from selvarin._selvarin import set_thread_count
from selvarin._selvarin.bodies import Satellite
from selvarin._selvarin.elements import KeplerianElements, KeplerianState, TLE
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
        samples = sum(s.get_ephemeris(start, end, step).number_of_states for s in satellites)
        ours_samples = min(ours_samples, time.perf_counter() - began)

    array = SatrecArray([Satrec.twoline2rv(*t.lines) for t in tles])
    jd = start.days_since_1950 + JD_OF_DS50_ORIGIN + np.arange(145) / 144
    for _ in range(3):
        began = time.perf_counter()
        _, r, _ = array.sgp4(np.floor(jd), jd - np.floor(jd))
        theirs_samples = min(theirs_samples, time.perf_counter() - began)

    pairs = count * (count - 1) // 2
    began = time.perf_counter()
    for i in range(count):
        for j in range(i + 1, count):
            satellites[i].get_close_approach(satellites[j], start, end, 1e5)
    ours_pairs = time.perf_counter() - began

    began = time.perf_counter()
    for i in range(count):
        np.linalg.norm(r[i + 1:] - r[i], axis=2).min(axis=1)
    theirs_pairs = time.perf_counter() - began

    print(f"{count} satellites, one day at 10 minutes, one thread")
    print(f"ephemeris samples: selvarin {samples / ours_samples:12.0f} /s, "
          f"SatrecArray {samples / theirs_samples:12.0f} /s, "
          f"time ratio {ours_samples / theirs_samples:.2f}")
    print(f"pair scans:        selvarin {pairs / ours_pairs:12.0f} /s, "
          f"numpy       {pairs / theirs_pairs:12.0f} /s, "
          f"time ratio {ours_pairs / theirs_pairs:.2f}")


if __name__ == "__main__":
    main()
