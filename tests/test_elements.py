import math
import sys

import numpy as np
import pytest

import selvarin
from selvarin._selvarin import elements
from selvarin._selvarin.elements import (
    CartesianState, CartesianVector, EquinoctialElements, GeodeticPosition, HorizonElements,
    HorizonState, KeplerianElements, KeplerianState, SphericalVector, TopocentricElements,
    TopocentricState,
)
from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.time import Epoch

from conftest import DATA

astropy_time = pytest.importorskip("astropy.time")
import astropy.units as u  # noqa: E402
from astropy.coordinates import (  # noqa: E402
    ITRS, TEME, CartesianRepresentation, PrecessedGeocentric,
    SphericalRepresentation,
)
from astropy.coordinates.builtin_frames import (  # noqa: E402
    intermediate_rotation_transforms as astropy_rotations,
)
from astropy.utils import iers  # noqa: E402

# Offline: astropy must not try to download Earth-orientation tables.
iers.conf.auto_download = False

sgp4_api = pytest.importorskip("sgp4.api")

JD_OF_DS50_ORIGIN = 2433281.5
MU_WGS72 = 398600.8          # km^3/s^2, the SGP4 constant set
RE_WGS72 = 6378.135          # km
OMEGA_EARTH = 7.292115e-5    # rad/s, the IERS conventional mean rotation rate
MAS = math.pi / (180 * 3600 * 1000)

FRAMES = [ReferenceFrame.TEME, ReferenceFrame.EFG, ReferenceFrame.ECR, ReferenceFrame.J2000]


def utc(days):
    return Epoch.from_days_since_1950(days, TimeSystem.UTC)


def ds50_of(t):
    return (t.jd1 - JD_OF_DS50_ORIGIN) + t.jd2


def vec(v):
    return np.array([v.x, v.y, v.z])


def state(position, velocity, frame=ReferenceFrame.TEME, epoch=None):
    return CartesianState(epoch or utc(27000.5), CartesianVector(*position),
                          CartesianVector(*velocity), frame)


def kepler(state_or_elements):
    e = state_or_elements
    return np.array([e.semi_major_axis, e.eccentricity, e.inclination, e.raan,
                     e.argument_of_perigee, e.mean_anomaly])


def angle_between(a, b):
    return math.atan2(np.linalg.norm(np.cross(a, b)), np.dot(a, b))


# States of several kinds: LEO, a slightly eccentric polar orbit, GEO, a Molniya-like orbit.
STATES = [
    ((6778.0, 1200.0, -300.0), (-1.2, 6.9, 2.5)),
    ((-2100.0, 300.0, 6600.0), (1.1, -7.3, 0.6)),
    ((42164.0, 1000.0, 500.0), (-0.07, 3.07, 0.01)),
    ((-1500.0, -4000.0, -6000.0), (9.2, -1.0, 1.5)),
]

# Keplerian elements with distinct angles, so that a swap of two of them shows.
ELEMENTS = [
    (6878.0, 0.001, 51.6, 10.0, 20.0, 30.0),
    (7200.0, 0.05, 98.7, 200.0, 300.0, 45.0),
    (26600.0, 0.7, 63.4, 280.0, 270.0, 5.0),
    (42164.0, 0.0002, 0.05, 75.0, 120.0, 310.0),
    (8000.0, 0.2, 150.0, 33.0, 44.0, 55.0),  # retrograde
]


def relative(a, b):
    return np.abs(np.asarray(a) - np.asarray(b)) / np.maximum(np.abs(np.asarray(b)), 1.0)


# ---- the submodule --------------------------------------------------------------------------

# The submodule's fixed order; classes of later parts take their places in it as they arrive.
ELEMENTS_ORDER = [
    "TLE", "CartesianState", "CartesianVector", "KeplerianState", "KeplerianElements",
    "Ephemeris", "SphericalVector", "TopocentricElements", "EquinoctialElements",
    "GeodeticPosition", "HorizonElements", "HorizonState", "OrbitPlotState", "OrbitPlotData",
    "RelativeState", "BoreToBodyAngles", "TopocentricState",
]
BUILT_HERE = ["CartesianState", "CartesianVector", "KeplerianState", "KeplerianElements",
              "SphericalVector", "TopocentricElements", "EquinoctialElements",
              "GeodeticPosition", "HorizonElements", "HorizonState", "TopocentricState"]


def test_elements_all_follows_the_fixed_order_and_holds_the_classes_built_so_far():
    listed = list(elements.__all__)
    assert set(BUILT_HERE) <= set(listed)
    assert listed == [name for name in ELEMENTS_ORDER if name in listed]
    for name in listed:
        cls = getattr(elements, name)
        assert cls.__name__ == name
        assert cls.__module__ == "selvarin._selvarin.elements"


def test_elements_submodule_is_importable_through_sys_modules():
    import selvarin._selvarin.elements as imported
    assert imported is elements
    assert sys.modules["selvarin._selvarin.elements"] is elements


# ---- CartesianVector ------------------------------------------------------------------------

def test_vector_components_magnitude_dot_and_distance():
    a = CartesianVector(1.0, 2.0, 2.0)
    b = CartesianVector(-3.0, 0.5, 4.0)
    assert (a.x, a.y, a.z) == (1.0, 2.0, 2.0)
    assert a.magnitude == 3.0
    assert a.dot(b) == (1.0 * -3.0 + 2.0 * 0.5) + 2.0 * 4.0
    assert a.distance(b) == math.sqrt((4.0 ** 2 + 1.5 ** 2) + 2.0 ** 2)
    assert a.distance(a) == 0.0


@pytest.mark.parametrize("a, b, want", [
    ((0, 0, 0), (1, 2, 3), 0.0),
    ((1, 2, 3), (0, 0, 0), 0.0),
    ((1, 0, 0), (-1, 0, 0), math.pi),
    ((1, 0, 0), (0, 5, 0), math.pi / 2),
    ((2, 0, 0), (7, 0, 0), 0.0),
])
def test_angle_is_in_radians_and_zero_for_a_zero_vector(a, b, want):
    assert CartesianVector(*a).angle(CartesianVector(*b)) == want


# For this vector the normalised dot product with itself rounds to 1.0000000000000002: acos of
# it is NaN unless the quotient is clamped.
ROUNDING_VECTOR = (4430.800646815651, -5424.755574590947, 8905.413911078445)


def test_angle_of_parallel_vectors_is_not_nan_when_rounding_leaves_the_acos_domain():
    x, y, z = ROUNDING_VECTOR
    d = (x * x + y * y) + z * z
    assert d / (math.sqrt(d) * math.sqrt(d)) > 1.0  # the case the clamp exists for
    v = CartesianVector(x, y, z)
    assert v.angle(v) == 0.0
    assert v.angle(CartesianVector(-x, -y, -z)) == math.pi


def test_angle_with_a_nan_component_is_nan():
    assert math.isnan(CartesianVector(math.nan, 0, 0).angle(CartesianVector(1, 0, 0)))


@pytest.mark.parametrize("xyz, want", [
    ((-1, 0, 0), (1.0, 180.0, 0.0)),
    ((0, -1, 0), (1.0, -90.0, 0.0)),
    ((0, 0, 0), (0.0, 0.0, 0.0)),
    ((0, 0, -2), (2.0, 0.0, -90.0)),
    ((1, 1, 0), (math.sqrt(2), 45.0, 0.0)),
])
def test_to_spherical_keeps_the_right_ascension_in_minus_180_to_180(xyz, want):
    s = CartesianVector(*xyz).to_spherical()
    assert isinstance(s, SphericalVector)
    assert (s.range, s.right_ascension, s.declination) == pytest.approx(want, abs=1e-14)


@pytest.mark.parametrize("xyz", [(7000.0, -1234.5, 300.25), (-1.0, -2.0, -3.0), (0.0, 0.0, 5.0)])
def test_spherical_round_trip(xyz):
    back = CartesianVector(*xyz).to_spherical().to_cartesian()
    assert np.allclose(vec(back), xyz, rtol=1e-15, atol=1e-12)


def test_vector_addition_and_subtraction_make_new_vectors():
    a = CartesianVector(1.0, 2.0, 3.0)
    b = CartesianVector(0.5, -4.0, 10.0)
    assert tuple(vec(a + b)) == (1.5, -2.0, 13.0)
    assert tuple(vec(a - b)) == (0.5, 6.0, -7.0)
    before = a
    a += b  # rebinds: there are no in-place operators
    assert a is not before and tuple(vec(before)) == (1.0, 2.0, 3.0)


@pytest.mark.parametrize("other", [1, 2.5, "x", None, (1, 2, 3)])
@pytest.mark.parametrize("op", ["+", "-"])
def test_vector_arithmetic_with_anything_but_a_vector_raises_type_error(other, op):
    v = CartesianVector(1, 2, 3)
    with pytest.raises(TypeError):
        eval(f"v {op} other")
    with pytest.raises(TypeError):
        eval(f"other {op} v")


# ---- SphericalVector and GeodeticPosition ---------------------------------------------------

def test_spherical_vector_to_cartesian_and_its_settable_properties():
    s = SphericalVector(2.0, 90.0, 0.0)
    c = s.to_cartesian()
    assert (c.x, c.y, c.z) == (2.0 * math.cos(0.0) * math.cos(math.pi / 2), 2.0, 0.0)
    s.range, s.right_ascension, s.declination = 3, -45.5, 12
    assert (s.range, s.right_ascension, s.declination) == (3.0, -45.5, 12.0)
    assert s.to_cartesian().z == pytest.approx(3 * math.sin(math.radians(12)), rel=1e-15)


def test_geodetic_position_stores_its_values_read_only():
    g = GeodeticPosition(12.5, -70.25, 0.3)
    assert (g.latitude, g.longitude, g.altitude) == (12.5, -70.25, 0.3)
    with pytest.raises(AttributeError):
        g.latitude = 1.0


def test_values_are_stored_unchecked():
    v = CartesianVector(math.inf, -math.inf, math.nan)
    assert v.x == math.inf and v.y == -math.inf and math.isnan(v.z)
    e = KeplerianElements(-7000.0, 1.5, math.nan, 0, 0, 0)
    assert e.semi_major_axis == -7000.0 and e.eccentricity == 1.5


# ---- CartesianState and frames --------------------------------------------------------------

def test_cartesian_state_fields_are_copies():
    epoch = Epoch.from_days_since_1950(26000.25, TimeSystem.TAI)
    s = CartesianState(epoch, CartesianVector(1, 2, 3), CartesianVector(4, 5, 6),
                       ReferenceFrame.ECR)
    assert s.epoch.days_since_1950 == 26000.25 and s.epoch.time_system == TimeSystem.TAI
    assert tuple(vec(s.position)) == (1, 2, 3) and tuple(vec(s.velocity)) == (4, 5, 6)
    assert s.frame == ReferenceFrame.ECR
    assert s.position is not s.position


@pytest.mark.parametrize("frame", FRAMES)
def test_to_frame_of_the_own_frame_is_an_exact_copy(frame):
    s = state(*STATES[0], frame=frame)
    c = s.to_frame(frame)
    assert c is not s
    assert tuple(vec(c.position)) == tuple(vec(s.position))
    assert tuple(vec(c.velocity)) == tuple(vec(s.velocity))
    assert c.frame == frame and c.epoch == s.epoch


@pytest.mark.parametrize("source", FRAMES)
@pytest.mark.parametrize("target", FRAMES)
@pytest.mark.parametrize("position, velocity", STATES)
def test_frames_there_and_back_return_the_state(source, target, position, velocity):
    s = state(position, velocity, frame=source)
    there = s.to_frame(target)
    back = there.to_frame(source)
    assert there.frame == target and back.frame == source
    assert np.abs(vec(back.position) - position).max() < 1e-9
    assert np.abs(vec(back.velocity) - velocity).max() < 1e-12
    earth_fixed = (ReferenceFrame.EFG, ReferenceFrame.ECR)
    if source != target and not (source in earth_fixed and target in earth_fixed):
        assert np.abs(vec(there.position) - position).max() > 1e-3  # a rotation happened


# Each conversion of two frames is the chain through EFG and TEME at the same day count.
@pytest.mark.parametrize("source, via, target", [
    (ReferenceFrame.TEME, ReferenceFrame.EFG, ReferenceFrame.ECR),
    (ReferenceFrame.ECR, ReferenceFrame.EFG, ReferenceFrame.TEME),
    (ReferenceFrame.EFG, ReferenceFrame.TEME, ReferenceFrame.J2000),
    (ReferenceFrame.J2000, ReferenceFrame.TEME, ReferenceFrame.EFG),
    (ReferenceFrame.ECR, ReferenceFrame.TEME, ReferenceFrame.J2000),
    (ReferenceFrame.J2000, ReferenceFrame.TEME, ReferenceFrame.ECR),
])
def test_frame_chains_equal_their_steps(source, via, target):
    s = state(*STATES[1], frame=source)
    direct = s.to_frame(target)
    stepped = s.to_frame(via).to_frame(target)
    assert np.abs(vec(direct.position) - vec(stepped.position)).max() < 1e-9
    assert np.abs(vec(direct.velocity) - vec(stepped.velocity)).max() < 1e-12


@pytest.mark.parametrize("target", FRAMES[1:])
def test_to_frame_keeps_the_time_system_and_uses_the_raw_day_count(target):
    tai = state(*STATES[0], epoch=Epoch.from_days_since_1950(27000.5, TimeSystem.TAI))
    as_utc = state(*STATES[0], epoch=utc(27000.5))
    a = tai.to_frame(target)
    b = as_utc.to_frame(target)
    assert a.epoch.time_system == TimeSystem.TAI and a.epoch.days_since_1950 == 27000.5
    assert tuple(vec(a.position)) == tuple(vec(b.position))
    assert tuple(vec(a.velocity)) == tuple(vec(b.velocity))


@pytest.fixture
def no_polar_motion(monkeypatch):
    """astropy's TEME -> ITRS without polar motion: the pseudo-Earth-fixed frame (EFG)."""
    monkeypatch.setattr(astropy_rotations, "get_polar_motion",
                        lambda t: (np.zeros(np.shape(t.jd)), np.zeros(np.shape(t.jd))))


REFERENCE_INSTANTS = ["1985-03-01T00:00:00", "2000-01-01T12:00:00", "2016-12-25T06:00:00",
                      "2024-06-30T18:30:00", "2026-11-11T03:04:05"]


@pytest.mark.parametrize("iso", REFERENCE_INSTANTS)
@pytest.mark.parametrize("position, velocity", STATES)
def test_teme_to_efg_agrees_with_astropy_itrs_without_polar_motion(no_polar_motion, iso,
                                                                   position, velocity):
    # Without time constants UT1 = UTC in the engine; astropy is told the same.
    t = astropy_time.Time(iso, scale="utc")
    t.delta_ut1_utc = 0.0
    ours = state(position, velocity, epoch=utc(ds50_of(t))).to_frame(ReferenceFrame.EFG)
    teme = TEME(CartesianRepresentation(position * u.km), obstime=t)
    want = teme.transform_to(ITRS(obstime=t)).cartesian.xyz.to_value(u.km)
    # The velocity: the rotated TEME velocity less the Earth-rotation term in the new axes.
    rotation = astropy_rotations.teme_to_itrs_mat(t)
    want_v = rotation @ np.array(velocity) - np.cross([0.0, 0.0, OMEGA_EARTH], want)
    dp = np.abs(vec(ours.position) - want).max()
    dv = np.abs(vec(ours.velocity) - want_v).max()
    print(iso, position, "position diff km", dp, "velocity diff km/s", dv)
    assert dp < 1e-6
    assert dv < 1e-7


def test_efg_reference_comparison_detects_a_one_second_clock_error(no_polar_motion):
    # Negative control: the comparison above fails for an epoch one second off.
    t = astropy_time.Time(REFERENCE_INSTANTS[2], scale="utc")
    t.delta_ut1_utc = 0.0
    position, velocity = STATES[0]
    ours = state(position, velocity, epoch=utc(ds50_of(t) + 1.0 / 86400)).to_frame(
        ReferenceFrame.EFG)
    want = TEME(CartesianRepresentation(position * u.km), obstime=t).transform_to(
        ITRS(obstime=t)).cartesian.xyz.to_value(u.km)
    assert np.abs(vec(ours.position) - want).max() > 0.4


@pytest.mark.parametrize("iso", REFERENCE_INSTANTS)
@pytest.mark.parametrize("position, velocity", STATES)
def test_teme_to_j2000_agrees_with_astropy_mean_j2000_to_the_model_difference(
        no_polar_motion, iso, position, velocity):
    # IAU 1976/1980 (ours) against IAU 2006/2000A (astropy) with the frame bias: tens of mas.
    # astropy passes through ITRS, where UT1 and polar motion cancel; both are set to zero.
    t = astropy_time.Time(iso, scale="utc")
    t.delta_ut1_utc = 0.0
    ours = state(position, velocity, epoch=utc(ds50_of(t))).to_frame(ReferenceFrame.J2000)
    j2000 = PrecessedGeocentric(equinox="J2000", obstime=t)

    def rotated(v):
        # Both frames are geocentric and inertial: a vector turns as a position does.
        return TEME(CartesianRepresentation(v * u.km), obstime=t).transform_to(
            j2000).cartesian.xyz.to_value(u.km)

    want, want_v = rotated(position), rotated(velocity)
    dp = angle_between(vec(ours.position), want) / MAS
    dv = angle_between(vec(ours.velocity), want_v) / MAS
    print(iso, position, "position angle mas", dp, "velocity angle mas", dv)
    assert np.linalg.norm(vec(ours.position)) == pytest.approx(np.linalg.norm(position), rel=1e-14)
    assert dp < 60
    assert dv < 60


ECR_CHECK = """
import numpy as np
from astropy.utils import iers
iers.conf.auto_download = False
import astropy.units as u
from astropy.time import Time
from astropy.coordinates import ITRS, TEME, CartesianRepresentation
import astropy.coordinates.builtin_frames.intermediate_rotation_transforms as rotations
from selvarin._selvarin.elements import CartesianState, CartesianVector
from selvarin._selvarin.enums import ReferenceFrame, TimeSystem
from selvarin._selvarin.time import Epoch

rows = [line.split() for line in open({path!r})
        if line.strip() and not line.lstrip().startswith("#")]
mjd, dut1, xp, yp = (np.array([float(r[k]) for r in rows]) for k in (0, 2, 3, 4))
worst = 0.0
# Away from the leap second, where linear interpolation of UT1-UTC would be wrong.
for iso in ["2016-12-22T06:00:00", "2016-12-25T13:17:00", "2017-01-05T20:00:00"]:
    t = Time(iso, scale="utc")
    t.delta_ut1_utc = np.interp(t.mjd, mjd, dut1)
    pm = tuple(np.interp(t.mjd, mjd, v) * u.arcsec.to(u.rad) for v in (xp, yp))
    rotations.get_polar_motion = lambda _t: pm
    epoch = Epoch.from_days_since_1950((t.jd1 - 2433281.5) + t.jd2, TimeSystem.UTC)
    for r in [(6778.0, 1200.0, -300.0), (42164.0, 1000.0, 500.0)]:
        s = CartesianState(epoch, CartesianVector(*r), CartesianVector(0, 0, 0),
                           ReferenceFrame.TEME)
        ecr = s.to_frame(ReferenceFrame.ECR).position
        efg = s.to_frame(ReferenceFrame.EFG).position
        want = TEME(CartesianRepresentation(r * u.km), obstime=t).transform_to(
            ITRS(obstime=t)).cartesian.xyz.to_value(u.km)
        worst = max(worst, float(np.abs(np.array([ecr.x, ecr.y, ecr.z]) - want).max()))
        # Polar motion of about 0.27 arcsec moves a GEO position by tens of metres.
        assert np.abs(np.array([efg.x, efg.y, efg.z]) - want).max() > 1e-3
print(worst)
"""


def test_teme_to_ecr_with_loaded_time_constants_agrees_with_astropy_itrs(fresh_python):
    out = fresh_python(ECR_CHECK.format(path=str(DATA / "time_constants.dat")),
                       env={"SAAL_ASSET_DIRECTORY": str(DATA)})
    worst = float(out.strip())
    print("largest ECR difference km", worst)
    assert worst < 1e-6


# ---- Keplerian elements and states ----------------------------------------------------------

def reference_keplerian_to_cartesian(a, e, i, raan, argp, m):
    """Two-body position and velocity (km, km/s) of elements in km and degrees, WGS-72 mu."""
    i, raan, argp, m = (math.radians(x) for x in (i, raan, argp, m))
    big_e = m
    for _ in range(100):
        big_e -= (big_e - e * math.sin(big_e) - m) / (1 - e * math.cos(big_e))
    nu = 2 * math.atan2(math.sqrt(1 + e) * math.sin(big_e / 2),
                        math.sqrt(1 - e) * math.cos(big_e / 2))
    p = a * (1 - e * e)
    r = p / (1 + e * math.cos(nu))
    perifocal_r = np.array([r * math.cos(nu), r * math.sin(nu), 0.0])
    perifocal_v = math.sqrt(MU_WGS72 / p) * np.array([-math.sin(nu), e + math.cos(nu), 0.0])

    def rz(x):
        return np.array([[math.cos(x), -math.sin(x), 0], [math.sin(x), math.cos(x), 0],
                         [0, 0, 1]])

    def rx(x):
        return np.array([[1, 0, 0], [0, math.cos(x), -math.sin(x)],
                         [0, math.sin(x), math.cos(x)]])

    q = rz(raan) @ rx(i) @ rz(argp)
    return q @ perifocal_r, q @ perifocal_v


def keplerian_state(values, kind=KeplerianType.Osculating, frame=ReferenceFrame.TEME,
                    epoch=None):
    return KeplerianState(epoch or utc(27000.5), KeplerianElements(*values), frame, kind)


@pytest.mark.parametrize("values", ELEMENTS)
def test_keplerian_to_cartesian_agrees_with_two_body_formulas(values):
    c = keplerian_state(values).to_cartesian()
    r, v = reference_keplerian_to_cartesian(*values)
    assert np.abs(vec(c.position) - r).max() < 1e-9 * values[0]
    assert np.abs(vec(c.velocity) - v).max() < 1e-12 * 10


def angle_difference(a, b):
    return (np.asarray(a) - np.asarray(b) + 180.0) % 360.0 - 180.0


@pytest.mark.parametrize("values", ELEMENTS)
def test_keplerian_cartesian_keplerian_round_trip(values):
    back = keplerian_state(values).to_cartesian().to_keplerian()
    got = kepler(back)
    assert relative(got[:2], values[:2]).max() < 1e-9
    assert np.abs(angle_difference(got[2:], values[2:])).max() < 1e-9 * 360


@pytest.mark.parametrize("position, velocity", STATES)
def test_cartesian_keplerian_cartesian_round_trip(position, velocity):
    s = state(position, velocity)
    back = s.to_keplerian().to_cartesian()
    assert relative(vec(back.position), position).max() < 1e-9
    assert relative(vec(back.velocity), velocity).max() < 1e-9


@pytest.mark.parametrize("values", ELEMENTS)
def test_keplerian_equinoctial_keplerian_round_trip_keeps_each_angle_in_its_place(values):
    e = KeplerianElements(*values)
    q = e.to_equinoctial()
    assert isinstance(q, EquinoctialElements)
    assert q.mean_motion == pytest.approx(e.get_mean_motion(KeplerianType.Osculating),
                                          rel=1e-12)
    got = kepler(q.to_keplerian())
    assert relative(got[:3], values[:3]).max() < 1e-9
    # Near-circular or near-equatorial orbits share their angle between the three.
    if values[1] > 0.01 and values[2] > 1.0:
        assert np.abs(angle_difference(got[3:], values[3:])).max() < 1e-9 * 360
    total = np.sum(got[3:]) - np.sum(values[3:])
    assert abs(angle_difference(total, 0.0)) < 1e-9 * 360


def test_equinoctial_elements_expose_only_the_mean_motion():
    q = EquinoctialElements(0.01, 0.02, 0.1, 0.2, 123.0, 15.5)
    assert q.mean_motion == 15.5
    for hidden in ("a_f", "a_g", "chi", "psi", "mean_longitude"):
        assert not hasattr(q, hidden)


def test_apoapsis_and_periapsis():
    e = KeplerianElements(10, 0.5, 98, 10, 20, 30)
    assert (e.apoapsis, e.periapsis) == (15.0, 5.0)
    circular = KeplerianElements(7000, 0, 98, 10, 20, 30)
    assert circular.apoapsis == circular.periapsis == 7000.0
    s = keplerian_state((10, 0.5, 98, 10, 20, 30))
    assert (s.apoapsis, s.periapsis) == (15.0, 5.0)


@pytest.mark.parametrize("a", [6678.0, 7000.0, 26560.0, 42164.0])
def test_mean_motion_is_the_two_body_value_except_for_kozai(a):
    e = KeplerianElements(a, 0.01, 51.6, 10, 20, 30)
    want = math.sqrt(MU_WGS72 / a ** 3) * 86400 / (2 * math.pi)
    values = [e.get_mean_motion(kind) for kind in
              (KeplerianType.MeanBrouwerGP, KeplerianType.MeanBrouwerXP,
               KeplerianType.Osculating)]
    assert len(set(values)) == 1
    assert values[0] == pytest.approx(want, rel=1e-12)
    assert e.get_mean_motion(KeplerianType.MeanKozaiGP) != want


VERIFICATION_TLES = [
    ("1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
     "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667"),
    ("1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927",
     "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537"),
    ("1 28129U 03058A   06175.57071136 -.00000104  00000-0  10000-3 0   459",
     "2 28129  54.7298 118.6589 0042272 128.8567 231.5965  2.00563002 19005"),
]


def satrec_of(lines, b_star=None, epoch=None):
    """The element set of two lines; with `b_star`, its mean elements re-initialised with that
    B* and no mean-motion derivatives at `epoch` (a day count; default its own epoch)."""
    sat = sgp4_api.Satrec.twoline2rv(*lines, sgp4_api.WGS72)
    if b_star is None:
        return sat
    if epoch is None:
        epoch = sat.jdsatepoch + sat.jdsatepochF - JD_OF_DS50_ORIGIN
    plain = sgp4_api.Satrec()
    plain.sgp4init(sgp4_api.WGS72, "i", sat.satnum, epoch, b_star, 0.0, 0.0, sat.ecco,
                   sat.argpo, sat.inclo, sat.mo, sat.no_kozai, sat.nodeo)
    return plain


def brouwer_elements_of(sat):
    # sgp4 keeps the Brouwer ("un-Kozaied") semi-major axis in Earth radii.
    return (sat.a * sat.radiusearthkm, sat.ecco, math.degrees(sat.inclo),
            math.degrees(sat.nodeo), math.degrees(sat.argpo), math.degrees(sat.mo))


@pytest.mark.parametrize("lines", VERIFICATION_TLES)
def test_kozai_and_brouwer_mean_motions_agree_with_sgp4(lines):
    sat = satrec_of(lines)
    e = KeplerianElements(*brouwer_elements_of(sat))
    per_day = 1440.0 / (2 * math.pi)
    brouwer = math.sqrt(MU_WGS72 / e.semi_major_axis ** 3) * 86400 / (2 * math.pi)
    assert e.get_mean_motion(KeplerianType.MeanBrouwerGP) == pytest.approx(brouwer, rel=1e-12)
    assert e.get_mean_motion(KeplerianType.MeanKozaiGP) == pytest.approx(
        sat.no_kozai * per_day, rel=1e-12)
    s = KeplerianState(utc(20000.0), e, ReferenceFrame.TEME, KeplerianType.MeanKozaiGP)
    assert s.mean_motion == pytest.approx(sat.no_kozai * per_day, rel=1e-12)


# The engine's osculating-to-mean conversion has no epoch: it evaluates the lunar-solar terms
# of deep-space orbits at 2000-01-01 12:00 UTC (day count 18263.5), so the deep-space case (the
# 12-hour orbit) is set at that epoch; near-Earth orbits do not depend on it.
MEAN_ELEMENT_EPOCH = 18263.5


@pytest.mark.parametrize("lines", VERIFICATION_TLES)
def test_to_mean_of_the_sgp4_state_at_epoch_gives_back_its_brouwer_mean_elements(lines):
    sat = satrec_of(lines, b_star=0.0, epoch=MEAN_ELEMENT_EPOCH)
    error, r, v = sat.sgp4_tsince(0.0)
    assert error == 0
    mean = kepler(KeplerianElements(*kepler(state(r, v).to_keplerian())).to_mean())
    want = brouwer_elements_of(sat)
    print(lines[1][:7], "mean", mean, "want", want)
    assert relative(mean[:2], want[:2]).max() < 1e-9
    assert np.abs(angle_difference(mean[2:], want[2:])).max() < 1e-7


def test_setting_the_type_relabels_without_converting():
    s = keplerian_state(ELEMENTS[0])
    before = (kepler(s), s.mean_motion)
    s.type = KeplerianType.MeanKozaiGP
    assert s.type == KeplerianType.MeanKozaiGP
    assert tuple(kepler(s)) == tuple(before[0])
    assert s.mean_motion != before[1]


def test_setting_the_epoch_relabels_without_propagating():
    s = keplerian_state(ELEMENTS[1])
    s.epoch = Epoch.from_days_since_1950(30000.0, TimeSystem.TAI)
    assert s.epoch.days_since_1950 == 30000.0 and s.epoch.time_system == TimeSystem.TAI
    assert tuple(kepler(s)) == ELEMENTS[1]


def test_mean_kozai_state_converts_its_elements_as_osculating():
    kozai = keplerian_state(ELEMENTS[0], kind=KeplerianType.MeanKozaiGP,
                            frame=ReferenceFrame.J2000)
    plain = keplerian_state(ELEMENTS[0])
    a, b = kozai.to_cartesian(), plain.to_cartesian()
    assert tuple(vec(a.position)) == tuple(vec(b.position))
    assert a.frame == ReferenceFrame.J2000 and a.epoch == kozai.epoch


@pytest.mark.parametrize("kind", [KeplerianType.MeanBrouwerGP, KeplerianType.MeanKozaiGP])
def test_keplerian_to_frame_of_its_own_frame_is_osculating(kind):
    s = keplerian_state(ELEMENTS[1], kind=kind)
    same = s.to_frame(ReferenceFrame.TEME)
    assert same.type == KeplerianType.Osculating and same.frame == ReferenceFrame.TEME
    assert relative(kepler(same)[:2], ELEMENTS[1][:2]).max() < 1e-9


@pytest.mark.parametrize("target", FRAMES[1:])
def test_keplerian_to_frame_goes_through_the_cartesian_rotation(target):
    s = keplerian_state(ELEMENTS[1])
    moved = s.to_frame(target)
    assert moved.frame == target and moved.type == KeplerianType.Osculating
    want = kepler(s.to_cartesian().to_frame(target).to_keplerian())
    assert tuple(kepler(moved)) == tuple(want)
    back = moved.to_frame(ReferenceFrame.TEME)
    assert relative(kepler(back)[:2], ELEMENTS[1][:2]).max() < 1e-9
    assert np.abs(angle_difference(kepler(back)[2:], ELEMENTS[1][2:])).max() < 1e-8


def test_to_keplerian_of_an_ecr_state_is_labelled_ecr_and_osculating():
    k = state(*STATES[0], frame=ReferenceFrame.ECR).to_keplerian()
    assert isinstance(k, KeplerianState)
    assert k.frame == ReferenceFrame.ECR and k.type == KeplerianType.Osculating


def test_keplerian_elements_are_settable():
    e = KeplerianElements(*ELEMENTS[0])
    for name, value in zip(["semi_major_axis", "eccentricity", "inclination", "raan",
                            "argument_of_perigee", "mean_anomaly"], [1, 0.5, 2, 3, 4, 5]):
        setattr(e, name, value)
        assert getattr(e, name) == value
    assert (e.apoapsis, e.periapsis) == (1.5, 0.5)


def test_keplerian_state_offers_no_elements_property_and_read_only_elements():
    s = keplerian_state(ELEMENTS[0])
    assert not hasattr(s, "elements")
    with pytest.raises(AttributeError):
        s.semi_major_axis = 1.0
    with pytest.raises(AttributeError):
        s.frame = ReferenceFrame.EFG


def test_to_mean_keeps_the_source_unchanged_and_returns_new_elements():
    e = KeplerianElements(*ELEMENTS[1])
    m = e.to_mean()
    assert isinstance(m, KeplerianElements) and m is not e
    assert tuple(kepler(e)) == ELEMENTS[1]
    assert abs(m.semi_major_axis - e.semi_major_axis) < 30.0


# ---- horizon elements and states ------------------------------------------------------------

def test_horizon_elements_start_without_range_and_rates():
    h = HorizonElements(10, 20)
    assert (h.azimuth, h.elevation) == (10.0, 20.0)
    assert (h.range, h.range_rate, h.azimuth_rate, h.elevation_rate) == (None,) * 4
    assert h.xa_rae == [1.0, 10.0, 20.0, 0.0, 0.0, 0.0]


def test_horizon_xa_rae_follows_the_optional_values():
    h = HorizonElements(10, 20)
    h.range = 500.0
    h.range_rate = -1.5
    assert h.xa_rae == [500.0, 10.0, 20.0, -1.5, 0.0, 0.0]
    h.azimuth_rate, h.elevation_rate = 0.25, -0.125
    assert h.xa_rae == [500.0, 10.0, 20.0, -1.5, 0.25, -0.125]
    h.range = None
    assert h.xa_rae[0] == 1.0 and h.range is None
    listed = h.xa_rae
    listed[0] = 99.0
    assert h.xa_rae[0] == 1.0


def test_horizon_state_fields_are_settable_and_elements_are_copies():
    h = HorizonElements(10, 20)
    s = HorizonState(utc(27000.0), h)
    h.azimuth = 99.0  # the state holds its own copy
    assert s.azimuth == 10.0
    read_before = s.elements
    s.azimuth = 45.0
    assert s.elements.azimuth == 45.0 and read_before.azimuth == 10.0
    read_before.elevation = -5.0
    assert s.elevation == 20.0
    s.range, s.range_rate, s.azimuth_rate, s.elevation_rate = 1000.0, 2.0, 0.1, 0.2
    assert s.elements.xa_rae == [1000.0, 45.0, 20.0, 2.0, 0.1, 0.2]
    s.range = None
    assert s.elements.range is None
    s.elements = HorizonElements(1, 2)
    assert (s.azimuth, s.elevation, s.range) == (1.0, 2.0, None)
    s.epoch = utc(27001.0)
    assert s.epoch.days_since_1950 == 27001.0


def sensor_on_the_equator(epoch):
    """A TEME position on the equator at longitude 0 and its local east, north and up."""
    gst = epoch.to_fk5_greenwich_angle()
    up = np.array([math.cos(gst), math.sin(gst), 0.0])
    east = np.array([-math.sin(gst), math.cos(gst), 0.0])
    north = np.array([0.0, 0.0, 1.0])
    return RE_WGS72 * up, east, north, up


@pytest.mark.parametrize("east, north, up, azimuth, elevation", [
    (0, 1, 0, 0.0, 0.0), (1, 0, 0, 90.0, 0.0), (0, 0, 1, None, 90.0),
    (0, 1, 1, 0.0, 45.0), (1, -1, 0, 135.0, 0.0), (-1, 0, -1, 270.0, -45.0),
])
def test_horizon_state_from_teme_states_matches_the_local_geometry(east, north, up, azimuth,
                                                                   elevation):
    epoch = utc(27000.3)
    site, e_axis, n_axis, u_axis = sensor_on_the_equator(epoch)
    d = east * e_axis + north * n_axis + up * u_axis
    target = site + 1000.0 * d / np.linalg.norm(d)
    sensor_state = CartesianState(epoch, CartesianVector(*site), CartesianVector(0, 0, 0),
                                  ReferenceFrame.TEME)
    target_state = CartesianState(utc(10.0), CartesianVector(*target),
                                  CartesianVector(0.1, 0.2, 0.3), ReferenceFrame.EFG)
    h = HorizonState.from_teme_states(sensor_state, target_state)
    assert h.epoch == epoch  # the sensor's epoch, not the target's
    assert None not in (h.range, h.range_rate, h.azimuth_rate, h.elevation_rate)
    assert h.range == pytest.approx(1000.0, rel=1e-12)
    assert h.elevation == pytest.approx(elevation, abs=1e-9)
    if azimuth is not None:
        assert h.azimuth == pytest.approx(azimuth, abs=1e-9)


def test_horizon_range_rate_is_the_rate_relative_to_the_turning_site():
    epoch = utc(27000.3)
    site, east, north, up = sensor_on_the_equator(epoch)
    target = site + 1000.0 * north
    velocity = np.array([0.3, -0.2, 1.5])
    h = HorizonState.from_teme_states(
        CartesianState(epoch, CartesianVector(*site), CartesianVector(0, 0, 0),
                       ReferenceFrame.TEME),
        CartesianState(epoch, CartesianVector(*target), CartesianVector(*velocity),
                       ReferenceFrame.TEME))
    site_velocity = np.cross([0, 0, 7.292115146706979e-5], site)
    rho = target - site
    want = np.dot(rho, velocity - site_velocity) / np.linalg.norm(rho)
    assert h.range_rate == pytest.approx(want, rel=1e-9)


def test_horizon_state_of_a_target_at_the_sensor_raises_the_fault():
    site = CartesianState(utc(27000.0), CartesianVector(6378.135, 0, 0),
                          CartesianVector(0, 0, 0), ReferenceFrame.TEME)
    with pytest.raises(selvarin.Fault):
        HorizonState.from_teme_states(site, site)


@pytest.mark.parametrize("system", [TimeSystem.UT1, TimeSystem.TT])
def test_horizon_state_of_a_sensor_epoch_without_greenwich_angle_raises_the_fault(system):
    epoch = Epoch.from_days_since_1950(27000.0, system)
    site = CartesianState(epoch, CartesianVector(6378.135, 0, 0), CartesianVector(0, 0, 0),
                          ReferenceFrame.TEME)
    target = state((7000.0, 100.0, 0.0), (0, 7.5, 0))
    with pytest.raises(selvarin.Fault, match=f"Conversion from {system.value} to UT1 not "
                                              "implemented"):
        HorizonState.from_teme_states(site, target)


# ---- topocentric elements and states --------------------------------------------------------

@pytest.mark.parametrize("ra, dec, want", [
    (0, 0, (1.0, 0.0, 0.0)),
    (90, 0, (math.cos(math.pi / 2), 1.0, 0.0)),
    (0, 90, (math.cos(math.pi / 2), 0.0, 1.0)),
    (180, -45, (-math.cos(math.pi / 4), math.sin(math.pi) * math.cos(math.pi / 4),
                -math.sin(math.pi / 4))),
])
def test_observed_direction_is_the_unit_vector_of_the_angles(ra, dec, want):
    t = TopocentricElements(ra, dec)
    d = t.observed_direction
    assert (d.x, d.y, d.z) == pytest.approx(want, abs=1e-16)
    assert (t.right_ascension, t.declination) == (ra, dec)
    assert (t.range, t.range_rate, t.right_ascension_rate, t.declination_rate) == (None,) * 4


def test_observed_direction_of_ninety_degrees_is_not_exactly_zero_in_x():
    d = TopocentricElements(90, 0).observed_direction
    assert d.x == math.cos(math.radians(90)) and 0 < d.x < 1e-16


def test_angle_setters_recompute_the_direction_and_other_setters_do_not():
    t = TopocentricElements(0, 0)
    t.right_ascension = 90
    d = t.observed_direction
    assert (d.x, d.y, d.z) == (math.cos(math.pi / 2), 1.0, 0.0)
    t.range = 1234.5
    t.range_rate = -0.5
    t.right_ascension_rate = 0.01
    t.declination_rate = 0.02
    assert tuple(vec(t.observed_direction)) == (math.cos(math.pi / 2), 1.0, 0.0)
    t.declination = 90
    d = t.observed_direction
    half_pi = math.cos(math.pi / 2)
    assert (d.x, d.y, d.z) == (half_pi * half_pi, half_pi, 1.0)
    assert 0 < d.x < 1e-32 and 0 < d.y < 1e-16
    t.range = None
    assert t.range is None and t.range_rate == -0.5


def test_observed_direction_is_a_copy():
    t = TopocentricElements(30, 40)
    assert t.observed_direction is not t.observed_direction
    with pytest.raises(AttributeError):
        t.observed_direction = CartesianVector(1, 0, 0)


@pytest.mark.parametrize("iso", REFERENCE_INSTANTS)
@pytest.mark.parametrize("ra, dec", [(10.0, 20.0), (200.0, -45.0), (359.5, 80.0)])
def test_from_j2000_agrees_with_astropy_teme_angles_to_the_model_difference(no_polar_motion,
                                                                           iso, ra, dec):
    t = astropy_time.Time(iso, scale="utc")
    t.delta_ut1_utc = 0.0
    ours = TopocentricElements.from_j2000(utc(ds50_of(t)), ra, dec)
    j2000 = PrecessedGeocentric(SphericalRepresentation(ra * u.deg, dec * u.deg, 1e6 * u.km),
                                equinox="J2000", obstime=t)
    want = j2000.transform_to(TEME(obstime=t)).cartesian.xyz.to_value(u.km)
    diff = angle_between(vec(ours.observed_direction), want) / MAS
    print(iso, ra, dec, "angle mas", diff)
    assert diff < 60
    assert (ours.range, ours.range_rate) == (None, None)
    # The stored direction is that of the rotated angles.
    again = TopocentricElements(ours.right_ascension, ours.declination)
    assert tuple(vec(again.observed_direction)) == tuple(vec(ours.observed_direction))


def test_from_j2000_uses_the_raw_day_count_whatever_the_time_system():
    a = TopocentricElements.from_j2000(Epoch.from_days_since_1950(27000.5, TimeSystem.TAI),
                                       100.0, -20.0)
    b = TopocentricElements.from_j2000(utc(27000.5), 100.0, -20.0)
    assert (a.right_ascension, a.declination) == (b.right_ascension, b.declination)
    assert (a.right_ascension, a.declination) != (100.0, -20.0)


def test_topocentric_state_reads_its_elements_and_holds_copies():
    t = TopocentricElements(30, 40)
    t.range, t.range_rate, t.right_ascension_rate, t.declination_rate = 500.0, 1.0, 0.1, 0.2
    s = TopocentricState(utc(27000.0), t)
    t.right_ascension = 0  # the state holds its own copy
    assert (s.right_ascension, s.declination) == (30.0, 40.0)
    assert (s.range, s.range_rate, s.right_ascension_rate, s.declination_rate) == \
        (500.0, 1.0, 0.1, 0.2)
    read = s.elements
    read.right_ascension = 5.0
    assert s.elements.right_ascension == 30.0
    assert s.epoch.days_since_1950 == 27000.0
    for name in ("epoch", "elements", "right_ascension", "range"):
        with pytest.raises(AttributeError):
            setattr(s, name, getattr(s, name))


# ---- argument types and property deletion ---------------------------------------------------

V = CartesianVector(1, 2, 3)
E = utc(27000.0)

ARGUMENT_ERRORS = [
    (lambda: CartesianVector("1", 2, 3), "CartesianVector() argument 'x' must be float, not str"),
    (lambda: CartesianVector(1, 2), "CartesianVector() missing required argument 'z'"),
    (lambda: V.dot(1), "CartesianVector.dot() argument 'other' must be CartesianVector, not int"),
    (lambda: V.angle(None),
     "CartesianVector.angle() argument 'other' must be CartesianVector, not NoneType"),
    (lambda: SphericalVector(1, "a", 2),
     "SphericalVector() argument 'right_ascension' must be float, not str"),
    (lambda: GeodeticPosition(1, 2, None),
     "GeodeticPosition() argument 'altitude' must be float, not NoneType"),
    (lambda: CartesianState(27000.0, V, V, ReferenceFrame.TEME),
     "CartesianState() argument 'epoch' must be Epoch, not float"),
    (lambda: CartesianState(E, (1, 2, 3), V, ReferenceFrame.TEME),
     "CartesianState() argument 'position' must be CartesianVector, not tuple"),
    (lambda: CartesianState(E, V, V, 0),
     "CartesianState() argument 'frame' must be ReferenceFrame, not int"),
    (lambda: CartesianState(E, V, V, TimeSystem.UTC),
     "CartesianState() argument 'frame' must be ReferenceFrame, not TimeSystem"),
    (lambda: state(*STATES[0]).to_frame("EFG"),
     "CartesianState.to_frame() argument 'frame' must be ReferenceFrame, not str"),
    (lambda: KeplerianElements(*ELEMENTS[0]).get_mean_motion(0),
     "KeplerianElements.get_mean_motion() argument 'element_type' must be KeplerianType, not "
     "int"),
    (lambda: KeplerianState(E, (1, 2, 3, 4, 5, 6), ReferenceFrame.TEME,
                            KeplerianType.Osculating),
     "KeplerianState() argument 'elements' must be KeplerianElements, not tuple"),
    (lambda: KeplerianState(E, KeplerianElements(*ELEMENTS[0]), ReferenceFrame.TEME, 6),
     "KeplerianState() argument 'keplerian_type' must be KeplerianType, not int"),
    (lambda: EquinoctialElements(1, 2, 3, 4, 5, "6"),
     "EquinoctialElements() argument 'mean_motion' must be float, not str"),
    (lambda: HorizonElements(None, 1), "HorizonElements() argument 'azimuth' must be float, not "
                                       "NoneType"),
    (lambda: HorizonState(E, TopocentricElements(1, 2)),
     "HorizonState() argument 'elements' must be HorizonElements, not TopocentricElements"),
    (lambda: HorizonState.from_teme_states(state(*STATES[0]), V),
     "HorizonState.from_teme_states() argument 'target_teme' must be CartesianState, not "
     "CartesianVector"),
    (lambda: TopocentricElements.from_j2000(27000.0, 1, 2),
     "TopocentricElements.from_j2000() argument 'epoch' must be Epoch, not float"),
    (lambda: TopocentricState(E, HorizonElements(1, 2)),
     "TopocentricState() argument 'elements' must be TopocentricElements, not HorizonElements"),
]


@pytest.mark.parametrize("call, message", ARGUMENT_ERRORS)
def test_wrong_argument_types_raise_type_error_naming_the_argument(call, message):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message


SETTER_ERRORS = [
    (SphericalVector(1, 2, 3), "range", "x", "'range' must be float, not str"),
    (HorizonElements(1, 2), "azimuth", None, "'azimuth' must be float, not NoneType"),
    (HorizonElements(1, 2), "range", "far", "'range' must be float, not str"),
    (HorizonState(E, HorizonElements(1, 2)), "elevation", None,
     "'elevation' must be float, not NoneType"),
    (HorizonState(E, HorizonElements(1, 2)), "epoch", 1.0, "'epoch' must be Epoch, not float"),
    (HorizonState(E, HorizonElements(1, 2)), "elements", V,
     "'elements' must be HorizonElements, not CartesianVector"),
    (TopocentricElements(1, 2), "declination", None, "'declination' must be float, not NoneType"),
    (KeplerianElements(*ELEMENTS[0]), "raan", "1", "'raan' must be float, not str"),
    (keplerian_state(ELEMENTS[0]), "type", 0, "'type' must be KeplerianType, not int"),
    (keplerian_state(ELEMENTS[0]), "epoch", None, "'epoch' must be Epoch, not NoneType"),
]


@pytest.mark.parametrize("obj, name, value, message", SETTER_ERRORS)
def test_setting_a_wrong_type_raises_type_error_and_keeps_the_value(obj, name, value, message):
    before = getattr(obj, name)
    with pytest.raises(TypeError) as caught:
        setattr(obj, name, value)
    assert str(caught.value) == message
    after = getattr(obj, name)
    if isinstance(before, float):
        assert after == before


SETTABLE = [
    (lambda: SphericalVector(1, 2, 3), ["range", "right_ascension", "declination"]),
    (lambda: KeplerianElements(*ELEMENTS[0]),
     ["semi_major_axis", "eccentricity", "inclination", "raan", "argument_of_perigee",
      "mean_anomaly"]),
    (lambda: keplerian_state(ELEMENTS[0]), ["epoch", "type"]),
    (lambda: HorizonElements(1, 2),
     ["azimuth", "elevation", "range", "range_rate", "azimuth_rate", "elevation_rate"]),
    (lambda: HorizonState(E, HorizonElements(1, 2)),
     ["epoch", "elements", "azimuth", "elevation", "range", "range_rate", "azimuth_rate",
      "elevation_rate"]),
    (lambda: TopocentricElements(1, 2),
     ["right_ascension", "declination", "range", "range_rate", "right_ascension_rate",
      "declination_rate"]),
]


@pytest.mark.parametrize("make, names", SETTABLE)
def test_deleting_a_settable_property_raises_cant_delete_attribute(make, names):
    obj = make()
    for name in names:
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(obj, name)


@pytest.mark.parametrize("cls, args", [
    (CartesianVector, (1, 2, 3)), (SphericalVector, (1, 2, 3)), (GeodeticPosition, (1, 2, 3)),
    (KeplerianElements, (1, 2, 3, 4, 5, 6)), (EquinoctialElements, (1, 2, 3, 4, 5, 6)),
    (HorizonElements, (1, 2)), (TopocentricElements, (1, 2)),
])
def test_constructors_accept_keywords_and_any_number_that_converts_to_float(cls, args):
    class Number:
        def __float__(self):
            return 7.0

    positional = cls(*args[:-1], Number())
    names = {CartesianVector: ["x", "y", "z"], SphericalVector: ["range", "right_ascension",
                                                                 "declination"],
             GeodeticPosition: ["latitude", "longitude", "altitude"],
             KeplerianElements: ["semi_major_axis", "eccentricity", "inclination", "raan",
                                 "argument_of_perigee", "mean_anomaly"],
             EquinoctialElements: ["a_f", "a_g", "chi", "psi", "mean_longitude", "mean_motion"],
             HorizonElements: ["azimuth", "elevation"],
             TopocentricElements: ["right_ascension", "declination"]}[cls]
    by_keyword = cls(**dict(zip(names, args)))
    assert getattr(positional, names[-1]) == 7.0
    assert getattr(by_keyword, names[-1]) == float(args[-1])
