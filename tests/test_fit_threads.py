"""The orbit fit and threads: results that do not depend on the pool's size, the interpreter
lock released for the whole solve, the borrow of the fit meanwhile, and the standard-error
trace and timing lines and debug records of the iterations."""
import os
import re
import threading

import pytest

from conftest import run_python

HERE = os.path.dirname(os.path.abspath(__file__))

# A fit of the test problem of test_fit.py, with drag estimated; prints what it found.
FIT = """
    import sys
    sys.path.insert(0, {here!r})
    PRELUDE
    import numpy as np
    import fit_truth as ft
    from test_fit import START, a_priori_lines, lines
    from selvarin._selvarin.estimation import BatchLeastSquares
    truth = ft.satrec_of(lines(b_star=1e-4))
    samples = ft.passes(truth, START, 1.0, 90.0, 10.0)[:COUNT]
    made = ft.observations(truth, samples, 0.001, np.random.default_rng(3))
    fit = BatchLeastSquares(made, ft.satellite_of(a_priori_lines(1e-4)))
    fit.estimate_drag = True
    fit.solve()
    s = fit.current_estimate.keplerian_state
    print(fit.iteration_count, fit.converged, fit.weighted_rms.hex(),
          [x.hex() for x in (s.semi_major_axis, s.eccentricity, s.inclination, s.raan,
                             s.argument_of_perigee, s.mean_anomaly,
                             fit.current_estimate.force_properties.drag_coefficient)])
"""


def fit_code(prelude="", count=1000):
    return FIT.format(here=HERE).replace("PRELUDE", prelude).replace("COUNT", str(count))


def test_the_estimate_is_bit_identical_on_one_and_eight_threads():
    outputs = []
    for threads in (1, 8):
        done = run_python(fit_code(f"from selvarin._selvarin import set_thread_count\n"
                                   f"    set_thread_count({threads})"))
        assert done.returncode == 0, done.stderr
        outputs.append(done.stdout)
    print(outputs[0])
    assert outputs[0] == outputs[1]


TRACE_START = re.compile(r"^\[tid=ThreadId\([1-9]\d*\)\] BLS predicted start idx=(\d+) "
                         r"ob_id=[0-9a-f-]{36} sat_id=[0-9a-f-]{36}$")
TRACE_END = re.compile(r"^\[tid=ThreadId\([1-9]\d*\)\] BLS predicted end idx=\d+ "
                       r"ob_id=[0-9a-f-]{36} sat_id=[0-9a-f-]{36} ok=true$")
JACOBIAN_START = re.compile(r"^\[tid=ThreadId\([1-9]\d*\)\] BLS jacobian start col=(\d) "
                            r"sat_id=[0-9a-f-]{36} epsilon=(0\.000001|0\.00000001|0\.0001)$")
JACOBIAN_END = re.compile(r"^\[tid=ThreadId\([1-9]\d*\)\] BLS jacobian end col=\d "
                          r"sat_id=[0-9a-f-]{36}$")
TIMING = re.compile(r"^BLS timing: (predicted_measurements|jacobians|normal_equations|solve|"
                    r"iteration_total) \d+\.\d{3}(s|ms|\u00b5s|ns)$")


def test_trace_and_timing_lines_are_written_to_standard_error():
    count = 12
    done = run_python(fit_code(count=count), env={"SELVARIN_BLS_TRACE": "",
                                                 "SELVARIN_BLS_TIMING": "1"})
    assert done.returncode == 0, done.stderr
    iterations = int(done.stdout.split()[0])
    lines = done.stderr.splitlines()
    kinds = {"start": 0, "end": 0, "jstart": 0, "jend": 0, "timing": 0}
    epsilons = []
    for line in lines:
        if TRACE_START.match(line):
            kinds["start"] += 1
        elif TRACE_END.match(line):
            kinds["end"] += 1
        elif m := JACOBIAN_START.match(line):
            kinds["jstart"] += 1
            epsilons.append((int(m.group(1)), m.group(2)))
        elif JACOBIAN_END.match(line):
            kinds["jend"] += 1
        elif TIMING.match(line):
            kinds["timing"] += 1
        else:
            pytest.fail(f"unexpected line on standard error: {line!r}")
    # Two lines per observation and two per parameter (7 with drag) in every iteration, five
    # timing lines.
    assert kinds == {"start": count * iterations, "end": count * iterations,
                     "jstart": 7 * iterations, "jend": 7 * iterations,
                     "timing": 5 * iterations}
    assert sorted(set(epsilons)) == [(0, "0.000001"), (1, "0.000001"), (2, "0.000001"),
                                     (3, "0.000001"), (4, "0.00000001"), (5, "0.000001"),
                                     (6, "0.0001")]


def test_nothing_is_written_without_the_variables():
    done = run_python(fit_code("import os\n    os.environ.pop('SELVARIN_BLS_TRACE', None)\n"
                               "    os.environ.pop('SELVARIN_BLS_TIMING', None)", count=12))
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""


def test_each_iteration_and_the_convergence_are_debug_records():
    prelude = """import logging
    records = []
    class Keep(logging.Handler):
        def emit(self, record):
            records.append(record.getMessage())
    logger = logging.getLogger("selvarin.estimation.batch_least_squares")
    logger.addHandler(Keep())
    logger.setLevel(logging.DEBUG)
    import atexit
    atexit.register(lambda: print(repr(records)))"""
    done = run_python(fit_code(prelude, count=40))
    assert done.returncode == 0, done.stderr
    first, last = done.stdout.splitlines()
    iterations = int(first.split()[0])
    records = eval(last)
    assert len(records) == iterations + 1
    for k, record in enumerate(records[:-1], start=1):
        assert re.fullmatch(rf"BLS iteration {k} has \d+\.\d{{3}} weighted RMS", record)
    assert re.fullmatch(rf"BLS converged in {iterations} iterations with \d+\.\d{{3}} RMS",
                        records[-1])


@pytest.fixture(scope="module")
def large_fit():
    """A fit of a few thousand observations: long enough to meet it from another thread."""
    import numpy as np

    import fit_truth as ft
    from test_fit import START, a_priori_lines, lines
    from selvarin._selvarin.estimation import BatchLeastSquares
    truth = ft.satrec_of(lines())
    samples = ft.passes(truth, START, 1.0, 10.0, 0.0)
    made = ft.observations(truth, samples, 0.001, np.random.default_rng(5))

    def make():
        fit = BatchLeastSquares(made, ft.satellite_of(a_priori_lines(off=0.5)))
        fit.estimate_drag = True
        return fit

    return make


def test_another_thread_runs_and_meets_the_borrow_during_solve(large_fit):
    fit = large_fit()
    ticks = 0
    seen = set()
    solver = threading.Thread(target=fit.solve)
    solver.start()
    while solver.is_alive():
        ticks += 1
        try:
            fit.iteration_count
        except RuntimeError as error:
            seen.add(str(error))
            # The solve is running: writing and solving again meet its borrow too.
            for action in (lambda: setattr(fit, "max_iterations", 20), fit.solve):
                try:
                    action()
                except RuntimeError as error:
                    seen.add(str(error))
    solver.join()
    print(f"{ticks} rounds of this thread during solve; errors {sorted(seen)}")
    assert fit.converged and fit.max_iterations == 20
    assert ticks > 10
    assert seen == {"Already mutably borrowed", "Already borrowed"}
