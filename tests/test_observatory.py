"""Ground sites and their sensors: the site's TEME position against astropy, the topocentric
and horizon view of a satellite against direct vector geometry, the conversions between horizon
and topocentric states seen from a site, and the Python classes' properties and errors.

The site's ephemeris (the sample grid, the refused steps and the Earth-rotation velocity that
keeps interpolation on the site's track) has no Python method; tests/cpp/test_observatory.cpp
checks it: one day from day count 27000 at 10 minutes gives 145 samples, the last at or just
after the end, because the sampling covers its span to the end (144 would leave the last ten
minutes of the day uncovered).
"""
import math

import numpy as np
import pytest

import selvarin
from selvarin._selvarin.bodies import Observatory, Satellite, Sensor
from selvarin._selvarin.elements import (CartesianState, CartesianVector, HorizonElements,
                                         HorizonState, TLE, TopocentricElements,
                                         TopocentricState)
from selvarin._selvarin.enums import ReferenceFrame, TimeSystem
from selvarin._selvarin.time import Epoch, TimeSpan

astropy_time = pytest.importorskip("astropy.time")
import astropy.units as u  # noqa: E402
from astropy.coordinates import ITRS, TEME, EarthLocation  # noqa: E402
from astropy.coordinates.builtin_frames import (  # noqa: E402
    intermediate_rotation_transforms as astropy_rotations,
)
from astropy.utils import iers  # noqa: E402

# Offline: astropy must not try to download Earth-orientation tables.
iers.conf.auto_download = False

JD_OF_DS50_ORIGIN = 2433281.5
DEG = 0.017453292519943295
RE_WGS72 = 6378.135        # km
F_WGS72 = 1.0 / 298.26

ISS = ("1 25544U 98067A   24001.50000000  .00016717  00000-0  30571-3 0  9993",
       "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.49815325432109")

# (latitude, longitude, altitude): ordinary sites, the poles, the date line, the origin of the
# geodetic coordinates and a site below the ellipsoid.
SITES = [
    (38.8, -104.5, 1.9),
    (-33.9, 151.2, 0.05),
    (90.0, 0.0, 0.0),
    (-90.0, 45.0, 2.8),
    (0.0, 180.0, 0.0),
    (12.5, -180.0, 0.3),
    (0.0, 0.0, 0.0),
    (31.2, 35.4, -0.43),
]


def utc(days):
    return Epoch.from_days_since_1950(days, TimeSystem.UTC)


def vec(v):
    return np.array([v.x, v.y, v.z])


def ds50_of(t):
    return t.utc.jd1 - JD_OF_DS50_ORIGIN + t.utc.jd2


def iss():
    return Satellite.from_tle(TLE.from_lines(*ISS))


@pytest.fixture
def no_polar_motion(monkeypatch):
    """astropy's ITRS -> TEME without polar motion (ITRS is then the pseudo-Earth-fixed frame)."""
    monkeypatch.setattr(astropy_rotations, "get_polar_motion",
                        lambda t: (np.zeros(np.shape(t.jd)), np.zeros(np.shape(t.jd))))


def wgs72_efg(latitude, longitude, altitude):
    """The Earth-fixed position (km) of a geodetic position on the WGS-72 ellipsoid."""
    phi, lam = latitude * DEG, longitude * DEG
    e2 = F_WGS72 * (2.0 - F_WGS72)
    n = RE_WGS72 / math.sqrt(1.0 - e2 * math.sin(phi) ** 2)
    return np.array([(n + altitude) * math.cos(phi) * math.cos(lam),
                     (n + altitude) * math.cos(phi) * math.sin(lam),
                     (n * (1.0 - e2) + altitude) * math.sin(phi)])


def astropy_teme_site(latitude, longitude, altitude, t):
    """The site's TEME position (km) by astropy: WGS-72 geodetic -> ITRS -> TEME."""
    location = EarthLocation.from_geodetic(longitude * u.deg, latitude * u.deg,
                                           altitude * u.km, ellipsoid="WGS72")
    itrs = location.get_itrs(obstime=t)
    return itrs.transform_to(TEME(obstime=t)).cartesian.xyz.to_value(u.km)


# ---- the site's TEME position ----------------------------------------------------------------

REFERENCE_INSTANTS = ["1995-03-01T00:00:00", "2024-01-01T12:00:00", "2026-11-11T03:04:05"]


@pytest.mark.parametrize("iso", REFERENCE_INSTANTS)
@pytest.mark.parametrize("site", SITES, ids=[str(s) for s in SITES])
def test_site_teme_position_agrees_with_astropy_to_a_millimetre(no_polar_motion, site, iso):
    # Without time constants UT1 = UTC in the engine; astropy is told the same.
    t = astropy_time.Time(iso, scale="utc")
    t.delta_ut1_utc = 0.0
    state = Observatory(*site).get_state_at_epoch(utc(ds50_of(t)))
    want = astropy_teme_site(*site, t)
    diff = np.abs(vec(state.position) - want).max()
    print(site, iso, "want", want, "got", vec(state.position), "diff km", diff)
    assert diff < 1e-6


def test_astropy_site_reference_is_the_wgs72_ellipsoid():
    # The reference geodetic conversion itself, against the WGS-72 formulas.
    for site in SITES:
        location = EarthLocation.from_geodetic(site[1] * u.deg, site[0] * u.deg,
                                               site[2] * u.km, ellipsoid="WGS72")
        got = np.array([location.x.to_value(u.km), location.y.to_value(u.km),
                        location.z.to_value(u.km)])
        assert np.abs(got - wgs72_efg(*site)).max() < 1e-9


def test_site_reference_comparison_detects_a_one_second_clock_error(no_polar_motion):
    # Negative control: an equatorial site moves 0.46 km in a second; the comparison sees it.
    t = astropy_time.Time(REFERENCE_INSTANTS[1], scale="utc")
    t.delta_ut1_utc = 0.0
    state = Observatory(0.0, 0.0, 0.0).get_state_at_epoch(utc(ds50_of(t) + 1.0 / 86400))
    assert np.abs(vec(state.position) - astropy_teme_site(0.0, 0.0, 0.0, t)).max() > 0.4


def test_site_at_the_origin_lies_on_the_equator_at_earth_radius_with_zero_velocity():
    e = utc(27000.0)
    state = Observatory(0, 0, 0).get_state_at_epoch(e)
    assert state.frame == ReferenceFrame.TEME
    assert state.epoch == e
    assert state.position.z == 0.0
    assert math.hypot(state.position.x, state.position.y) == pytest.approx(RE_WGS72, abs=1e-9)
    assert (state.velocity.x, state.velocity.y, state.velocity.z) == (0.0, 0.0, 0.0)


def test_sites_at_the_poles_lie_on_the_axis_at_the_polar_radius():
    polar_radius = RE_WGS72 * (1.0 - F_WGS72)
    for latitude, sign in ((90.0, 1.0), (-90.0, -1.0)):
        state = Observatory(latitude, 123.0, 0.0).get_state_at_epoch(utc(27000.25))
        assert math.hypot(state.position.x, state.position.y) < 1e-9
        assert state.position.z == pytest.approx(sign * polar_radius, abs=1e-9)


def test_state_keeps_the_epoch_as_given_in_its_time_system():
    e = Epoch.from_days_since_1950(27000.5, TimeSystem.TAI)
    state = Observatory(10, 20, 0.1).get_state_at_epoch(e)
    assert state.epoch.time_system == TimeSystem.TAI
    assert state.epoch.days_since_1950 == 27000.5
    # The raw day count goes to the engine: the TAI epoch gives the UTC epoch's position.
    same = Observatory(10, 20, 0.1).get_state_at_epoch(utc(27000.5))
    assert vec(state.position).tolist() == vec(same.position).tolist()


# ---- the sidereal angle ----------------------------------------------------------------------

def test_theta_is_the_greenwich_angle_plus_the_longitude():
    e = utc(27000.3)
    gst = e.to_fk5_greenwich_angle()
    assert Observatory(0, 0, 0).get_theta(e) == gst
    assert Observatory(12, -75.5, 1).get_theta(e) == gst + (-75.5) * DEG


def test_theta_at_longitude_180_adds_pi_and_is_not_wrapped():
    # Pick an epoch whose Greenwich angle lies above pi, so that adding pi passes a full turn.
    e = next(utc(27000.0 + k / 24) for k in range(24)
             if utc(27000.0 + k / 24).to_fk5_greenwich_angle() > math.pi)
    gst = e.to_fk5_greenwich_angle()
    theta = Observatory(0, 180, 0).get_theta(e)
    assert theta == gst + 180 * DEG
    assert theta == pytest.approx(gst + math.pi, abs=1e-15)
    assert theta > 2 * math.pi


@pytest.mark.parametrize("system", [TimeSystem.TT, TimeSystem.UT1])
def test_greenwich_angle_failures_raise_the_fault(system):
    e = Epoch.from_days_since_1950(27000.0, system)
    site = Observatory(10, 20, 0)
    with pytest.raises(selvarin.Fault, match="not implemented"):
        site.get_theta(e)
    state = CartesianState(e, CartesianVector(7000, 0, 0), CartesianVector(0, 7, 0),
                           ReferenceFrame.TEME)
    with pytest.raises(selvarin.Fault):
        Observatory.from_cartesian_state(state)
    with pytest.raises(selvarin.Fault):
        TopocentricState.from_horizon_state(HorizonState(e, HorizonElements(10, 20)), site)


# ---- a site from a state ---------------------------------------------------------------------

@pytest.mark.parametrize("site", [s for s in SITES if abs(s[0]) < 90],
                         ids=[str(s) for s in SITES if abs(s[0]) < 90])
def test_from_cartesian_state_of_a_site_state_returns_the_site_with_a_new_id(site):
    original = Observatory(*site)
    e = utc(27001.7)
    back = Observatory.from_cartesian_state(original.get_state_at_epoch(e))
    assert back.id != original.id
    assert back.name is None and back.sensors == []
    longitude = (back.longitude - site[1] + 180.0) % 360.0 - 180.0 + site[1]
    print(site, "back", (back.latitude, back.longitude, back.altitude))
    assert back.latitude == pytest.approx(site[0], abs=1e-9)
    assert longitude == pytest.approx(site[1], abs=1e-9)
    assert back.altitude == pytest.approx(site[2], abs=1e-6)


def test_from_cartesian_state_at_the_poles_returns_the_pole():
    for latitude in (90.0, -90.0):
        e = utc(27001.7)
        back = Observatory.from_cartesian_state(Observatory(latitude, 0, 0.5).get_state_at_epoch(e))
        assert back.latitude == pytest.approx(latitude, abs=1e-9)
        assert back.altitude == pytest.approx(0.5, abs=1e-6)


def test_from_cartesian_state_takes_a_state_in_another_frame_to_teme_first():
    e = utc(27001.7)
    teme = Observatory(45, 7, 0.3).get_state_at_epoch(e)
    for frame in (ReferenceFrame.J2000, ReferenceFrame.EFG, ReferenceFrame.ECR):
        back = Observatory.from_cartesian_state(teme.to_frame(frame))
        assert (back.latitude, back.longitude, back.altitude) == pytest.approx((45, 7, 0.3),
                                                                                abs=1e-6)


# ---- the topocentric view of a satellite -----------------------------------------------------

def horizon_basis(latitude, longitude):
    """East, north and up unit vectors (Earth-fixed) of the geodetic normal."""
    phi, lam = latitude * DEG, longitude * DEG
    east = np.array([-math.sin(lam), math.cos(lam), 0.0])
    north = np.array([-math.sin(phi) * math.cos(lam), -math.sin(phi) * math.sin(lam),
                      math.cos(phi)])
    up = np.array([math.cos(phi) * math.cos(lam), math.cos(phi) * math.sin(lam), math.sin(phi)])
    return east, north, up


def direct_view(site, e, sat):
    """(azimuth, elevation, range, right ascension, declination) by vector geometry: the
    line of sight in Earth-fixed axes for the horizon angles, in TEME for the equatorial ones."""
    observatory = Observatory(*site)
    site_teme = observatory.get_state_at_epoch(e)
    sat_teme = sat.get_state_at_epoch(e)
    site_efg = vec(site_teme.to_frame(ReferenceFrame.EFG).position)
    sat_efg = vec(sat_teme.to_frame(ReferenceFrame.EFG).position)
    rho = sat_efg - site_efg
    east, north, up = horizon_basis(site[0], site[1])
    azimuth = math.degrees(math.atan2(rho @ east, rho @ north)) % 360.0
    elevation = math.degrees(math.asin((rho @ up) / np.linalg.norm(rho)))
    rho_teme = vec(sat_teme.position) - vec(site_teme.position)
    ra = math.degrees(math.atan2(rho_teme[1], rho_teme[0])) % 360.0
    dec = math.degrees(math.asin(rho_teme[2] / np.linalg.norm(rho_teme)))
    return azimuth, elevation, np.linalg.norm(rho), ra, dec


def angle_diff(a, b):
    return abs((a - b + 180.0) % 360.0 - 180.0)


VIEW_SITES = [s for s in SITES if abs(s[0]) < 90] + [(89.999, 10.0, 0.0)]


@pytest.mark.parametrize("minutes", [0.0, 17.0, 44.5])
@pytest.mark.parametrize("site", VIEW_SITES, ids=[str(s) for s in VIEW_SITES])
def test_view_of_a_satellite_agrees_with_direct_vector_geometry(site, minutes):
    sat = iss()
    e = TLE.from_lines(*ISS).epoch + TimeSpan.from_minutes(minutes)
    azimuth, elevation, rng, ra, dec = direct_view(site, e, sat)
    observatory = Observatory(*site)
    topo = observatory.get_topocentric_to_satellite(e, sat, ReferenceFrame.TEME)
    horizon = HorizonState.from_topocentric_state(TopocentricState(e, topo), observatory)
    from_states = HorizonState.from_teme_states(observatory.get_state_at_epoch(e),
                                                sat.get_state_at_epoch(e))
    print(site, minutes, "want az/el/range/ra/dec", (azimuth, elevation, rng, ra, dec),
          "got", (horizon.azimuth, horizon.elevation, topo.range, topo.right_ascension,
                  topo.declination))
    assert topo.range == pytest.approx(rng, abs=1e-6)
    assert angle_diff(topo.right_ascension, ra) < 1e-8
    assert topo.declination == pytest.approx(dec, abs=1e-8)
    assert angle_diff(horizon.azimuth, azimuth) < 1e-7
    assert horizon.elevation == pytest.approx(elevation, abs=1e-7)
    assert angle_diff(from_states.azimuth, azimuth) < 1e-7
    assert from_states.elevation == pytest.approx(elevation, abs=1e-7)


@pytest.mark.parametrize("lead_minutes", [1.0, 2.0, 3.0])
def test_view_of_a_satellite_above_the_horizon_agrees_with_direct_vector_geometry(lead_minutes):
    # The site under the satellite's track some minutes earlier sees it well above the horizon.
    sat = iss()
    e = TLE.from_lines(*ISS).epoch + TimeSpan.from_minutes(30)
    under = Observatory.from_cartesian_state(
        sat.get_state_at_epoch(e + TimeSpan.from_minutes(-lead_minutes)))
    site = (under.latitude, under.longitude, 0.0)
    azimuth, elevation, rng, ra, dec = direct_view(site, e, sat)
    topo = Observatory(*site).get_topocentric_to_satellite(e, sat, ReferenceFrame.TEME)
    horizon = HorizonState.from_topocentric_state(TopocentricState(e, topo), Observatory(*site))
    print(site, "want az/el", (azimuth, elevation), "got", (horizon.azimuth, horizon.elevation))
    assert elevation > 5.0
    assert topo.range == pytest.approx(rng, abs=1e-6)
    assert angle_diff(topo.right_ascension, ra) < 1e-8
    assert topo.declination == pytest.approx(dec, abs=1e-8)
    assert angle_diff(horizon.azimuth, azimuth) < 1e-7
    assert horizon.elevation == pytest.approx(elevation, abs=1e-7)


@pytest.mark.parametrize("latitude", [90.0, -90.0])
def test_view_from_a_pole_agrees_with_direct_vector_geometry(latitude):
    # At a pole the azimuth depends on the longitude convention; the rest is well defined.
    sat = iss()
    site = (latitude, 0.0, 0.0)
    e = TLE.from_lines(*ISS).epoch + TimeSpan.from_minutes(12)
    _, elevation, rng, ra, dec = direct_view(site, e, sat)
    topo = Observatory(*site).get_topocentric_to_satellite(e, sat, ReferenceFrame.TEME)
    horizon = HorizonState.from_topocentric_state(TopocentricState(e, topo), Observatory(*site))
    assert topo.range == pytest.approx(rng, abs=1e-6)
    assert angle_diff(topo.right_ascension, ra) < 1e-8
    assert topo.declination == pytest.approx(dec, abs=1e-8)
    assert horizon.elevation == pytest.approx(elevation, abs=1e-7)


def test_view_comparison_detects_a_site_one_kilometre_off():
    # Negative control: the direct geometry of a site 1 km higher differs measurably.
    sat = iss()
    e = TLE.from_lines(*ISS).epoch
    want = direct_view((38.8, -104.5, 2.9), e, sat)
    topo = Observatory(38.8, -104.5, 1.9).get_topocentric_to_satellite(e, sat,
                                                                       ReferenceFrame.TEME)
    assert abs(topo.range - want[2]) > 0.1


def test_topocentric_elements_have_range_and_rates_and_the_teme_direction():
    sat = iss()
    e = TLE.from_lines(*ISS).epoch + TimeSpan.from_minutes(5)
    topo = Observatory(38.8, -104.5, 1.9).get_topocentric_to_satellite(e, sat,
                                                                       ReferenceFrame.TEME)
    for value in (topo.range, topo.range_rate, topo.right_ascension_rate, topo.declination_rate):
        assert isinstance(value, float)
    direction = vec(topo.observed_direction)
    ra, dec = topo.right_ascension * DEG, topo.declination * DEG
    assert direction.tolist() == pytest.approx(
        [math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)], abs=1e-15)


def test_efg_and_ecr_frames_return_the_teme_values():
    sat = iss()
    e = TLE.from_lines(*ISS).epoch + TimeSpan.from_minutes(5)
    site = Observatory(38.8, -104.5, 1.9)
    teme = site.get_topocentric_to_satellite(e, sat, ReferenceFrame.TEME)
    for frame in (ReferenceFrame.EFG, ReferenceFrame.ECR):
        other = site.get_topocentric_to_satellite(e, sat, frame)
        assert (other.right_ascension, other.declination) == (teme.right_ascension,
                                                              teme.declination)
        assert vec(other.observed_direction).tolist() == vec(teme.observed_direction).tolist()


def test_j2000_rotates_the_angles_and_keeps_range_rates_and_the_teme_direction():
    sat = iss()
    e = TLE.from_lines(*ISS).epoch + TimeSpan.from_minutes(5)
    site = Observatory(38.8, -104.5, 1.9)
    teme = site.get_topocentric_to_satellite(e, sat, ReferenceFrame.TEME)
    j2000 = site.get_topocentric_to_satellite(e, sat, ReferenceFrame.J2000)
    assert angle_diff(j2000.right_ascension, teme.right_ascension) > 0.1
    assert j2000.declination != teme.declination
    assert vec(j2000.observed_direction).tolist() == vec(teme.observed_direction).tolist()
    assert (j2000.range, j2000.range_rate, j2000.right_ascension_rate,
            j2000.declination_rate) == (teme.range, teme.range_rate,
                                        teme.right_ascension_rate, teme.declination_rate)
    # The J2000 angles are those of the TEME direction rotated to J2000 by the frame rotation.
    rotated = CartesianState(e, teme.observed_direction, CartesianVector(0, 0, 0),
                             ReferenceFrame.TEME).to_frame(ReferenceFrame.J2000).position
    assert angle_diff(j2000.right_ascension,
                      math.degrees(math.atan2(rotated.y, rotated.x))) < 1e-9
    assert j2000.declination == pytest.approx(math.degrees(math.asin(rotated.z)), abs=1e-9)
    # Setting an angle afterwards brings the direction back in step with the angles.
    j2000.right_ascension = j2000.right_ascension
    assert vec(j2000.observed_direction).tolist() != vec(teme.observed_direction).tolist()


def test_a_satellite_without_propagator_raises_runtime_error_naming_site_satellite_and_epoch():
    site = Observatory(1, 2, 3)
    site.id = "SITE-1"
    sat = Satellite()
    sat.id = "SAT-9"
    e = utc(27000.5)
    with pytest.raises(RuntimeError) as raised:
        site.get_topocentric_to_satellite(e, sat, ReferenceFrame.TEME)
    assert str(raised.value) == (
        "Unable to calculate topocentric elements from observatory SITE-1 to satellite SAT-9 "
        "at epoch Epoch { days_since_1950: 27000.5, time_system: UTC }")
    whole = utc(27000.0)
    with pytest.raises(RuntimeError, match=r"days_since_1950: 27000\.0, time_system: UTC"):
        site.get_topocentric_to_satellite(whole, sat, ReferenceFrame.J2000)


def test_a_satellite_that_sgp4_cannot_propagate_raises_runtime_error():
    # Far past the decay of a low orbit, SGP4 fails.
    sat = iss()
    e = TLE.from_lines(*ISS).epoch + TimeSpan.from_days(3000)
    assert sat.get_state_at_epoch(e) is None
    with pytest.raises(RuntimeError, match="Unable to calculate topocentric elements"):
        Observatory(0, 0, 0).get_topocentric_to_satellite(e, sat, ReferenceFrame.TEME)


# ---- horizon and topocentric states seen from a site -----------------------------------------

SITE = (38.8, -104.5, 1.9)


def test_from_topocentric_state_keeps_the_range_and_drops_the_rates():
    e = utc(27000.25)
    elements = TopocentricElements(123.0, 21.0)
    elements.range = 800.0
    elements.range_rate = 1.5
    elements.right_ascension_rate = 0.01
    elements.declination_rate = -0.02
    h = HorizonState.from_topocentric_state(TopocentricState(e, elements), Observatory(*SITE))
    assert h.range == 800.0
    assert (h.range_rate, h.azimuth_rate, h.elevation_rate) == (None, None, None)
    assert h.epoch == e
    bare = HorizonState.from_topocentric_state(TopocentricState(e, TopocentricElements(123, 21)),
                                               Observatory(*SITE))
    assert bare.range is None
    assert (bare.azimuth, bare.elevation) == (h.azimuth, h.elevation)


def test_from_topocentric_state_does_not_use_the_altitude():
    e = utc(27000.25)
    state = TopocentricState(e, TopocentricElements(50.0, -10.0))
    low = HorizonState.from_topocentric_state(state, Observatory(10, 20, 0))
    high = HorizonState.from_topocentric_state(state, Observatory(10, 20, 300))
    assert (low.azimuth, low.elevation) == (high.azimuth, high.elevation)


def test_from_topocentric_state_agrees_with_direct_geometry_of_the_direction():
    e = utc(27000.25)
    site = Observatory(*SITE)
    ra, dec = 200.0, 35.0
    h = HorizonState.from_topocentric_state(TopocentricState(e, TopocentricElements(ra, dec)),
                                            site)
    # The direction in Earth-fixed axes: a unit TEME vector rotated to EFG.
    u_teme = CartesianVector(math.cos(dec * DEG) * math.cos(ra * DEG),
                             math.cos(dec * DEG) * math.sin(ra * DEG), math.sin(dec * DEG))
    u_efg = vec(CartesianState(e, u_teme, CartesianVector(0, 0, 0), ReferenceFrame.TEME)
                .to_frame(ReferenceFrame.EFG).position)
    east, north, up = horizon_basis(SITE[0], SITE[1])
    assert angle_diff(h.azimuth, math.degrees(math.atan2(u_efg @ east, u_efg @ north))) < 1e-9
    assert h.elevation == pytest.approx(math.degrees(math.asin(u_efg @ up)), abs=1e-9)


def test_from_horizon_state_with_range_and_no_rates():
    e = utc(27000.25)
    elements = HorizonElements(45.0, 30.0)
    elements.range = 1000.0
    t = TopocentricState.from_horizon_state(HorizonState(e, elements), Observatory(*SITE))
    assert t.range == 1000.0
    assert (t.range_rate, t.right_ascension_rate, t.declination_rate) == (None, None, None)


def test_from_horizon_state_without_range_returns_no_range():
    e = utc(27000.25)
    t = TopocentricState.from_horizon_state(HorizonState(e, HorizonElements(45.0, 30.0)),
                                            Observatory(*SITE))
    assert t.range is None


def test_from_horizon_state_gives_a_rate_for_each_horizon_rate_present():
    e = utc(27000.25)
    site = Observatory(*SITE)
    for with_range in (True, False):
        elements = HorizonElements(45.0, 30.0)
        if with_range:
            elements.range = 1000.0
        elements.range_rate = -2.5
        t = TopocentricState.from_horizon_state(HorizonState(e, elements), site)
        # The range rate is the engine's component, present whether or not h had a range.
        assert t.range_rate == pytest.approx(-2.5, abs=1e-9)
        assert (t.right_ascension_rate, t.declination_rate) == (None, None)
        elements.azimuth_rate = 0.01
        t = TopocentricState.from_horizon_state(HorizonState(e, elements), site)
        assert isinstance(t.right_ascension_rate, float) and t.declination_rate is None
        elements.elevation_rate = 0.02
        t = TopocentricState.from_horizon_state(HorizonState(e, elements), site)
        assert all(isinstance(v, float)
                   for v in (t.range_rate, t.right_ascension_rate, t.declination_rate))


def test_from_horizon_state_of_a_satellites_horizon_state_gives_its_topocentric_view():
    sat = iss()
    site = Observatory(*SITE)
    for minutes in (0.0, 7.0, 14.0):
        e = TLE.from_lines(*ISS).epoch + TimeSpan.from_minutes(minutes)
        h = HorizonState.from_teme_states(site.get_state_at_epoch(e), sat.get_state_at_epoch(e))
        got = TopocentricState.from_horizon_state(h, site)
        want = site.get_topocentric_to_satellite(e, sat, ReferenceFrame.TEME)
        assert angle_diff(got.right_ascension, want.right_ascension) < 1e-9
        assert got.declination == pytest.approx(want.declination, abs=1e-9)
        assert got.range == h.range
        assert got.range_rate == pytest.approx(want.range_rate, abs=1e-9)
        assert got.right_ascension_rate == pytest.approx(want.right_ascension_rate, abs=1e-12)
        assert got.declination_rate == pytest.approx(want.declination_rate, abs=1e-12)
        direction = vec(got.elements.observed_direction)
        assert direction.tolist() == pytest.approx(vec(want.observed_direction).tolist(),
                                                   abs=1e-12)


def test_horizon_and_topocentric_conversions_are_inverse():
    e = utc(27003.9)
    site = Observatory(-20.0, 60.0, 0.4)
    for azimuth, elevation in ((0.0, 10.0), (91.0, 45.0), (270.0, -5.0), (359.0, 80.0)):
        h = HorizonState(e, HorizonElements(azimuth, elevation))
        back = HorizonState.from_topocentric_state(TopocentricState.from_horizon_state(h, site),
                                                   site)
        assert angle_diff(back.azimuth, azimuth) < 1e-9
        assert back.elevation == pytest.approx(elevation, abs=1e-9)


def test_from_horizon_state_carries_exactly_the_horizon_epoch():
    e = Epoch.from_days_since_1950(27000.123456789, TimeSystem.TAI)
    t = TopocentricState.from_horizon_state(HorizonState(e, HorizonElements(1, 2)),
                                            Observatory(*SITE))
    assert t.epoch.days_since_1950 == 27000.123456789
    assert t.epoch.time_system == TimeSystem.TAI


def test_site_conversions_name_the_wrong_argument():
    e = utc(27000.0)
    h = HorizonState(e, HorizonElements(1, 2))
    t = TopocentricState(e, TopocentricElements(1, 2))
    site = Observatory(*SITE)
    with pytest.raises(TypeError, match="argument 'state' must be TopocentricState, not "
                                        "HorizonState"):
        HorizonState.from_topocentric_state(h, site)
    with pytest.raises(TypeError, match="argument 'observer' must be Observatory, not tuple"):
        HorizonState.from_topocentric_state(t, SITE)
    with pytest.raises(TypeError, match="argument 'state' must be HorizonState"):
        TopocentricState.from_horizon_state(state=t, observer=site)
    with pytest.raises(TypeError, match="argument 'observer' must be Observatory, not NoneType"):
        TopocentricState.from_horizon_state(h, None)
    with pytest.raises(TypeError, match="observer"):
        TopocentricState.from_horizon_state(h)


# ---- the Sensor class ------------------------------------------------------------------------

def test_a_new_sensor_has_a_uuid_and_only_its_angular_noise():
    sensor = Sensor(0.01)
    assert sensor.angular_noise == 0.01
    assert len(sensor.id) == 36 and sensor.id[14] == "4" and sensor.id == sensor.id.lower()
    assert sensor.id != Sensor(0.01).id
    assert sensor.name is None
    assert (sensor.range_noise, sensor.range_rate_noise, sensor.angular_rate_noise) == (
        None, None, None)
    assert Sensor(angular_noise=2).angular_noise == 2.0


def test_sensor_setters_store_values_and_refuse_none():
    sensor = Sensor(0.01)
    sensor.range_noise = 0.5
    sensor.range_rate_noise = 0.001
    sensor.angular_rate_noise = 3
    assert (sensor.range_noise, sensor.range_rate_noise, sensor.angular_rate_noise) == (
        0.5, 0.001, 3.0)
    for name in ("range_noise", "range_rate_noise", "angular_rate_noise"):
        with pytest.raises(TypeError, match=f"'{name}' must be float, not NoneType"):
            setattr(sensor, name, None)
        with pytest.raises(TypeError, match=f"'{name}' must be float, not str"):
            setattr(sensor, name, "1")
    # A refused value leaves the old one.
    assert (sensor.range_noise, sensor.range_rate_noise, sensor.angular_rate_noise) == (
        0.5, 0.001, 3.0)
    sensor.id = "S-1"
    sensor.name = "radar"
    assert (sensor.id, sensor.name) == ("S-1", "radar")
    with pytest.raises(TypeError, match="'name' must be str, not NoneType"):
        sensor.name = None
    assert sensor.name == "radar"
    with pytest.raises(TypeError, match="'id' must be str, not int"):
        sensor.id = 7


def test_sensor_angular_noise_is_read_only():
    sensor = Sensor(0.01)
    with pytest.raises(AttributeError):
        sensor.angular_noise = 1.0
    assert sensor.angular_noise == 0.01


@pytest.mark.parametrize("name", ["id", "name", "range_noise", "range_rate_noise",
                                  "angular_rate_noise"])
def test_deleting_a_sensor_property_raises(name):
    sensor = Sensor(0.01)
    sensor.range_noise = 1.0
    before = getattr(sensor, name)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(sensor, name)
    assert getattr(sensor, name) == before


def test_sensor_constructor_argument_errors_name_the_argument():
    with pytest.raises(TypeError, match="argument 'angular_noise' must be float, not str"):
        Sensor("x")
    with pytest.raises(TypeError, match="angular_noise"):
        Sensor()
    with pytest.raises(TypeError):
        Sensor(1.0, 2.0)


# ---- the Observatory class -------------------------------------------------------------------

def test_a_new_observatory_has_a_uuid_no_name_and_no_sensors():
    site = Observatory(1, 2.5, -0.25)
    assert (site.latitude, site.longitude, site.altitude) == (1.0, 2.5, -0.25)
    assert len(site.id) == 36 and site.id[14] == "4"
    assert site.id != Observatory(1, 2.5, -0.25).id
    assert site.name is None
    assert site.sensors == []


def test_observatory_setters():
    site = Observatory(1, 2, 3)
    site.id = "SITE"
    site.name = "Peak"
    site.latitude, site.longitude, site.altitude = -4, 5.5, 0.125
    assert (site.id, site.name, site.latitude, site.longitude, site.altitude) == (
        "SITE", "Peak", -4.0, 5.5, 0.125)
    site.name = None
    assert site.name is None
    with pytest.raises(TypeError, match="'site_id' must be str, not int"):
        site.id = 5
    with pytest.raises(TypeError, match="'site_id' must be str, not NoneType"):
        site.id = None
    with pytest.raises(TypeError, match="'latitude' must be float, not NoneType"):
        site.latitude = None
    assert site.id == "SITE" and site.latitude == -4.0


@pytest.mark.parametrize("name", ["id", "name", "latitude", "longitude", "altitude"])
def test_deleting_an_observatory_property_raises(name):
    site = Observatory(1, 2, 3)
    before = getattr(site, name)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(site, name)
    assert getattr(site, name) == before


def test_sensors_is_read_only():
    site = Observatory(1, 2, 3)
    with pytest.raises(AttributeError):
        site.sensors = []


def test_add_sensor_appends_copies_in_order_and_keeps_duplicates():
    site = Observatory(1, 2, 3)
    a, b = Sensor(0.1), Sensor(0.2)
    assert site.add_sensor(a) is None
    site.add_sensor(sensor=b)
    site.add_sensor(a)
    assert [s.id for s in site.sensors] == [a.id, b.id, a.id]
    # Copies in, copies out.
    a.range_noise = 9.0
    assert site.sensors[0].range_noise is None
    first = site.sensors[0]
    first.name = "changed"
    assert site.sensors[0].name is None
    assert site.sensors is not site.sensors


def test_observatory_argument_errors_name_the_argument():
    site = Observatory(1, 2, 3)
    e = utc(27000.0)
    with pytest.raises(TypeError, match=r"Observatory\(\) argument 'longitude' must be float, "
                                        r"not str"):
        Observatory(1, "2", 3)
    with pytest.raises(TypeError, match="altitude"):
        Observatory(1, 2)
    with pytest.raises(TypeError, match=r"Observatory.get_theta\(\) argument 'epoch' must be "
                                        r"Epoch, not float"):
        site.get_theta(27000.0)
    with pytest.raises(TypeError, match="argument 'epoch' must be Epoch"):
        site.get_state_at_epoch(None)
    with pytest.raises(TypeError, match="argument 'sensor' must be Sensor, not Observatory"):
        site.add_sensor(site)
    with pytest.raises(TypeError, match="argument 'state' must be CartesianState"):
        Observatory.from_cartesian_state(e)
    with pytest.raises(TypeError, match="argument 'sat' must be Satellite, not Observatory"):
        site.get_topocentric_to_satellite(e, site, ReferenceFrame.TEME)
    with pytest.raises(TypeError, match="argument 'reference_frame' must be ReferenceFrame"):
        site.get_topocentric_to_satellite(e, iss(), 0)
    with pytest.raises(TypeError, match="reference_frame"):
        site.get_topocentric_to_satellite(e, iss())


def test_observatory_methods_take_keywords():
    site = Observatory(latitude=1, longitude=2, altitude=3)
    e = utc(27000.0)
    assert site.get_theta(epoch=e) == site.get_theta(e)
    sat = iss()
    e = TLE.from_lines(*ISS).epoch
    a = site.get_topocentric_to_satellite(epoch=e, sat=sat, reference_frame=ReferenceFrame.TEME)
    b = site.get_topocentric_to_satellite(e, sat, ReferenceFrame.TEME)
    assert (a.right_ascension, a.declination) == (b.right_ascension, b.declination)


def test_classes_are_registered_in_the_bodies_submodule():
    from selvarin._selvarin import bodies
    assert bodies.__all__.index("Sensor") < bodies.__all__.index("Observatory")
    assert bodies.__all__.index("Satellite") < bodies.__all__.index("Sensor")
    assert Observatory.__module__ == "selvarin._selvarin.bodies"
    assert Sensor.__name__ == "Sensor"
