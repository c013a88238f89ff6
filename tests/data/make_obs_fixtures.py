#!/usr/bin/env python3
"""Writes the sensor and B3 observation fixtures under tests/data/obs/ from known values.

Each good file comes with a known-values file that the tests compare the engine's read-back
against; `malformed.txt` lists each malformed file with the line that must be named and a piece
of the reason. Run from anywhere: `python3 tests/data/make_obs_fixtures.py`.
"""
from __future__ import annotations

import datetime
import os
from fractions import Fraction

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "obs")

# ---- Sensors ---------------------------------------------------------------------------------
# (number, location type, p1, p2, p3, six noises, description as written in the file)
SENSORS = [
    # geodetic site with all six noises
    (211, 3, 39.1362, -121.3517, 0.1234, (0.003, 0.004, 0.015, 0.0002, 0.0001, 0.0002),
     "Beale Radar"),
    # EFG site, one angular noise only, no description
    (212, 1, -2636.125, -4396.5, 3820.75, (0.002, 0, 0, 0, 0, 0), ""),
    # EFG site at the centre of the Earth: no position
    (213, 2, 0.0, 0.0, 0.0, (0, 0, 0, 0, 0, 0), "Zero EFG"),
    # no position; range and range-rate noises; a description of exactly 24 bytes
    (214, 4, 0.0, 0.0, 0.0, (0, 0, 0.01, 0.0001, 0, 0), "Space-based #4 (optical)"),
    # geodetic site on the equator at the prime meridian
    (215, 3, 0.0, 0.0, 0.0, (0.001, 0.001, 0, 0, 0.0005, 0.0005), "Null Island"),
    # EFG site on the equator at the prime meridian, on the WGS-72 ellipsoid
    (216, 2, 6378.135, 0.0, 0.0, (0, 0, 0, 0, 0, 0), "Null Island EFG"),
]
# Location types outside 1..4 load; reading their position fails.
SENSORS_UNKNOWN_TYPE = [
    (221, 5, 1.0, 2.0, 3.0, (0, 0, 0, 0, 0, 0), "Type five"),
    (222, -7, 1.0, 2.0, 3.0, (0, 0, 0, 0, 0, 0), "Type minus seven"),
]
# The same number twice: the later line replaces the earlier.
SENSORS_REPLACE = [
    (211, 3, 10.0, 20.0, 0.5, (0, 0, 0, 0, 0, 0), "First 211"),
    (230, 3, -10.0, 30.0, 0.0, (0, 0, 0, 0, 0, 0), "Between"),
    (211, 3, 11.0, 21.0, 0.25, (0.005, 0.005, 0, 0, 0, 0), "Second 211"),
]


def sensor_line(s) -> str:
    number, kind, p1, p2, p3, noises, description = s
    fields = [str(number), str(kind), repr(p1), repr(p2), repr(p3)] + [repr(float(n)) for n in noises]
    return " ".join(fields) + ("  " + description if description else "")


def sensor_known(s) -> str:
    number, kind, p1, p2, p3, noises, description = s
    values = [number, kind, p1, p2, p3, *noises]
    return " ".join(repr(float(v)) for v in values) + " |" + description


def write_sensors(name, sensors, header=True):
    with open(os.path.join(HERE, name), "w") as f:
        if header:
            f.write("# number type p1 p2 p3 an1 an2 rn rrn arn1 arn2 description\n\n")
        for s in sensors:
            f.write(sensor_line(s) + "\n")
    with open(os.path.join(HERE, name.replace(".txt", ".known")), "w") as f:
        for s in sensors:
            f.write(sensor_known(s) + "\n")


# ---- B3 ----------------------------------------------------------------------------------------
NEGATIVE = "}JKLMNOPQR"  # overpunch of the first digit of a negative field: 0..9


def digits(value: Fraction, width: int, decimals: int, signed: bool) -> str:
    """`value` with `decimals` implied decimals in `width` columns, overpunched when negative."""
    scaled = value * 10**decimals
    assert scaled.denominator == 1, (value, decimals)
    n = int(scaled)
    text = f"{abs(n):0{width}d}"
    assert len(text) == width, (value, width)
    if n < 0:
        assert signed
        text = NEGATIVE[int(text[0])] + text[1:]
    return text


def ds50(year, day_of_year, millisecond_of_day) -> float:
    days = (datetime.date(year, 1, 1) - datetime.date(1949, 12, 31)).days + day_of_year - 1
    return float(days + Fraction(millisecond_of_day, 86_400_000))


def b3_line(r) -> tuple[str, list]:
    """One record: the line and its known values (as ObsGetAllFields gives them)."""
    t = r["type"]
    cols = [" "] * 80
    year, doy, ms = r["year"], r["day"], r["ms"]

    def put(first, text):
        cols[first - 1:first - 1 + len(text)] = list(text)

    put(1, r.get("class", "U"))
    put(2, f"{r['sat']:>5}")
    put(7, f"{r['sensor']:03d}")
    put(10, f"{year % 100:02d}")
    put(12, f"{doy:03d}")
    h, rem = divmod(ms, 3_600_000)
    m, rem = divmod(rem, 60_000)
    put(15, f"{h:02d}{m:02d}{rem:05d}")
    F = lambda x: Fraction(x)  # noqa: E731  exact decimals from their text
    known = dict(el=0.0, az=0.0, range=0.0, rr=0.0, elr=0.0, azr=0.0, racc=0.0, pos=(0.0, 0.0, 0.0))
    if t in (1, 2, 3, 4, 5, 8, 9):
        put(24, digits(F(r["el"]), 6, 4, True))
        known["el"] = float(F(r["el"]))
        if t in (5, 9):
            hh, mm, ss = r["ra"]  # hours, minutes, seconds of time (one decimal)
            put(31, f"{hh:02d}{mm:02d}" + digits(F(ss), 3, 1, False))
            known["az"] = float((hh + Fraction(mm, 60) + F(ss) / 3600) * 15)
        else:
            put(31, digits(F(r["az"]), 7, 4, False))
            known["az"] = float(F(r["az"]))
    if "range" in r:
        value, exponent = r["range"]
        put(39, digits(F(value), 7, 2, False))
        if exponent:
            put(46, str(exponent))
        known["range"] = float(F(value) * 10**exponent)
    if t in (0, 3, 4):
        put(47, digits(F(r["rr"]), 7, 5, True))
        known["rr"] = float(F(r["rr"]))
    if t == 4:
        put(54, digits(F(r["elr"]), 7, 5, True))
        put(61, digits(F(r["azr"]), 7, 5, True))
        put(68, digits(F(r["racc"]), 6, 5, True))
        known.update(elr=float(F(r["elr"])), azr=float(F(r["azr"])), racc=float(F(r["racc"])))
    if t in (8, 9):
        for i, first in enumerate((47, 56, 65)):
            put(first, digits(F(r["pos"][i]), 9, 3, True))
        known["pos"] = tuple(float(F(p)) for p in r["pos"])
    if t in (5, 9):
        put(74, str(r["equinox"]))
        known["rr"] = float(r["equinox"])
    put(75, str(t))
    line = "".join(cols).rstrip()
    values = [t, r["sat"], r["sensor"], ds50(year, doy, ms), known["el"], known["az"],
              known["range"], known["rr"], known["elr"], known["azr"], known["racc"],
              *known["pos"]]
    return line, [r.get("class", "U")] + values


# ---- Encoding measured values (used by the tests and the examples' observation script) ------

def fixed(value: float, decimals: int) -> str:
    """`value` rounded to `decimals` decimals, as the text b3_line takes."""
    return f"{round(value, decimals):.{decimals}f}"


def ra_field(degrees: float) -> tuple[int, int, str]:
    """A right ascension in degrees as (hours, minutes, seconds of time with one decimal)."""
    tenths = round((degrees % 360.0) / 15.0 * 36_000) % (24 * 36_000)
    hours, rest = divmod(tenths, 36_000)
    minutes, tenths = divmod(rest, 600)
    return hours, minutes, f"{tenths // 10}.{tenths % 10}"


RECORDS = [
    dict(type=0, sat=25544, sensor=211, year=2024, day=60, ms=45_296_789, rr="-6.54321"),
    dict(type=1, sat=25544, sensor=211, year=2024, day=366, ms=86_399_999, el="45.1234", az="123.4567"),
    dict(type=2, sat=7, sensor=212, year=1999, day=1, ms=0, el="-0.5000", az="359.9999",
         range=("1234.56", 0)),
    dict(type=3, sat=43013, sensor=213, year=2050, day=365, ms=1, el="-12.3456", az="0.0001",
         range=("98765.43", 0), rr="0.00001"),
    dict(type=4, sat=43013, sensor=214, year=1951, day=32, ms=43_200_000, el="89.9999", az="180.0000",
         range=("42164.17", 0), rr="-0.12345", elr="-0.54321", azr="1.23456", racc="-0.01234"),
    dict(type=5, sat=90001, sensor=211, year=2020, day=100, ms=3_600_000, el="-89.1234",
         ra=(23, 59, "59.9"), range=("12345.67", 3), equinox=0),
    dict(type=6, sat=90002, sensor=215, year=2020, day=101, ms=7_200_000, range=("35786.00", 0)),
    dict(type=7, sat=90003, sensor=215, year=2020, day=102, ms=10_800_000),
    dict(type=8, sat=90004, sensor=214, year=2020, day=103, ms=14_400_000, el="-5.0000", az="270.5000",
         pos=("-42164.123", "1.001", "-0.999")),
    dict(type=9, sat=90005, sensor=999, year=2020, day=104, ms=18_000_000, el="10.0000",
         ra=(6, 30, "15.5"), equinox=2, pos=("7000.000", "-6999.999", "0.000")),
    # the equinox codes of types 5 and 9, a blank range
    dict(type=5, sat=90006, sensor=212, year=2020, day=105, ms=0, el="1.0000", ra=(0, 0, "0.0"), equinox=1),
    dict(type=5, sat=90006, sensor=212, year=2020, day=105, ms=60_000, el="-1.0000", ra=(12, 0, "0.0"), equinox=2),
    dict(type=9, sat=90006, sensor=212, year=2020, day=105, ms=120_000, el="2.0000", ra=(1, 2, "3.4"),
         equinox=3, range=("500.00", 1), pos=("1.000", "2.000", "3.000")),
    dict(type=9, sat=90006, sensor=212, year=2020, day=105, ms=180_000, el="-2.0000", ra=(2, 3, "4.5"),
         equinox=0, pos=("-1.000", "-2.000", "-3.000"), **{"class": "S"}),
]

# Hand-written lines the encoder must reproduce, so that the encoder and the reader cannot share
# a mistake unnoticed.
LITERAL = {
    2: "U" "    7" "212" "99" "001" "000000000" "}05000" " " "3599999" " " "0123456" + " " * 29 + "2",
    3: ("U" "43013" "213" "50" "365" "000000001" "J23456" " " "0000001" " " "9876543" " "
        "0000001" + " " * 21 + "3"),
    4: ("U" "43013" "214" "51" "032" "120000000" "899999" " " "1800000" " " "4216417" " "
        "}012345" "}054321" "0123456" "}01234" " " "4"),
}

# Malformed variants: (file, lines, line named in the error, piece of the reason). The first line
# of each is good, so a load that kept it would be caught.
def malformed_b3():
    good = b3_line(RECORDS[1])[0]
    type2 = b3_line(RECORDS[2])[0]
    type5 = b3_line(RECORDS[5])[0].ljust(75)
    type9 = b3_line(RECORDS[9])[0].ljust(75)
    def at(line, col, text):
        line = line.ljust(80)
        return (line[:col - 1] + text + line[col - 1 + len(text):]).rstrip()
    return [
        ("b3_short.b3", [good, type2[:74]], 2, "fewer than the 75"),
        ("b3_bad_type.b3", [good, at(type2, 75, "A")], 2, "observation type (column 75)"),
        ("b3_bad_equinox.b3", [good, at(type5, 74, "4")], 2, "equinox indicator (column 74)"),
        ("b3_blank_equinox.b3", [good, good, at(type9, 74, " ")], 3, "equinox indicator (column 74)"),
        ("b3_bad_overpunch.b3", [good, at(type2, 24, "A")], 2, "elevation (columns 24-29)"),
        ("b3_bad_digit.b3", [good, at(type2, 33, "x")], 2, "azimuth (columns 31-37)"),
        ("b3_bad_elevation.b3", [good, at(type2, 24, "950000")], 2,
         'elevation (columns 24-29) "950000" is outside -90..90 degrees'),
        ("b3_bad_azimuth.b3", [good, at(type2, 31, "3700000")], 2,
         'azimuth (columns 31-37) "3700000" is outside 0..360 degrees'),
        ("b3_bad_declination.b3", [good, at(type5, 24, "950000")], 2,
         'declination (columns 24-29) "950000" is outside -90..90 degrees'),
        ("b3_bad_day.b3", [good, at(type2, 12, "366")], 2,
         'day of the year (columns 12-14) "366" is outside 1..365'),
        ("b3_bad_hour.b3", [good, at(type2, 15, "24")], 2, "hour (columns 15-16)"),
        ("b3_blank_range.b3", [good, at(type2, 39, "       ")], 2, "range (columns 39-45)"),
        ("b3_bad_ra_minutes.b3", [good, at(type5, 33, "60")], 2, "right ascension minutes"),
        ("b3_truncated.b3", [good, good[:40]], 2, "fewer than the 75"),
    ]


def malformed_sensors():
    good = sensor_line(SENSORS[0])
    return [
        ("sensors_few_fields.txt", [good, "211 3 1.0 2.0 3.0 0 0 0 0 0"], 2, "expected 11 fields"),
        ("sensors_bad_number.txt", [good, "1000 3 1 2 3 0 0 0 0 0 0"], 2, "number \"1000\""),
        ("sensors_fraction_number.txt", [good, "12.5 3 1 2 3 0 0 0 0 0 0"], 2, "number \"12.5\""),
        ("sensors_bad_type.txt", [good, "12 1.5 1 2 3 0 0 0 0 0 0"], 2, "location type \"1.5\""),
        ("sensors_nan.txt", ["# comment", good, "12 3 nan 2 3 0 0 0 0 0 0"], 3, "p1 \"nan\""),
        ("sensors_negative_noise.txt", [good, "12 3 1 2 3 0 0 -0.1 0 0 0"], 2, "range noise"),
        ("sensors_long_description.txt", [good, "12 3 1 2 3 0 0 0 0 0 0 " + "D" * 25], 2,
         "more than 24"),
        ("sensors_non_ascii.txt", [good, "12 3 1 2 3 0 0 0 0 0 0 Caf\u00e9"], 2, "not printable ASCII"),
    ]


def main():
    os.makedirs(HERE, exist_ok=True)
    write_sensors("sensors.txt", SENSORS)
    write_sensors("sensors_unknown_type.txt", SENSORS_UNKNOWN_TYPE, header=False)
    write_sensors("sensors_replace.txt", SENSORS_REPLACE, header=False)

    lines, known = [], []
    for i, r in enumerate(RECORDS):
        line, values = b3_line(r)
        if i in LITERAL:
            assert line == LITERAL[i], (line, LITERAL[i])
        lines.append(line)
        known.append(" ".join([values[0]] + [repr(float(v)) if isinstance(v, float) else str(v)
                                            for v in values[1:]]))
        if i == 4:
            lines.append("")  # a blank line is skipped
    with open(os.path.join(HERE, "b3_all_types.b3"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(HERE, "b3_all_types.known"), "w") as f:
        f.write("# class type sat sensor ds50 el/dec az/ra range rr/equinox elr azr racc x y z\n")
        f.write("\n".join(known) + "\n")

    manifest = []
    for name, body, line, reason in malformed_b3() + malformed_sensors():
        with open(os.path.join(HERE, name), "w", encoding="utf-8", newline="") as f:
            # the truncated file ends without its newline
            f.write("\n".join(body) + ("" if name == "b3_truncated.b3" else "\n"))
        manifest.append(f"{name}|{line}|{reason}")
    with open(os.path.join(HERE, "malformed.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
