"""Resonant deep-space ephemerides over long spans: the time of Satellite.get_ephemeris for a
geostationary orbit (24-hour resonance) and a Molniya orbit (12-hour resonance) over 1, 2, 4
and 10 years from the element set's epoch at 10 minutes, with a digest of every table, side by
side with the sgp4 package at the same times.

- digest: the SHA-256 of each sample's day count, position and velocity packed as
  little-endian doubles in time order, so two builds (or two machines) can be compared to the
  bit: equal digests mean equal tables. The samples are read back with get_state_at_epoch at
  the grid epochs, which return the stored samples themselves; only the building is timed.
- reference: the compiled Satrec.sgp4_array of the sgp4 package at the same Julian dates
  (states only, no table), and the largest distance between its positions and the table's.

With --far, the cost of one propagation far from anything propagated before: in a fresh process
each (so no thread keeps a state of the orbit), one Satellite.get_state_at_epoch at 10,000,
50,000 and 99,999 days either side of the epoch, side by side with Satrec.sgp4 at the same time
in the same process (both integrate the resonance from the epoch); median, least and most of
the repeats. The Molniya set fails backwards beyond about -41,800 days (SGP4 error 1, in both);
such a call is timed all the same, as it integrates the whole way before it fails.

Usage: python bench/bench_deep_space.py [years ...]   (default: 1 2 4 10)
       python bench/bench_deep_space.py --far [repeats]   (default: 12)
"""
import hashlib
import json
import statistics
import struct
import subprocess
import sys
import time

from sgp4.api import WGS72, Satrec

from selvarin._selvarin.bodies import Satellite
from selvarin._selvarin.elements import TLE
from selvarin._selvarin.time import Epoch, TimeSpan

ORBITS = {
    # Case 28626 of the SGP4 verification set: geostationary, inclination 0.0019 degrees.
    "geostationary": (
        "1 28626U 05008A   06176.46683397 -.00000205  00000-0  10000-3 0  2190",
        "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891"),
    # Case 09880 of the same set: Molniya 1-36, 12-hour resonant, e = 0.707.
    "Molniya": (
        "1 09880U 77021A   06176.56157475  .00000421  00000-0  10000-3 0  9814",
        "2 09880  64.5968 349.3786 7069051 270.0229  16.3320  2.00813614112380"),
}
STEP_DAYS = 10.0 / 1440.0
DAYS_PER_YEAR = 365.25
JD_OF_DS50 = 2433281.5  # Julian date of day count 0.0
FAR_DAYS = (10_000, -10_000, 50_000, -50_000, 99_999, -99_999)


def table(lines, years):
    """Seconds to build the ephemeris, its samples (day count, position, velocity) as rows and
    the digest of their bits."""
    import numpy as np

    tle = TLE.from_lines(*lines)
    satellite = Satellite.from_tle(tle)
    start = tle.epoch
    end = start + TimeSpan.from_days(years * DAYS_PER_YEAR)
    began = time.perf_counter()
    ephemeris = satellite.get_ephemeris(start, end, TimeSpan.from_days(STEP_DAYS))
    seconds = time.perf_counter() - began
    digest = hashlib.sha256()
    first = start.days_since_1950
    rows = np.empty((ephemeris.number_of_states, 7))
    for k in range(ephemeris.number_of_states):
        at = Epoch.from_days_since_1950(first + k * STEP_DAYS, start.time_system)
        s = ephemeris.get_state_at_epoch(at)
        p, v = s.position, s.velocity
        row = (s.epoch.days_since_1950, p.x, p.y, p.z, v.x, v.y, v.z)
        rows[k] = row
        digest.update(struct.pack("<7d", *row))
    return seconds, rows, digest.hexdigest()


def reference(lines, days):
    """Seconds of Satrec.sgp4_array at the day counts, and its positions (km)."""
    import numpy as np

    satrec = Satrec.twoline2rv(*lines, WGS72)
    jd = JD_OF_DS50 + days
    whole = np.floor(jd)
    fraction = jd - whole
    began = time.perf_counter()
    errors, positions, _ = satrec.sgp4_array(whole, fraction)
    seconds = time.perf_counter() - began
    assert not errors.any()
    return seconds, positions


def far_once(name, days):
    """Prints the seconds of one cold propagation `days` from the epoch, ours and the sgp4
    package's, after one near the epoch (inside the states stored at initialisation) has warmed
    each call path. Numpy is not imported: its threads would run beside the measurement."""
    lines = ORBITS[name]
    satellite = Satellite.from_tle(TLE.from_lines(*lines))
    epoch = TLE.from_lines(*lines).epoch
    near, far = epoch + TimeSpan.from_days(1.0), epoch + TimeSpan.from_days(days)
    satellite.get_state_at_epoch(near)
    began = time.perf_counter()
    state = satellite.get_state_at_epoch(far)
    ours = time.perf_counter() - began
    Satrec.twoline2rv(*lines, WGS72).sgp4(*divmod(JD_OF_DS50 + near.days_since_1950, 1.0))
    satrec = Satrec.twoline2rv(*lines, WGS72)
    whole, fraction = divmod(JD_OF_DS50 + far.days_since_1950, 1.0)
    began = time.perf_counter()
    error, _, _ = satrec.sgp4(whole, fraction)
    theirs = time.perf_counter() - began
    print(json.dumps([ours, theirs, state is not None, error]))


def far(repeats):
    print(f"{'orbit':<14} {'days':>7} {'ms median':>9} {'least':>7} {'most':>7} "
          f"{'sgp4 ms':>8} {'ratio':>6}  outcome")
    for name in ORBITS:
        for days in FAR_DAYS:
            runs = [json.loads(subprocess.run(
                [sys.executable, __file__, "--far-once", name, str(days)], check=True,
                capture_output=True, text=True).stdout) for _ in range(repeats)]
            ours = [1e3 * run[0] for run in runs]
            theirs = statistics.median(1e3 * run[1] for run in runs)
            outcome = "propagated" if runs[0][2] else f"fails (sgp4: error {runs[0][3]})"
            print(f"{name:<14} {days:>7} {statistics.median(ours):>9.2f} {min(ours):>7.2f} "
                  f"{max(ours):>7.2f} {theirs:>8.2f} "
                  f"{statistics.median(ours) / theirs:>6.2f}  {outcome}", flush=True)


def main():
    if sys.argv[1:2] == ["--far-once"]:
        return far_once(sys.argv[2], float(sys.argv[3]))
    if sys.argv[1:2] == ["--far"]:
        return far(int(sys.argv[2]) if len(sys.argv) > 2 else 12)
    import numpy as np

    spans = [float(a) for a in sys.argv[1:]] or [1.0, 2.0, 4.0, 10.0]
    print(f"{'orbit':<14} {'years':>5} {'samples':>9} {'seconds':>9} {'us/sample':>10} "
          f"{'sgp4 s':>7} {'ratio':>6} {'max |dr| km':>11}  digest")
    for name, lines in ORBITS.items():
        for years in spans:
            seconds, rows, digest = table(lines, years)
            ref_seconds, positions = reference(lines, rows[:, 0])
            worst = float(np.max(np.linalg.norm(rows[:, 1:4] - positions, axis=1)))
            samples = len(rows)
            print(f"{name:<14} {years:>5g} {samples:>9} {seconds:>9.3f} "
                  f"{seconds / samples * 1e6:>10.2f} {ref_seconds:>7.3f} "
                  f"{seconds / ref_seconds:>6.2f} {worst:>11.2e}  {digest[:16]}", flush=True)


if __name__ == "__main__":
    main()
