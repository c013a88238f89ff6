"""Writes examples/catalog.txt: 400 element sets in the three-line layout (a "0 " name line,
then the two element lines), made from chosen mean elements with a fixed random seed:

- 160 members of a 550-km shell at 53 degrees in 10 planes 36 degrees apart, their altitudes
  spread over 549 to 551 km so that their phases drift against each other: members of crossing
  planes come within a few km of each other during a day;
- 100 other low orbits between 400 and 1,400 km at inclinations of 30 to 100 degrees;
- 50 sun-synchronous orbits between 600 and 800 km;
- 30 Molniya-type orbits (12-hour period, e about 0.72, 63.4 degrees, perigee in the south);
- 30 navigation-type medium orbits (GPS- and Galileo-like);
- 30 geostationary orbits.

Epochs lie in the second half of 2024 day 152 (31 May), before the day that the example
screens (1 June 2024). Catalogue numbers are unique, designators follow the launch year and
number of each group, and every line carries its check digit.

Run `python examples/make_catalog.py` to write the file again (the same bytes every time) and
`python examples/make_catalog.py --check` to count, with the sgp4 package, the pairs of shell
members that come within 10 km on 1 June 2024 (distances sampled every 10 s, each local minimum
that may lie within 10 km refined by golden-section search).
"""

import math
import random
import sys
from pathlib import Path

MU = 398600.8          # km^3/s^2, WGS-72
RE = 6378.135          # km, WGS-72
J2 = 0.001082616
EARTH_YEAR_RATE = 360.0 / 365.2421897  # degrees per day: the node rate of a sun-synchronous orbit

HERE = Path(__file__).parent
OUT = HERE / "catalog.txt"


def mean_motion(a):
    """Two-body mean motion (revolutions per day) of a semi-major axis in km."""
    return math.sqrt(MU / a ** 3) * 86400 / (2 * math.pi)


def sun_synchronous_inclination(a, e=0.0):
    """Inclination (degrees) whose J2 node drift matches the Sun's mean motion."""
    n = math.sqrt(MU / a ** 3)  # rad/s
    rate = math.radians(EARTH_YEAR_RATE) / 86400
    p = a * (1 - e * e)
    cos_i = -rate / (1.5 * n * J2 * (RE / p) ** 2)
    return math.degrees(math.acos(cos_i))


def check_digit(line):
    return sum(int(c) if c.isdigit() else 1 if c == "-" else 0 for c in line) % 10


def exponent_field(value):
    """The 8-column form of B* and the second derivative: sign, five digits, exponent."""
    if value == 0:
        return " 00000-0"
    exponent = math.floor(math.log10(abs(value))) + 1
    mantissa = round(abs(value) / 10 ** exponent * 1e5)
    if mantissa >= 100000:
        mantissa //= 10
        exponent += 1
    sign = "-" if value < 0 else " "
    return f"{sign}{mantissa:05d}{'-' if exponent < 0 else '+'}{abs(exponent)}"


def first_derivative_field(value):
    """The 10-column form of the first derivative of the mean motion (" .00001234")."""
    text = f"{abs(value):.8f}"[1:]
    return ("-" if value < 0 else " ") + text


def tle_lines(number, designator, epoch, elements, ndot=0.0, b_star=0.0, element_number=999,
              revolution=1):
    inclination, raan, e, argp, m, n = elements
    line_1 = (f"1 {number:05d}U {designator:<8s} {epoch:14.8f} {first_derivative_field(ndot)} "
              f"{exponent_field(0.0)} {exponent_field(b_star)} 0 {element_number:4d}")
    line_2 = (f"2 {number:05d} {inclination:8.4f} {raan % 360:8.4f} {round(e * 1e7):07d} "
              f"{argp % 360:8.4f} {m % 360:8.4f} {n:11.8f}{revolution:5d}")
    assert len(line_1) == 68 and len(line_2) == 68, (line_1, line_2)
    return line_1 + str(check_digit(line_1)), line_2 + str(check_digit(line_2))


def make_catalog(seed=20240601):
    rng = random.Random(seed)
    entries = []  # (name, line 1, line 2)
    number = iter(range(59001, 60000))

    def add(name, year, launch, piece, elements, ndot=0.0, b_star=0.0):
        epoch = 24152.5 + rng.uniform(0.0, 0.45)
        designator = f"{year:02d}{launch:03d}{'ABCDEFGHJKLMNPQRSTUVWXYZ'[piece]}"
        lines = tle_lines(next(number), designator, epoch, elements, ndot, b_star,
                          element_number=rng.randint(100, 999), revolution=rng.randint(1, 99999))
        entries.append((name,) + lines)

    # The 550-km shell: 10 planes of 16, one launch per plane.
    for plane in range(10):
        raan = 36.0 * plane + rng.uniform(-0.5, 0.5)
        for slot in range(16):
            a = RE + 550.0 + rng.uniform(-1.0, 1.0)
            m = 22.5 * slot + rng.uniform(-8.0, 8.0)
            elements = (53.0 + rng.uniform(-0.02, 0.02), raan, rng.uniform(1e-4, 3e-4),
                        rng.uniform(0, 360), m, mean_motion(a))
            add(f"SHELL-550 P{plane + 1:02d}-{slot + 1:02d}", 23, 101 + plane, slot, elements,
                ndot=rng.uniform(1e-6, 2e-5), b_star=rng.uniform(1e-4, 4e-4))

    # Other low orbits.
    for k in range(100):
        a = RE + rng.uniform(400.0, 1400.0)
        elements = (rng.uniform(30.0, 100.0), rng.uniform(0, 360), rng.uniform(1e-4, 2e-2),
                    rng.uniform(0, 360), rng.uniform(0, 360), mean_motion(a))
        add(f"LEO-OBJECT {k + 1:03d}", 10 + k % 14, 20 + k // 4, k % 4, elements,
            ndot=rng.uniform(-1e-6, 1e-5), b_star=rng.uniform(1e-5, 5e-4))

    # Sun-synchronous orbits.
    for k in range(50):
        a = RE + rng.uniform(600.0, 800.0)
        e = rng.uniform(1e-4, 2e-3)
        elements = (sun_synchronous_inclination(a, e), rng.uniform(0, 360), e,
                    rng.uniform(0, 360), rng.uniform(0, 360), mean_motion(a))
        add(f"SSO-IMAGER {k + 1:02d}", 15 + k % 9, 40 + k // 2, k % 2, elements,
            ndot=rng.uniform(0, 5e-6), b_star=rng.uniform(1e-5, 2e-4))

    # Molniya-type orbits: half a sidereal day.
    a_molniya = (MU * (86164.0905 / 2 / (2 * math.pi)) ** 2) ** (1 / 3)
    for k in range(30):
        elements = (63.4 + rng.uniform(-0.3, 0.3), rng.uniform(0, 360),
                    rng.uniform(0.70, 0.74), 270.0 + rng.uniform(-3, 3), rng.uniform(0, 360),
                    mean_motion(a_molniya + rng.uniform(-20, 20)))
        add(f"MOLNIYA-TYPE {k + 1:02d}", 1 + k % 20, 60 + k, 0, elements,
            b_star=rng.uniform(0, 1e-5))

    # Navigation orbits: 20 GPS-like (6 planes at 55 degrees), 10 Galileo-like (3 at 56).
    for k in range(30):
        gps = k < 20
        a = (26560.0 if gps else 29600.0) + rng.uniform(-5, 5)
        planes = 6 if gps else 3
        elements = (55.0 if gps else 56.0) + rng.uniform(-1, 1), \
            (360.0 / planes) * (k % planes) + rng.uniform(-1, 1), rng.uniform(1e-3, 1.5e-2), \
            rng.uniform(0, 360), rng.uniform(0, 360), mean_motion(a)
        add(f"NAV-MEO {k + 1:02d}", 5 + k % 18, 80 + k, 0, elements)

    # Geostationary orbits.
    a_geo = (MU * (86164.0905 / (2 * math.pi)) ** 2) ** (1 / 3)
    for k in range(30):
        elements = (rng.uniform(0.0, 2.0), rng.uniform(0, 360), rng.uniform(1e-5, 5e-4),
                    rng.uniform(0, 360), rng.uniform(0, 360),
                    mean_motion(a_geo + rng.uniform(-2, 2)))
        add(f"GEO-COMSAT {k + 1:02d}", 5 + k % 19, 110 + k, 0, elements)

    return entries


def write(entries, path=OUT):
    text = "".join(f"0 {name}\n{line_1}\n{line_2}\n" for name, line_1, line_2 in entries)
    path.write_text(text)


GOLDEN = (math.sqrt(5.0) - 1.0) / 2.0


def golden_minimum(f, a, b, tolerance):
    """(x, f(x)) at the smallest value of f on [a, b], f unimodal there, by golden-section
    search until the bracket is narrower than `tolerance`."""
    c, d = b - GOLDEN * (b - a), a + GOLDEN * (b - a)
    fc, fd = f(c), f(d)
    while b - a > tolerance:
        if fc <= fd:
            b, d, fd = d, c, fc
            c = b - GOLDEN * (b - a)
            fc = f(c)
        else:
            a, c, fc = c, d, fd
            d = a + GOLDEN * (b - a)
            fd = f(d)
    x = (a + b) / 2.0
    return x, f(x)


def check(entries, threshold_km=10.0, step_s=10.0):
    """Pairs of shell members within the threshold on 1 June 2024, each with its closest
    approach: the distances sampled every `step_s`, and each interior local minimum of the
    samples that may hide one within the threshold refined on sgp4 to 1e-5 s."""
    import numpy as np
    from sgp4.api import Satrec, SatrecArray

    shell = [e for e in entries if e[0].startswith("SHELL")]
    sats = [Satrec.twoline2rv(e[1], e[2]) for e in shell]
    jd0 = 2460462.5  # 2024-06-01 00:00 UTC
    step = step_s / 86400.0
    days = np.arange(round(86400 / step_s) + 1) * step
    _, r, v = SatrecArray(sats).sgp4(np.full(days.shape, jd0), days)

    def distance(i, j, day):
        return math.dist(sats[i].sgp4(jd0, day)[1], sats[j].sgp4(jd0, day)[1])

    closest = {}
    for i in range(len(shell)):
        d = np.linalg.norm(r[i + 1:] - r[i], axis=2)
        speed = np.linalg.norm(v[i + 1:] - v[i], axis=2)  # km/s
        # A true minimum lies within half a step of the nearest sample, which is then at most
        # the relative speed times half a step farther.
        low = (d[:, 1:-1] <= d[:, :-2]) & (d[:, 1:-1] <= d[:, 2:]) & \
            (d[:, 1:-1] - speed[:, 1:-1] * step_s / 2 < threshold_km)
        for j, k in zip(*np.nonzero(low)):
            day, km = golden_minimum(lambda t: distance(i, i + 1 + j, t), days[k], days[k + 2],
                                     1e-5 / 86400.0)
            key = (shell[i][0], shell[i + 1 + j][0])
            if km < threshold_km and km < closest.get(key, (None, math.inf))[1]:
                closest[key] = (day, km)
    for (a, b), (day, km) in sorted(closest.items(), key=lambda item: item[1][1]):
        seconds = day * 86400.0
        clock = f"{int(seconds // 3600):02d}:{int(seconds % 3600 // 60):02d}:{seconds % 60:06.3f}"
        print(f"{a} - {b}: {km:.3f} km at {clock}")
    print(f"{len(closest)} pairs of shell members within {threshold_km:g} km on 2024-06-01")


if __name__ == "__main__":
    catalog = make_catalog()
    if "--check" in sys.argv[1:]:
        check(catalog)
    else:
        write(catalog)
        print(f"wrote {len(catalog)} element sets to {OUT}")
