"""Statistics of the orbit fit over noisy trials, against the linearised covariance that the
test builds itself on the sgp4 package: P = J (H^T W H)^-1 J^T, with H the partial derivatives
of the measured angles and J those of the position at the fit epoch with respect to the
element set (the result does not depend on which six elements are used).

200 trials of each kind; each bound is about 3.5 standard deviations of the mean it tests.
"""
import math

import numpy as np
import pytest
from sgp4.api import WGS72, Satrec

from selvarin._selvarin.bodies import Sensor
from selvarin._selvarin.elements import CartesianVector, TopocentricElements
from selvarin._selvarin.enums import TimeSystem
from selvarin._selvarin.estimation import BatchLeastSquares, Observation
from selvarin._selvarin.time import Epoch

import fit_truth as ft

TRIALS = 200
SIGMA = 0.001  # degrees
EPOCH_YYDDD = 24150.5
START = Epoch.from_iso("2024-05-29T12:00:00.000", TimeSystem.UTC).days_since_1950
# Truth elements: inclination, node, eccentricity, perigee, mean anomaly (degrees), mean
# motion (rev/day).
ELEMENTS = (51.64, 120.0, 0.0005, 90.0, 45.0, 15.5)
MINUTES_PER_DAY = 1440.0


def truth_satrec(values):
    """An sgp4 element set at the truth's epoch from (i, node, e, perigee, M in radians,
    n in radians per minute, B*)."""
    inclination, node, eccentricity, perigee, anomaly, motion, b_star = values
    satrec = Satrec()
    satrec.sgp4init(WGS72, "i", 25544, START, b_star, 0.0, 0.0, eccentricity, perigee,
                    inclination, anomaly, motion, node)
    return satrec


def parameters(b_star):
    i, node, e, w, m, n = ELEMENTS
    return np.array([math.radians(i), math.radians(node), e, math.radians(w), math.radians(m),
                     n * 2.0 * math.pi / MINUTES_PER_DAY, b_star])


STEPS = np.array([1e-7, 1e-7, 1e-8, 1e-7, 1e-7, 1e-11, 1e-7])


def measured(satrec, samples):
    values = []
    for t, site in samples:
        r, _ = ft.truth_state(satrec, t)
        ra, dec = ft.angles(r - ft.site_teme(site, t))
        values += [ra, dec]
    return np.array(values)


def partials(base, samples, fit_epoch, count):
    """H (angles, degrees) and J (position at the fit epoch, km) by central differences."""
    h_columns, j_columns = [], []
    for k in range(count):
        plus, minus = base.copy(), base.copy()
        plus[k] += STEPS[k]
        minus[k] -= STEPS[k]
        a, b = truth_satrec(plus), truth_satrec(minus)
        difference = measured(a, samples) - measured(b, samples)
        difference[0::2] = (difference[0::2] + 180.0) % 360.0 - 180.0
        h_columns.append(difference / (2.0 * STEPS[k]))
        j_columns.append((ft.truth_state(a, fit_epoch)[0] - ft.truth_state(b, fit_epoch)[0]) /
                         (2.0 * STEPS[k]))
    return np.array(h_columns).T, np.array(j_columns).T


@pytest.fixture(scope="module")
def problem():
    truth = ft.satrec_of(ft.tle_lines(EPOCH_YYDDD, *ELEMENTS))
    samples = ft.passes(truth, START, 1.0, 90.0, 10.0)
    return samples


def trial_observations(truth, samples, rng):
    sensor = Sensor(SIGMA)
    made = []
    for t, site in samples:
        r, _ = ft.truth_state(truth, t)
        p = ft.site_teme(site, t)
        ra, dec = ft.angles(r - p)
        ra = (ra + rng.normal(0.0, SIGMA)) % 360.0
        dec += rng.normal(0.0, SIGMA)
        made.append(Observation(sensor, Epoch.from_days_since_1950(t, TimeSystem.UTC),
                                TopocentricElements(ra, dec), CartesianVector(*p)))
    return made


def run_trials(samples, b_star, estimate_drag, seed):
    lines = ft.tle_lines(EPOCH_YYDDD, *ELEMENTS, b_star=b_star)
    prior_lines = ft.tle_lines(EPOCH_YYDDD, *ELEMENTS[:4], ELEMENTS[4] + 0.05,
                               ELEMENTS[5] + 1e-4, b_star=b_star)
    truth = ft.satrec_of(lines)
    fit_epoch = max(t for t, _ in samples)
    rng = np.random.default_rng(seed)
    results = []
    for _ in range(TRIALS):
        fit = BatchLeastSquares(trial_observations(truth, samples, rng),
                                ft.satellite_of(prior_lines))
        fit.estimate_drag = estimate_drag
        fit.solve()
        assert fit.converged
        estimate = fit.current_estimate
        p = estimate.get_state_at_epoch(Epoch.from_days_since_1950(fit_epoch,
                                                                   TimeSystem.UTC)).position
        error = np.array([p.x, p.y, p.z]) - ft.truth_state(truth, fit_epoch)[0]
        miss = []
        for observation, (t, site) in zip(fit.observations, samples):
            q = estimate.get_state_at_epoch(observation.epoch).position
            d = np.linalg.norm(np.array([q.x, q.y, q.z]) - ft.site_teme(site, t))
            cos_dec = math.cos(math.radians(observation.declination))
            miss.append(d**2 * math.radians(SIGMA)**2 * (1.0 + cos_dec**2))
        covariance = fit.covariance
        trace = sum(covariance.get_element(k, k) for k in range(3))
        results.append(dict(error=error, rms2=fit.weighted_rms**2, ratio=trace / np.mean(miss),
                            drag=estimate.force_properties.drag_coefficient))
    return truth, fit_epoch, results


def test_noisy_fits_scatter_as_their_linearised_covariance_says(problem):
    samples = problem
    truth, fit_epoch, results = run_trials(samples, 0.0, False, seed=11)
    h, j = partials(parameters(0.0), samples, fit_epoch, 6)
    m, n = h.shape
    information = h.T @ h / SIGMA**2
    p = j @ np.linalg.solve(information, j.T)
    chi2 = np.mean([r["error"] @ np.linalg.solve(p, r["error"]) for r in results])
    rms2 = np.mean([r["rms2"] for r in results])
    ratio = np.mean([r["ratio"] for r in results])
    print(f"m={m} n={n}: mean e'P^-1 e {chi2:.3f} (3), mean weighted RMS^2 {rms2:.4f} "
          f"({(m - n) / m:.4f}), position trace over the angular noise {ratio:.3f}")
    assert 2.4 <= chi2 <= 3.6
    assert abs(rms2 - (m - n) / m) <= 0.04
    assert 0.88 <= ratio <= 1.05


def test_an_estimated_drag_coefficient_scatters_as_its_variance_says(problem):
    samples = problem
    b_star = 1e-4
    truth, fit_epoch, results = run_trials(samples, b_star, True, seed=12)
    h, _ = partials(parameters(b_star), samples, fit_epoch, 7)
    information = h.T @ h / SIGMA**2
    # The drag coefficient of an element set with unit area and mass is B* x 12.741621.
    sigma_drag = math.sqrt(np.linalg.inv(information)[6, 6]) * 12.741621
    truth_drag = b_star * 12.741621
    normalised = np.array([(r["drag"] - truth_drag) / sigma_drag for r in results])
    print(f"drag sigma {sigma_drag:.3g}: normalised error mean {normalised.mean():.3f}, "
          f"deviation {normalised.std(ddof=1):.3f}")
    assert abs(normalised.mean()) <= 0.3
    assert 0.8 <= normalised.std(ddof=1) <= 1.2
