"""The main job: screen a catalogue of element sets all against all for close approaches over
one day on every core, then a station against satellites whose orbits cross it, and the
station's passes over three ground sites; then import radar observations of some catalogue
members, find the member each one belongs to, and fit one member's orbit to its observations."""

import math
import sys
import threading
import time
from pathlib import Path

from selvarin._selvarin import get_thread_count
from selvarin._selvarin.bodies import Constellation, Observatory, Satellite
from selvarin._selvarin.catalogs import TLECatalog
from selvarin._selvarin.elements import (CartesianState, CartesianVector, KeplerianElements,
                                         KeplerianState, TLE)
from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.estimation import BatchLeastSquares, Observation
from selvarin._selvarin.time import Epoch, TimeSpan

HERE = Path(__file__).parent
# The catalogue, or the station's element set alone where no catalogue is shipped.
CATALOG = HERE / "catalog.txt" if (HERE / "catalog.txt").exists() else HERE / "tles.txt"
START = Epoch.from_iso("2024-06-01T00:00:00", TimeSystem.UTC)
THRESHOLD_KM = 10.0


def with_progress(label, work):
    """Runs `work()` and shows the time spent on standard error while it runs (the screening
    releases the interpreter lock, so this thread can keep the line up to date). Standard output
    holds only results, the same in every run."""
    done = threading.Event()

    def show():
        began = time.perf_counter()
        while not done.wait(0.25):
            print(f"\r{label}: {time.perf_counter() - began:6.1f} s", end="", file=sys.stderr,
                  flush=True)
        print(f"\r{label}: {time.perf_counter() - began:6.1f} s, done", file=sys.stderr,
              flush=True)

    shower = threading.Thread(target=show)
    shower.start()
    try:
        return work()
    finally:
        done.set()
        shower.join()


def screen_catalog():
    catalog = TLECatalog.from_tle_file(str(CATALOG))
    fleet = Constellation.from_tle_catalog(catalog)
    end = START + TimeSpan.from_days(1)
    names = {fleet[key].id: fleet[key].name or key for key in fleet}
    print(f"{fleet.count} satellites from {CATALOG.name}, {START.to_iso()} to {end.to_iso()}, "
          f"{get_thread_count()} worker threads")
    report = with_progress(f"screening {fleet.count} satellites all against all",
                           lambda: fleet.get_ca_report_vs_many(START, end, THRESHOLD_KM))
    # Which member of a pair is the primary follows the constellation's map order, which
    # differs between runs; each pair's names in order, and the approaches by time and then by
    # those names, make every run print the same lines.
    approaches = sorted(((approach.epoch.days_since_1950,
                          *sorted((names[approach.primary_id], names[approach.secondary_id])),
                          approach) for approach in report.close_approaches),
                        key=lambda row: row[:3])
    print(f"\n{len(approaches)} close approaches within {THRESHOLD_KM:.0f} km:")
    for _, first, second, approach in approaches:
        print(f"  {first:<20} {second:<20} {approach.epoch.to_iso()}  "
              f"{approach.distance:7.3f} km")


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


def screen_station():
    station_tle = read_tles(HERE / "tles.txt")[0]
    start = station_tle.epoch
    end = start + TimeSpan.from_days(1)
    crossers = Constellation()
    for k in range(1, 6):
        tle = crossing(station_tle, start + TimeSpan.from_hours(4 * k), 2.0 * k, 20.0 + 15 * k,
                       90000 + k)
        crossers[tle.name] = Satellite.from_tle(tle)
    station = Satellite.from_tle(station_tle)
    print(f"\n{station.name} against {crossers.count} satellites crossing its orbit, "
          f"close approaches within 20 km:")
    report = crossers.get_ca_report_vs_one(station, start, end, 20.0)
    names = {crossers[key].id: key for key in crossers}
    for approach in sorted(report.close_approaches,
                           key=lambda a: (a.epoch.days_since_1950, names[a.secondary_id])):
        print(f"  {names[approach.secondary_id]:<12} {approach.epoch.to_iso()}  "
              f"{approach.distance:8.3f} km")

    sites = [Observatory(38.8, -104.7, 1.9), Observatory(-33.9, 18.4, 0.0),
             Observatory(64.8, -147.7, 0.2)]
    labels = {site.id: label for site, label in zip(sites, ("Colorado", "Cape Town", "Alaska"))}
    print(f"\nPasses of {station.name} above 10 degrees lasting 2 minutes or more:")
    report = station.get_observatory_access_report(sites, start, end, 10.0,
                                                   TimeSpan.from_minutes(2))
    for access in report.accesses:
        minutes = (access.end.epoch - access.start.epoch).in_minutes()
        print(f"  {labels[access.observatory_id]:<10} {access.start.epoch.to_iso()}  "
              f"{minutes:5.1f} min")


def associate_observations():
    """Each observation of examples/observations.b3 (radars of examples/sensors.txt) with the
    catalogue member closest to its line of sight."""
    fleet = Constellation.from_tle_catalog(TLECatalog.from_tle_file(str(CATALOG)))
    observations = Observation.from_saal_files(str(HERE / "sensors.txt"),
                                               str(HERE / "observations.b3"))
    print(f"\n{len(observations)} radar observations, each with its best association among "
          f"{fleet.count} satellites:")
    for o in observations:
        associations = o.get_associations(fleet)
        label = f"  {o.epoch.to_iso()}  sensor {o.sensor.id}  satellite {o.observed_satellite_id}:"
        if not associations:
            print(f"{label} no satellite within 100 km")
            continue
        best = min(associations, key=lambda a: a.residual.range)
        member = fleet[best.satellite_id]
        level = str(best.confidence).split(".")[-1]
        print(f"{label} {member.name or best.satellite_id:<17} {level:<6} "
              f"{best.residual.range:6.3f} km")


def fit_member():
    """The orbit of the member with the most radar observations, fitted to them from its
    catalogue TLE."""
    catalog = TLECatalog.from_tle_file(str(CATALOG))
    observations = Observation.from_saal_files(str(HERE / "sensors.txt"),
                                               str(HERE / "observations.b3"))
    ids = [o.observed_satellite_id for o in observations]
    member = max(set(ids), key=lambda i: (ids.count(i), i))
    mine = [o for o in observations if o.observed_satellite_id == member]
    a_priori = catalog.get_by_norad_id(int(member))
    if a_priori is None:
        print(f"\nNo catalogue TLE of satellite {member} to fit from")
        return
    fit = BatchLeastSquares(mine, Satellite.from_tle(a_priori))
    fit.solve()
    state = "converged" if fit.converged else "stopped"
    print(f"\nOrbit of {a_priori.name or member} fitted to its {len(mine)} radar observations: "
          f"{state} after {fit.iteration_count} iterations, weighted RMS {fit.weighted_rms:.3f}")
    for line in fit.current_estimate.to_tle().lines:
        print(f"  {line}")


def main():
    screen_catalog()
    screen_station()
    associate_observations()
    fit_member()


if __name__ == "__main__":
    main()
