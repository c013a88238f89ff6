"""Reference timing for bench_sgp4: the sgp4 package's compiled SatrecArray on the same element
lines and times. Prints "seconds <s>" (the best of three runs) and the count of failed states.

Usage: bench_sgp4_ref.py <tle file> <first Julian date> <times> <step in days> [states file]

With a states file it also writes the package's states there for bench_sgp4 to compare: per
satellite and time, in that order, the error code and x, y, z, vx, vy, vz as 7 float64 values.
"""
import sys
import time

import numpy as np
import sgp4
from sgp4.api import Satrec, SatrecArray, accelerated


def main():
    path, jd0, count, step = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    with open(path) as f:
        lines = f.read().splitlines()
    sats = [Satrec.twoline2rv(lines[k], lines[k + 1]) for k in range(0, len(lines) - 1, 2)]
    array = SatrecArray(sats)
    # Whole and fractional Julian dates, as the package asks for them.
    jd = np.full(count, np.floor(jd0))
    fr = (jd0 - np.floor(jd0)) + step * np.arange(count)
    best = None
    for _ in range(3):
        start = time.perf_counter()
        e, r, v = array.sgp4(jd, fr)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"sgp4 {sgp4.__version__} accelerated={accelerated} satellites={len(sats)} "
          f"failed={int(np.count_nonzero(e))}")
    print(f"seconds {best:.6f}")
    if len(sys.argv) > 5:
        out = np.concatenate([e[:, :, None].astype(np.float64), r, v], axis=2)
        out.astype(np.float64).tofile(sys.argv[5])


if __name__ == "__main__":
    main()
