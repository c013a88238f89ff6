"""The best-fit TLE of a catalogue: one MeanBrouwerXP element set fitted to observations
sampled from every TLE, against the truth of the sgp4 package."""
import math
import re
import threading

import numpy as np
import pytest

from selvarin._selvarin.bodies import Satellite
from selvarin._selvarin.catalogs import TLECatalog
from selvarin._selvarin.elements import TLE, KeplerianElements, KeplerianState
from selvarin._selvarin.enums import Classification, KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.time import Epoch

import fit_truth as ft
from conftest import run_python

EPOCH_YYDDD = 24150.5
LEO = ft.tle_lines(EPOCH_YYDDD, 51.64, 120.0, 0.0005, 90.0, 45.0, 15.5, b_star=1e-4)
GEO = ft.tle_lines(EPOCH_YYDDD, 0.05, 80.0, 0.0002, 10.0, 200.0, 1.0027)

DOC = """Fit the best TLE from all TLEs in this catalog using batch least squares

Uses the first TLE as the a priori estimate and fits to all TLE observations.
Automatically enables drag and SRP estimation based on orbital altitude,
unless explicit coefficients are provided.

# Arguments
* `srp_coefficient` - Optional SRP coefficient. If provided, SRP will not be estimated.
* `drag_coefficient` - Optional drag coefficient. If provided, drag will not be estimated.

# Returns
The best-fit TLE"""


def epoch(t):
    return Epoch.from_days_since_1950(t, TimeSystem.UTC)


def catalog_of_truth(lines, count=3, spacing=0.5):
    """GP TLEs of one truth: the truth itself and its re-epoched sets `spacing` days apart."""
    catalog = TLECatalog()
    start = TLE.from_lines(*lines).epoch.days_since_1950
    for k in range(count):
        satellite = ft.satellite_of(lines)
        satellite.id = f"truth-{k}"
        satellite.step_to_epoch(epoch(start + spacing * k))
        catalog.add(satellite.to_tle())
    return catalog, start


@pytest.mark.parametrize("lines, tolerance, drag, srp", [
    (LEO, 0.05, True, False),
    (GEO, 1.0, False, True),
], ids=["LEO with drag", "GEO with SRP"])
def test_the_best_fit_follows_the_truth_over_the_sampled_span(lines, tolerance, drag, srp):
    catalog, start = catalog_of_truth(lines)
    best = catalog.fit_best_tle()
    assert best.type == KeplerianType.MeanBrouwerXP
    assert best.classification == Classification.Unclassified and best.designator == ""
    assert (best.b_term != 0.0) == drag
    period = 1.0 / TLE.from_lines(*lines).mean_motion
    times = np.linspace(start - period + 0.007, start + 1.0, 300)
    worst = ft.position_error(Satellite.from_tle(best), ft.satrec_of(lines), times)
    print(f"worst distance from the truth {worst:.3g} km (tolerance {tolerance})")
    assert worst < tolerance
    assert catalog.fit_best_tle().id != best.id


def test_the_docstring_and_refusals():
    assert TLECatalog.fit_best_tle.__doc__ == DOC
    with pytest.raises(RuntimeError, match="^TLE catalog is empty$"):
        TLECatalog().fit_best_tle()
    catalog, _ = catalog_of_truth(LEO, count=1)
    for name in ("srp_coefficient", "drag_coefficient"):
        for value in (float("nan"), float("inf"), -float("inf")):
            with pytest.raises(ValueError, match=name):
                catalog.fit_best_tle(**{name: value})
        with pytest.raises(TypeError, match=name):
            catalog.fit_best_tle(**{name: "0.1"})


def test_a_period_of_months_is_refused_before_any_sample():
    # About 72 days a revolution: more than 10,000 samples of 10 minutes.
    state = KeplerianState(epoch(27000.0), KeplerianElements(720000.0, 0.1, 10.0, 0.0, 0.0, 0.0),
                           ReferenceFrame.TEME, KeplerianType.MeanKozaiGP)
    catalog = TLECatalog()
    catalog.add(TLE.from_elements(state, name="far"))
    with pytest.raises(RuntimeError, match="^TLE far needs more than 10000 samples"):
        catalog.fit_best_tle()


SAMPLED = """
    import sys, logging
    sys.path.insert(0, {here!r})
    records = []
    class Keep(logging.Handler):
        def emit(self, record):
            records.append(record.getMessage())
    logging.getLogger("selvarin.catalogs.tle_catalog").addHandler(Keep())
    logging.getLogger("selvarin.catalogs.tle_catalog").setLevel(logging.DEBUG)
    from selvarin._selvarin.catalogs import TLECatalog
    from selvarin._selvarin.elements import TLE, KeplerianElements, KeplerianState
    from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
    from selvarin._selvarin.propagation import ForceProperties
    from selvarin._selvarin.time import Epoch
    catalog = TLECatalog()
    first = None
    for k, (t, a, e) in enumerate(CASES):
        at = Epoch.from_days_since_1950(t, TimeSystem.UTC)
        if a is None:
            # The first element set's mean elements at the epoch: the same orbit.
            catalog.add(TLE.from_elements(first.get_keplerian_state_at_epoch(at),
                                          name=f"s{{k}}"))
            continue
        state = KeplerianState(at, KeplerianElements(a, e, 51.6, 10.0, 20.0, 30.0),
                               ReferenceFrame.TEME, KeplerianType.MEAN)
        first = TLE.from_elements(state, name=f"s{{k}}")
        catalog.add(first)
    best = catalog.fit_best_tle(**ARGUMENTS)
    print(repr(records), best.b_term, flush=True)
"""
# The semi-major axis of 15 revolutions a day (mean Brouwer).
A_15 = (398600.8 / (15.0 * 2.0 * math.pi / 86400.0) ** 2) ** (1.0 / 3.0)


@pytest.mark.parametrize("cases, arguments, observations, columns", [
    # One TLE of 15 revolutions a day: its epoch and 10 to 90 minutes before it.
    ([(27000.0, A_15, 0.001)], {}, 10, 7),
    # Epochs 30 minutes apart: the newer one down to the older epoch, then the older one.
    ([(27000.0, A_15, 0.001), (27000.0 + 30 / 1440, None, None)], {}, 14, 7),
    # Radii 6300 and 7700 km: drag and SRP.
    ([(27000.0, 7000.0, 0.1)], {}, None, 8),
    ([(27000.0, 7000.0, 0.1)], {"drag_coefficient": 0.02}, None, 7),
    # Radii of exactly 7500 km: neither (both tests are strict).
    ([(27000.0, 7500.0, 0.0)], {}, None, 6),
], ids=["one TLE", "30 minutes apart", "drag and SRP", "drag given", "neither"])
def test_samples_and_estimated_coefficients(cases, arguments, observations, columns):
    code = SAMPLED.format(here=ft.__file__.rsplit("/", 1)[0])
    code = code.replace("CASES", repr(cases)).replace("ARGUMENTS", repr(arguments))
    code = code.replace("KeplerianType.MEAN", "KeplerianType.MeanBrouwerGP")
    done = run_python(code, env={"SELVARIN_BLS_TRACE": ""})
    assert done.returncode == 0, done.stderr
    records, b_term = done.stdout.rsplit(" ", 1)
    records = eval(records)
    assert len(records) == 1
    match = re.fullmatch(r"Generated (\d+) observations between (\S+) and (\S+) using (\d+) TLEs",
                         records[0])
    assert match and int(match.group(4)) == len(cases)
    if observations is not None:
        assert int(match.group(1)) == observations
        newest = Epoch.from_days_since_1950(max(t for t, _, _ in cases), TimeSystem.UTC)
        assert match.group(3) == newest.to_iso()
    used = set(re.findall(r"BLS jacobian start col=(\d)", done.stderr))
    assert len(used) == columns
    if "drag_coefficient" in arguments:
        assert float(b_term) == pytest.approx(0.02)


def test_the_catalog_stays_borrowed_for_reading_during_the_fit():
    catalog, _ = catalog_of_truth(GEO, count=12, spacing=1.0)
    extra = TLE.from_lines(*LEO)
    seen = set()
    worker = threading.Thread(target=catalog.fit_best_tle)
    worker.start()
    while worker.is_alive():
        try:
            catalog.name = "x"
        except RuntimeError as error:
            seen.add(str(error))
        catalog.count  # readers share the borrow
    worker.join()
    assert seen == {"Already borrowed"}
    catalog.add(extra)
