"""Writes examples/sensors.txt and examples/observations.b3: two radars and what they saw of
some members of examples/catalog.txt on 1 June 2024.

Each chosen member is propagated with the sgp4 package; from each radar the first minute of
the day at which it stands 10 degrees or more above the horizon starts its pass, and two
records (type 2: azimuth, elevation and range) 60 seconds apart are written from the WGS-72
site, the IAU 1982 sidereal time (UT1 = UTC) and the east-north-up look vector. The B3 lines
come from the encoder of tests/data/make_obs_fixtures.py.

Run `python examples/make_observations.py` to write both files again (the same bytes every time).
"""

import importlib.util
import math
from pathlib import Path

import erfa
import numpy as np
from sgp4.api import Satrec

HERE = Path(__file__).parent
ROOT = HERE.parent
_spec = importlib.util.spec_from_file_location(
    "make_obs_fixtures", ROOT / "tests" / "data" / "make_obs_fixtures.py")
fx = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(fx)

JD_OF_DS50_ORIGIN = 2433281.5
WGS72_A, WGS72_F = 6378.135, 1.0 / 298.26
YEAR, DAY = 2024, 153  # 1 June 2024
# (number, location type 3, latitude, longitude, altitude, six noises, description)
SENSORS = [
    (101, 3, 38.8, -104.7, 1.9, (0.01, 0.01, 0.05, 0, 0, 0), "Colorado radar"),
    (102, 3, -33.9, 18.4, 0.1, (0.02, 0.02, 0.1, 0, 0, 0), "Cape Town radar"),
]
MEMBERS = ["SHELL-550 P01-01", "SHELL-550 P06-01", "SSO-IMAGER 21", "MOLNIYA-TYPE 11",
           "GEO-COMSAT 02", "GEO-COMSAT 12"]
RECORDS_PER_PASS = 2
MINIMUM_ELEVATION = 10.0  # degrees


def read_catalog():
    lines = [line.rstrip() for line in (HERE / "catalog.txt").read_text().splitlines()]
    return {lines[k][2:]: (lines[k + 1], lines[k + 2]) for k in range(0, len(lines) - 2, 3)}


def horizon(sat, sensor, ms):
    """(azimuth, elevation, range) of the satellite from the sensor at `ms` of the day."""
    _, _, lat, lon, alt, *_ = sensor
    t = fx.ds50(YEAR, DAY, ms)
    jd = t + JD_OF_DS50_ORIGIN
    error, r, _ = sat.sgp4(math.floor(jd), jd - math.floor(jd))
    assert error == 0
    site = erfa.gd2gce(WGS72_A, WGS72_F, math.radians(lon), math.radians(lat), alt)
    los = erfa.rz(erfa.gmst82(JD_OF_DS50_ORIGIN, t), np.eye(3)) @ np.array(r) - site
    la, lo = math.radians(lat), math.radians(lon)
    east = np.array([-math.sin(lo), math.cos(lo), 0.0])
    north = np.array([-math.sin(la) * math.cos(lo), -math.sin(la) * math.sin(lo), math.cos(la)])
    up = np.array([math.cos(la) * math.cos(lo), math.cos(la) * math.sin(lo), math.sin(la)])
    e, n, u = los @ east, los @ north, los @ up
    return (math.degrees(math.atan2(e, n)) % 360.0, math.degrees(math.atan2(u, math.hypot(e, n))),
            float(np.linalg.norm(los)))


def pass_records(sat, number, sensor):
    for minute in range(24 * 60 - RECORDS_PER_PASS):
        if horizon(sat, sensor, minute * 60_000)[1] < MINIMUM_ELEVATION:
            continue
        records = []
        for k in range(RECORDS_PER_PASS):
            ms = (minute + k) * 60_000
            az, el, d = horizon(sat, sensor, ms)
            az_text = fx.fixed(az, 4)
            records.append(dict(type=2, sat=number, sensor=sensor[0], year=YEAR, day=DAY, ms=ms,
                                el=fx.fixed(el, 4),
                                az="0.0000" if az_text == "360.0000" else az_text,
                                range=(fx.fixed(d, 2), 0)))
        return records
    return []


def main():
    catalog = read_catalog()
    records = []
    for name in MEMBERS:
        line1, line2 = catalog[name]
        sat = Satrec.twoline2rv(line1, line2)
        for sensor in SENSORS:
            records += pass_records(sat, int(line1[2:7]), sensor)
    records.sort(key=lambda r: (r["ms"], r["sensor"], r["sat"]))
    (HERE / "sensors.txt").write_text(
        "# number type latitude longitude altitude an1 an2 rn rrn arn1 arn2 description\n"
        + "".join(fx.sensor_line(s) + "\n" for s in SENSORS))
    (HERE / "observations.b3").write_text("".join(fx.b3_line(r)[0] + "\n" for r in records))
    print(f"{len(records)} observations of {len(MEMBERS)} satellites from {len(SENSORS)} radars")


if __name__ == "__main__":
    main()
