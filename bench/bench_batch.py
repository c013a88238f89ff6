"""Batch propagation: BatchPropagator.propagate_batch against the sgp4 package's SatrecArray.

Both propagate the same element sets to the same times in one run, on one thread. The reference
time includes building one Python object per state (a pair of position and velocity lists), as
propagate_batch builds one CartesianState per state; its time without them is printed too.

Usage: python bench/bench_batch.py [satellites] [times]
"""
import os
import sys
import time

import numpy as np
from sgp4.api import Satrec, SatrecArray

from selvarin._selvarin.elements import KeplerianElements, KeplerianState, TLE
from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.propagation import BatchPropagator
from selvarin._selvarin.time import Epoch, TimeSpan

JD_OF_DS50_ORIGIN = 2433281.5


def element_sets(count):
    """`count` element sets at one epoch: near-Earth orbits of 400 to 1500 km and, one in ten,
    deep-space orbits (12-hour Molniya-like and geosynchronous), as a catalogue mixes them."""
    epoch = Epoch.from_iso("2024-06-01T00:00:00", TimeSystem.UTC)
    rng = np.random.default_rng(7)
    tles = []
    for i in range(count):
        if i % 10 == 9:
            a, e, inc = (26560.0, 0.7, 63.4) if i % 20 == 9 else (42164.0, 0.0005, 0.05)
        else:
            a, e, inc = 6378.135 + rng.uniform(400, 1500), rng.uniform(0, 0.02), rng.uniform(0, 110)
        elements = KeplerianElements(a, e, inc, rng.uniform(0, 360), rng.uniform(0, 360),
                                     rng.uniform(0, 360))
        tles.append(TLE.from_elements(KeplerianState(epoch, elements, ReferenceFrame.TEME,
                                                     KeplerianType.MeanKozaiGP),
                                      norad_id=i + 1))
    return tles


def best_of(runs, work):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        work()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    satellites = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    times = int(sys.argv[2]) if len(sys.argv) > 2 else 144
    tles = element_sets(satellites)
    pairs = [tle.lines for tle in tles]
    epochs = [tles[0].epoch + TimeSpan.from_days(k / times) for k in range(times)]
    propagator = BatchPropagator()
    ours = best_of(3, lambda: propagator.propagate_batch(tles, epochs))

    sats = SatrecArray([Satrec.twoline2rv(a, b) for a, b in pairs])
    jd = np.array([e.days_since_1950 + JD_OF_DS50_ORIGIN for e in epochs])
    whole, fraction = np.floor(jd), jd - np.floor(jd)

    def reference():
        error, r, v = sats.sgp4(whole, fraction)
        return [list(zip(rows_r, rows_v)) for rows_r, rows_v in zip(r.tolist(), v.tolist())]

    theirs = best_of(3, reference)
    theirs_raw = best_of(3, lambda: sats.sgp4(whole, fraction))
    states = satellites * times
    print(f"states: {states} ({satellites} satellites x {times} times), one thread")
    print(f"selvarin propagate_batch:        {ours * 1e9 / states:8.1f} ns per state")
    print(f"sgp4 SatrecArray + tuples:       {theirs * 1e9 / states:8.1f} ns per state")
    print(f"sgp4 SatrecArray alone:          {theirs_raw * 1e9 / states:8.1f} ns per state")
    print(f"ratio (selvarin / reference):    {ours / theirs:8.2f}")


if __name__ == "__main__":
    os.environ.setdefault("OMP_NUM_THREADS", "1")
    main()
