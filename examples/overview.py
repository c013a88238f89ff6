"""A small screening run: a station and five satellites whose orbits cross it, their close
approaches over one day, and the station's passes over three ground sites."""

import math
from pathlib import Path

from selvarin._selvarin import get_thread_count
from selvarin._selvarin.bodies import Observatory, Satellite
from selvarin._selvarin.elements import (CartesianState, CartesianVector, KeplerianElements,
                                         KeplerianState, TLE)
from selvarin._selvarin.enums import KeplerianType, ReferenceFrame
from selvarin._selvarin.time import TimeSpan

HERE = Path(__file__).parent


def read_tles(path):
    """TLEs of a three-line file: a name line, then the two element lines."""
    lines = [line.rstrip() for line in path.read_text().splitlines() if line.strip()]
    return [TLE.from_lines(*lines[k:k + 3]) for k in range(0, len(lines) - 2, 3)]


def crossing(station, epoch, offset_km, plane_change_deg, number):
    """A satellite whose orbit crosses the station's at `epoch`, `offset_km` above it, in a plane
    turned by `plane_change_deg` about the station's position."""
    state = station.get_state_at_epoch(epoch)
    r, v = state.position, state.velocity
    # Rodrigues' rotation of the velocity about the unit position vector.
    u = CartesianVector(r.x / r.magnitude, r.y / r.magnitude, r.z / r.magnitude)
    c, s = math.cos(math.radians(plane_change_deg)), math.sin(math.radians(plane_change_deg))
    cross = CartesianVector(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x)
    along = u.dot(v) * (1 - c)
    turned = CartesianVector(v.x * c + cross.x * s + u.x * along,
                             v.y * c + cross.y * s + u.y * along,
                             v.z * c + cross.z * s + u.z * along)
    scale = (r.magnitude + offset_km) / r.magnitude
    raised = CartesianVector(r.x * scale, r.y * scale, r.z * scale)
    k = CartesianState(epoch, raised, turned, ReferenceFrame.TEME).to_keplerian()
    mean = KeplerianElements(k.semi_major_axis, k.eccentricity, k.inclination, k.raan,
                             k.argument_of_perigee, k.mean_anomaly).to_mean()
    elements = KeplerianState(epoch, mean, ReferenceFrame.TEME, KeplerianType.MeanBrouwerGP)
    return TLE.from_elements(elements, norad_id=number, name=f"CROSSER-{number - 90000}")


def main():
    station = read_tles(HERE / "tles.txt")
    start = station[0].epoch
    end = start + TimeSpan.from_days(1)
    crossers = [crossing(station[0], start + TimeSpan.from_hours(4 * k), 2.0 * k, 20.0 + 15 * k,
                         90000 + k) for k in range(1, 6)]
    satellites = [Satellite.from_tle(t) for t in station + crossers]
    print(f"{len(satellites)} satellites, {start.to_iso()} to {end.to_iso()}, "
          f"{get_thread_count()} worker threads")

    print("\nClose approaches within 20 km:")
    for i, first in enumerate(satellites):
        for second in satellites[i + 1:]:
            approach = first.get_close_approach(second, start, end, 20.0)
            if approach is not None:
                print(f"  {first.name:<12} {second.name:<12} {approach.epoch.to_iso()}  "
                      f"{approach.distance:8.3f} km")

    sites = [Observatory(38.8, -104.7, 1.9), Observatory(-33.9, 18.4, 0.0),
             Observatory(64.8, -147.7, 0.2)]
    names = {site.id: label for site, label in zip(sites, ("Colorado", "Cape Town", "Alaska"))}
    print("\nPasses of the station above 10 degrees lasting 2 minutes or more:")
    report = satellites[0].get_observatory_access_report(sites, start, end, 10.0,
                                                         TimeSpan.from_minutes(2))
    for access in report.accesses:
        minutes = (access.end.epoch - access.start.epoch).in_minutes()
        print(f"  {names[access.observatory_id]:<10} {access.start.epoch.to_iso()}  "
              f"{minutes:5.1f} min")


if __name__ == "__main__":
    main()
