"""The orbit fit: synthetic observations of a TLE, BatchLeastSquares and Covariance.

Truth comes from the sgp4 package and pyerfa (tests/fit_truth.py): the fit must recover the
element set that made the observations.
"""
import math

import erfa
import numpy as np
import pytest

import selvarin
from selvarin._selvarin.bodies import Satellite, Sensor
from selvarin._selvarin.elements import (TLE, CartesianVector, KeplerianElements,
                                         KeplerianState, TopocentricElements)
from selvarin._selvarin.enums import CovarianceType, KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.estimation import BatchLeastSquares, Covariance, Observation
from selvarin._selvarin.time import Epoch

import fit_truth as ft

# A 15.5 rev/day LEO and an a priori 0.05 degrees off in mean anomaly and 1e-4 rev/day off in
# mean motion.
EPOCH_YYDDD = 24150.5
START = Epoch.from_iso("2024-05-29T12:00:00.000", TimeSystem.UTC).days_since_1950


def lines(mean_anomaly=45.0, mean_motion=15.5, b_star=0.0, raan=120.0):
    return ft.tle_lines(EPOCH_YYDDD, 51.64, raan, 0.0005, 90.0, mean_anomaly, mean_motion,
                        b_star)


def a_priori_lines(b_star=0.0, raan=120.0, off=0.05):
    return lines(45.0 + off, 15.5001, b_star, raan)


@pytest.fixture(scope="module")
def truth():
    return ft.satrec_of(lines())


@pytest.fixture(scope="module")
def samples(truth):
    """About 60 times over a day at which one of the four sites sees the truth above 10 deg."""
    return ft.passes(truth, START, 1.0, 90.0, 10.0)


@pytest.fixture(scope="module")
def clean(truth, samples):
    return ft.observations(truth, samples, 0.001)


def epoch(t):
    return Epoch.from_days_since_1950(t, TimeSystem.UTC)


# ---- synthetic observations of a TLE --------------------------------------------------------


@pytest.mark.parametrize("hours", [0.0, 3.7, 11.2])
def test_a_synthetic_observation_looks_straight_up_from_the_ground_point(truth, hours):
    tle = TLE.from_lines(*lines())
    t = START + hours / 24.0
    observation = tle.get_observation_at_epoch(epoch(t))
    r, _ = ft.truth_state(truth, t)
    theta = ft.gmst(t)
    c, s = math.cos(theta), math.sin(theta)
    efg = np.array([c * r[0] + s * r[1], -s * r[0] + c * r[1], r[2]])
    longitude, latitude, _ = erfa.gc2gde(ft.WGS72_RADIUS, ft.WGS72_FLATTENING, efg)
    want_ra = (math.degrees(longitude + theta)) % 360.0
    assert abs(observation.declination - math.degrees(latitude)) < 1e-5
    assert abs((observation.right_ascension - want_ra + 180.0) % 360.0 - 180.0) < 1e-5
    assert observation.sensor.angular_noise == 0.01
    assert observation.range is None and observation.range_rate is None
    assert observation.epoch.days_since_1950 == t


def test_two_synthetic_observations_differ_only_in_their_sensor_and_id():
    tle = TLE.from_lines(*lines())
    a = tle.get_observation_at_epoch(epoch(START))
    b = tle.get_observation_at_epoch(epoch(START))
    assert (a.right_ascension, a.declination) == (b.right_ascension, b.declination)
    assert a.sensor.id != b.sensor.id and a.id != b.id


def test_a_synthetic_observation_needs_a_greenwich_angle():
    tle = TLE.from_lines(*lines())
    with pytest.raises(selvarin.Fault):
        tle.get_observation_at_epoch(Epoch.from_days_since_1950(START, TimeSystem.UT1))
    with pytest.raises(TypeError, match="epoch"):
        tle.get_observation_at_epoch(START)


# ---- the model ------------------------------------------------------------------------------


def test_a_new_fit_copies_the_a_priori_and_has_the_defaults(clean):
    prior = ft.satellite_of(a_priori_lines())
    fit = BatchLeastSquares(clean, prior)
    assert fit.current_estimate.id == prior.id
    assert fit.output_type == KeplerianType.MeanKozaiGP
    assert fit.max_iterations == 20
    assert (fit.estimate_drag, fit.estimate_srp, fit.converged) == (False, False, False)
    assert fit.iteration_count == 0 and fit.weighted_rms is None
    assert fit.eccentricity_constraint_weight is None
    assert len(fit.observations) == len(clean)
    assert fit.observations[0].id == clean[0].id


def test_settings_that_restart_give_a_new_estimate_and_the_others_keep_it(clean):
    fit = BatchLeastSquares(clean, ft.satellite_of(a_priori_lines()))
    first = fit.current_estimate.id
    fit.max_iterations = 3
    fit.eccentricity_constraint_weight = 2.0
    assert fit.current_estimate.id == first
    assert fit.eccentricity_constraint_weight == 2.0
    fit.eccentricity_constraint_weight = None
    assert fit.eccentricity_constraint_weight is None
    fit.estimate_drag = True
    second = fit.current_estimate.id
    assert second != first
    fit.estimate_srp = True  # not estimable for mean Kozai output
    assert fit.estimate_srp is False
    assert fit.current_estimate.id != second
    fit.output_type = KeplerianType.MeanBrouwerXP
    fit.estimate_srp = True
    assert fit.estimate_srp is True
    fit.a_priori = ft.satellite_of(a_priori_lines())
    assert fit.output_type == KeplerianType.MeanBrouwerXP
    with pytest.raises(selvarin.Fault):
        fit.output_type = KeplerianType.Osculating


def fit_fields(fit):
    estimate = fit.current_estimate
    e = estimate.keplerian_state
    return (estimate.id, estimate.norad_id, estimate.name, estimate.force_properties.b_star,
            e and (e.semi_major_axis, e.eccentricity, e.inclination, e.raan,
                   e.argument_of_perigee, e.mean_anomaly, e.epoch.days_since_1950, e.type),
            [o.id for o in fit.observations], fit.estimate_drag, fit.estimate_srp,
            fit.output_type, fit.max_iterations, fit.iteration_count, fit.converged,
            fit.weighted_rms)


# (setter, a value whose restart fails, the fault's text with {id} for the value's id)
REFUSED_RESTARTS = [
    ("a_priori", Satellite, "The a priori satellite {id} has no Keplerian state"),
    ("output_type", lambda: KeplerianType.Osculating,
     "Cannot set osculating elements directly; use TLE instead"),
]


@pytest.mark.parametrize("name, make, text", REFUSED_RESTARTS, ids=[c[0] for c in REFUSED_RESTARTS])
def test_a_setter_whose_restart_fails_leaves_the_fit_as_it_was(clean, name, make, text):
    # The refused value was once stored, and every later restarting setter then raised too
    # while storing its own value.
    prior = ft.satellite_of(a_priori_lines())
    fit = BatchLeastSquares(clean, prior)
    fit.output_type = KeplerianType.MeanBrouwerXP
    fit.estimate_srp = True
    fit.max_iterations = 1
    fit.solve()
    before = fit_fields(fit)
    value = make()
    with pytest.raises(selvarin.Fault) as raised:
        setattr(fit, name, value)
    assert str(raised.value) == text.format(id=getattr(value, "id", ""))
    assert fit_fields(fit) == before
    # The fit restarts from the a priori it had, with the settings it had.
    fit.observations = clean[:5]
    fit.estimate_drag = True
    assert [o.id for o in fit.observations] == [o.id for o in clean[:5]]
    assert (fit.estimate_drag, fit.estimate_srp, fit.output_type) == (
        True, True, KeplerianType.MeanBrouwerXP)
    assert (fit.current_estimate.norad_id, fit.current_estimate.name) == (prior.norad_id, prior.name)
    assert fit.current_estimate.keplerian_state.raan == prior.keplerian_state.raan


@pytest.mark.parametrize("name, value, error, argument", [
    ("observations", 5, TypeError, "obs"),
    ("observations", [5], TypeError, "obs"),
    ("a_priori", "x", TypeError, "a_priori"),
    ("estimate_drag", 1, TypeError, "use_drag"),
    ("estimate_srp", None, TypeError, "use_srp"),
    ("output_type", 4, TypeError, "output_keplerian_type"),
    ("max_iterations", 2.0, TypeError, "max_iterations"),
    ("max_iterations", -1, OverflowError, "max_iterations"),
    ("eccentricity_constraint_weight", "w", TypeError, "weight"),
])
def test_setters_name_their_argument(clean, name, value, error, argument):
    fit = BatchLeastSquares(clean, ft.satellite_of(a_priori_lines()))
    with pytest.raises(error, match=argument):
        setattr(fit, name, value)


def test_properties_that_cannot_be_read_or_deleted(clean):
    fit = BatchLeastSquares(clean, ft.satellite_of(a_priori_lines()))
    with pytest.raises(AttributeError):
        fit.a_priori
    for name in ["observations", "a_priori", "estimate_drag", "max_iterations"]:
        with pytest.raises(AttributeError, match="can't delete attribute"):
            delattr(fit, name)
    with pytest.raises(AttributeError):
        fit.iteration_count = 3


def test_construction_refuses_wrong_arguments(clean):
    with pytest.raises(TypeError, match="obs"):
        BatchLeastSquares(None, ft.satellite_of(a_priori_lines()))
    with pytest.raises(TypeError, match="a_priori"):
        BatchLeastSquares(clean, None)
    with pytest.raises(selvarin.Fault):
        BatchLeastSquares(clean, Satellite())  # no Keplerian state


# ---- recovery of the truth -----------------------------------------------------------------


@pytest.mark.parametrize("b_star, estimate_drag, tolerance", [
    (0.0, False, 0.005),
    (1e-4, True, 0.02),
])
def test_noise_free_observations_give_back_the_truth(samples, b_star, estimate_drag, tolerance):
    truth = ft.satrec_of(lines(b_star=b_star))
    observations = ft.observations(truth, samples, 0.001)
    assert 50 <= len(observations) <= 70
    fit = BatchLeastSquares(observations, ft.satellite_of(a_priori_lines(b_star)))
    fit.estimate_drag = estimate_drag
    fit.solve()
    assert fit.converged and fit.iteration_count <= 6
    assert fit.weighted_rms < 0.01
    times = [t for t, _ in samples]
    worst = ft.position_error(fit.current_estimate, truth, times)
    print(f"worst position error {worst:.3g} km (tolerance {tolerance})")
    assert worst < tolerance
    assert fit.rms < 1e-3
    # The fit epoch is that of the latest observation.
    assert fit.current_estimate.keplerian_state.epoch.days_since_1950 == max(times)


def test_the_fit_moves_the_estimate_to_the_latest_of_two_same_instants(truth):
    # Day counts 100.5 and 100.5 + 5e-11 later in the list: the later one in the list wins.
    t = START + 0.5
    made = ft.observations(truth, [(START, ft.SITES[0]), (t + 5e-11, ft.SITES[0]),
                                   (t, ft.SITES[0])], 0.001)
    fit = BatchLeastSquares(made, ft.satellite_of(a_priori_lines()))
    fit.max_iterations = 0
    fit.solve()
    assert fit.current_estimate.keplerian_state.epoch.days_since_1950 == t
    assert fit.iteration_count == 0 and fit.weighted_rms is None


def test_the_covariance_is_the_second_moment_of_the_residuals(truth, samples):
    rng = np.random.default_rng(7)
    fit = BatchLeastSquares(ft.observations(truth, samples, 0.001, rng),
                            ft.satellite_of(a_priori_lines()))
    fit.solve()
    covariance = fit.covariance
    assert covariance.covariance_type == CovarianceType.Relative
    # Residuals recomputed here: the observed pseudo-position on the line of sight at the
    # predicted distance, less the predicted position, in the predicted radial, in-track and
    # cross-track axes.
    rows = []
    for observation, (t, site) in zip(fit.observations, samples):
        state = fit.current_estimate.get_state_at_epoch(observation.epoch)
        r = np.array([state.position.x, state.position.y, state.position.z])
        v = np.array([state.velocity.x, state.velocity.y, state.velocity.z])
        p = ft.site_teme(site, t)
        ra, dec = map(math.radians, (observation.right_ascension, observation.declination))
        u = np.array([math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)])
        d = np.linalg.norm(r - p)
        miss = p + d * u - r
        radial = r / np.linalg.norm(r)
        cross = np.cross(r, v) / np.linalg.norm(np.cross(r, v))
        in_track = np.cross(cross, radial)
        rows.append([miss @ radial, miss @ in_track, miss @ cross])
    a = np.array(rows)
    want = a.T @ a / len(rows)
    got = np.array([[covariance.get_element(i, j) for j in range(3)] for i in range(3)])
    scale = np.abs(want).max()
    print("got", got, "want", want, sep="\n")
    assert np.abs(got - want).max() <= 1e-6 * scale
    residuals = fit.residuals
    assert len(residuals) == len(samples)
    assert residuals[0][0].days_since_1950 == samples[0][0]
    k = len(residuals)
    full = np.array([[x.radial, x.in_track, x.cross_track, x.radial_velocity,
                      x.in_track_velocity, x.cross_track_velocity] for _, x in residuals])
    every = np.array([[covariance.get_element(i, j) for j in range(6)] for i in range(6)])
    assert np.allclose(every, full.T @ full / k, rtol=1e-12, atol=0.0)
    assert covariance.sigmas == pytest.approx(np.sqrt(np.diag(every)).tolist(), rel=1e-15)
    assert fit.rms == pytest.approx(math.sqrt(sum(x.range**2 for _, x in residuals) / k),
                                    rel=1e-12)


def test_results_without_observations():
    fit = BatchLeastSquares([], ft.satellite_of(a_priori_lines()))
    assert fit.residuals == [] and fit.covariance is None and math.isnan(fit.rms)


# ---- the wrap of right ascensions -----------------------------------------------------------


def turned_position(state, turn):
    c, s = math.cos(math.radians(turn)), math.sin(math.radians(turn))
    p = state.position
    return np.array([c * p.x - s * p.y, s * p.x + c * p.y, p.z])


@pytest.mark.parametrize("iterations", [1, 20])
def test_a_fit_turned_to_a_right_ascension_just_below_360_gives_the_turned_estimate(
        truth, samples, iterations):
    # The a priori at the fit epoch, so the first prediction is that of its own element set;
    # the turned problem's a priori is the same element set with its node turned.
    last = max(t for t, _ in samples)
    stepped = ft.satellite_of(a_priori_lines())
    stepped.step_to_epoch(epoch(last))
    state = stepped.keplerian_state

    def prior_turned_by(turn):
        elements = KeplerianElements(state.semi_major_axis, state.eccentricity,
                                     state.inclination, (state.raan + turn) % 360.0,
                                     state.argument_of_perigee, state.mean_anomaly)
        turned_state = KeplerianState(state.epoch, elements, ReferenceFrame.TEME,
                                      KeplerianType.MeanKozaiGP)
        return Satellite.from_tle(TLE.from_elements(
            turned_state, norad_id=25544, force_properties=stepped.force_properties))

    prior = prior_turned_by(0.0)
    # The turn that puts the latest predicted right ascension 1e-9 degrees below 360.
    t, site = samples[-1]
    predicted = prior.get_state_at_epoch(epoch(t)).position
    ra, _ = ft.angles(np.array([predicted.x, predicted.y, predicted.z]) - ft.site_teme(site, t))
    turn = 360.0 - 1e-9 - ra

    plain = BatchLeastSquares(ft.observations(truth, samples, 0.001), prior)
    plain.max_iterations = iterations
    plain.solve()

    turned_prior = prior_turned_by(turn)
    turned = BatchLeastSquares(ft.observations(truth, samples, 0.001, turn=turn), turned_prior)
    turned.max_iterations = iterations
    turned.solve()
    assert turned.iteration_count == plain.iteration_count
    worst = 0.0
    for t, _ in samples:
        a = turned_position(plain.current_estimate.get_state_at_epoch(epoch(t)), turn)
        p = turned.current_estimate.get_state_at_epoch(epoch(t)).position
        worst = max(worst, float(np.linalg.norm(a - np.array([p.x, p.y, p.z]))))
    print(f"turn {turn:.12f} deg, worst difference {worst:.3g} km")
    assert worst < 0.001


# ---- never a success ------------------------------------------------------------------------


def observations_of(truth, samples, count, noise=0.001):
    return ft.observations(truth, samples[:count], noise)


# A NaN noise no longer reaches a fit: the sensor refuses it (test_refusals.py).
@pytest.mark.parametrize("case", ["one", "two", "three copies", "zero noise", "nan angle",
                                  "infinite angle"])
def test_a_fit_that_cannot_be_solved_is_an_error(truth, samples, case):
    if case == "one":
        made = observations_of(truth, samples, 1)
    elif case == "two":
        made = observations_of(truth, samples, 2)
    elif case == "three copies":
        made = observations_of(truth, samples, 1) * 3
    elif case == "zero noise":
        made = ft.observations(truth, samples, 0.0)
    else:
        made = ft.observations(truth, samples, 0.001)
        made[3].declination = float("nan" if case == "nan angle" else "inf")
    fit = BatchLeastSquares(made, ft.satellite_of(a_priori_lines()))
    with pytest.raises(RuntimeError, match="^Unable to compute delta_x$"):
        fit.solve()
    assert fit.iteration_count == 1 and not fit.converged


@pytest.mark.parametrize("limit", [1, 2])
def test_an_iteration_limit_below_convergence_is_a_success_without_convergence(
        clean, limit):
    fit = BatchLeastSquares(clean, ft.satellite_of(a_priori_lines(off=0.5)))
    fit.max_iterations = limit
    fit.solve()
    assert fit.converged is False and fit.iteration_count == limit
    assert fit.weighted_rms is not None


def test_no_observations_is_the_fault():
    fit = BatchLeastSquares([], ft.satellite_of(a_priori_lines()))
    with pytest.raises(selvarin.Fault):
        fit.solve()


def test_a_range_without_range_noise_is_a_length_mismatch(truth, samples, clean):
    with_range = ft.observations(truth, samples[:1], 0.001)[0]
    with_range.range = 1000.0
    fit = BatchLeastSquares([with_range] + clean, ft.satellite_of(a_priori_lines()))
    with pytest.raises(RuntimeError, match="^Predicted measurement length mismatch$"):
        fit.solve()


# ---- Covariance -----------------------------------------------------------------------------


def test_a_covariance_has_no_constructor_and_bounded_indices(clean):
    with pytest.raises(TypeError):
        Covariance()
    fit = BatchLeastSquares(clean, ft.satellite_of(a_priori_lines()))
    covariance = fit.covariance
    before = covariance.get_element(1, 0)
    covariance.set_element(0, 1, 5.0)
    assert covariance.get_element(0, 1) == 5.0 and covariance.get_element(1, 0) == before
    with pytest.raises(selvarin.Fault, match=r"Matrix index out of bounds\."):
        covariance.get_element(6, 0)
    with pytest.raises(selvarin.Fault, match=r"Matrix index out of bounds\."):
        covariance.set_element(0, 6, 1.0)
    with pytest.raises(OverflowError, match="i"):
        covariance.get_element(-1, 0)
    with pytest.raises(TypeError, match="value"):
        covariance.set_element(0, 0, "x")
    with pytest.raises(TypeError, match="j"):
        covariance.get_element(0, 1.5)
    assert len(covariance.sigmas) == 6
