"""Reference observations for the orbit-fit tests, made with the sgp4 package and pyerfa only.

The truth is an element set propagated by `sgp4`; ground sites sit on the WGS-72 ellipsoid and
turn with the IAU 1982 Greenwich mean sidereal time of the UTC day count (no time constants are
loaded, so UT1 = UTC and there is no polar motion); the measured angles are the TEME right
ascension and declination of the line of sight from the site to the satellite.
"""
from __future__ import annotations

import importlib.util
import math
from pathlib import Path

import erfa
import numpy as np
from sgp4.api import WGS72, Satrec

from selvarin._selvarin.bodies import Satellite, Sensor
from selvarin._selvarin.elements import TLE, CartesianVector, TopocentricElements
from selvarin._selvarin.estimation import Observation
from selvarin._selvarin.time import Epoch
from selvarin._selvarin.enums import TimeSystem

# Days since 1950 January 0.0 to Julian date.
JD_OF_DS50 = 2433281.5
WGS72_RADIUS = 6378.135
WGS72_FLATTENING = 1.0 / 298.26

# Four sites: latitude, longitude (degrees), altitude (km).
SITES = [(40.0, -105.0, 1.6), (-30.0, 150.0, 0.1), (52.0, 5.0, 0.0), (20.0, 70.0, 0.5)]


def _load_catalog_script():
    """The example's TLE writer, whose field formats the truth's element sets share."""
    path = Path(__file__).parent.parent / "examples" / "make_catalog.py"
    spec = importlib.util.spec_from_file_location("make_catalog", path)
    script = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(script)
    return script


_catalog_script = _load_catalog_script()
exponent_field = _catalog_script.exponent_field


def checksum(line: str) -> str:
    return line[:68] + str(_catalog_script.check_digit(line[:68]))


def tle_lines(epoch_yyddd: float, inclination: float, raan: float, eccentricity: float,
              argument_of_perigee: float, mean_anomaly: float, mean_motion: float,
              b_star: float = 0.0, norad: int = 25544) -> tuple[str, str]:
    year = int(epoch_yyddd // 1000)
    day = epoch_yyddd - year * 1000
    line_1 = (f"1 {norad:05d}U 98067A   {year:02d}{day:012.8f}  .00000000  00000-0 "
              f"{exponent_field(b_star)} 0  999")
    line_2 = (f"2 {norad:05d} {inclination:8.4f} {raan % 360.0:8.4f} "
              f"{round(eccentricity * 1e7):07d} {argument_of_perigee % 360.0:8.4f} "
              f"{mean_anomaly % 360.0:8.4f} {mean_motion:11.8f}    1")
    return checksum(line_1.ljust(68)), checksum(line_2.ljust(68))


def jd(ds50: float) -> tuple[float, float]:
    whole = math.floor(ds50)
    return JD_OF_DS50 + whole, ds50 - whole


def gmst(ds50: float) -> float:
    day, fraction = jd(ds50)
    return erfa.gmst82(day, fraction)


def site_teme(site, ds50: float) -> np.ndarray:
    latitude, longitude, altitude = site
    efg = erfa.gd2gce(WGS72_RADIUS, WGS72_FLATTENING, math.radians(longitude),
                      math.radians(latitude), altitude)
    theta = gmst(ds50)
    c, s = math.cos(theta), math.sin(theta)
    return np.array([c * efg[0] - s * efg[1], s * efg[0] + c * efg[1], efg[2]])


def up_teme(site, ds50: float) -> np.ndarray:
    latitude, longitude, _ = map(math.radians, site)
    angle = longitude + gmst(ds50)
    return np.array([math.cos(latitude) * math.cos(angle), math.cos(latitude) * math.sin(angle),
                     math.sin(latitude)])


def truth_state(satrec: Satrec, ds50: float) -> tuple[np.ndarray, np.ndarray]:
    error, r, v = satrec.sgp4(*jd(ds50))
    assert error == 0, error
    return np.array(r), np.array(v)


def angles(line_of_sight: np.ndarray) -> tuple[float, float]:
    """TEME right ascension in [0, 360) and declination, degrees."""
    x, y, z = line_of_sight
    ra = math.degrees(math.atan2(y, x)) % 360.0
    dec = math.degrees(math.asin(z / np.linalg.norm(line_of_sight)))
    return ra, dec


def passes(satrec: Satrec, start: float, days: float, step_s: float, min_elevation: float,
           sites=SITES):
    """(ds50, site) of every sample at which the satellite is above `min_elevation` degrees."""
    seen = []
    for k in range(int(days * 86400.0 / step_s) + 1):
        t = start + k * step_s / 86400.0
        r, _ = truth_state(satrec, t)
        for site in sites:
            los = r - site_teme(site, t)
            elevation = math.degrees(math.asin(np.dot(los, up_teme(site, t)) /
                                               np.linalg.norm(los)))
            if elevation > min_elevation:
                seen.append((t, site))
    return seen


def observations(satrec: Satrec, samples, noise: float, rng=None, turn: float = 0.0):
    """Observations of the truth at the samples, angles perturbed by N(0, noise) degrees when
    `rng` is given, the whole problem turned by `turn` degrees about the z axis."""
    sensor = Sensor(noise)
    c, s = math.cos(math.radians(turn)), math.sin(math.radians(turn))
    made = []
    for t, site in samples:
        r, _ = truth_state(satrec, t)
        p = site_teme(site, t)
        ra, dec = angles(r - p)
        if rng is not None:
            ra += rng.normal(0.0, noise)
            dec += rng.normal(0.0, noise)
        ra = (ra + turn) % 360.0
        q = (c * p[0] - s * p[1], s * p[0] + c * p[1], p[2])
        made.append(Observation(sensor, Epoch.from_days_since_1950(t, TimeSystem.UTC),
                                TopocentricElements(ra, dec), CartesianVector(*q)))
    return made


def satellite_of(lines) -> Satellite:
    return Satellite.from_tle(TLE.from_lines(lines[0], lines[1]))


def satrec_of(lines) -> Satrec:
    return Satrec.twoline2rv(lines[0], lines[1], WGS72)


def position_error(satellite: Satellite, satrec: Satrec, epochs) -> float:
    """Largest distance (km) between the satellite's SGP4 positions and the truth's."""
    worst = 0.0
    for t in epochs:
        state = satellite.get_state_at_epoch(Epoch.from_days_since_1950(t, TimeSystem.UTC))
        p = state.position
        r, _ = truth_state(satrec, t)
        worst = max(worst, float(np.linalg.norm(np.array([p.x, p.y, p.z]) - r)))
    return worst
