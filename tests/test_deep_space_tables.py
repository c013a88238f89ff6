"""Tables of resonant deep-space orbits (the 24-hour geostationary and the 12-hour Molniya
resonance) over long spans: every table builder gives the states of single propagations to the
bit, in any order and on any thread, agrees with the sgp4 package, and costs time linear in the
span. The resonance integrator steps 720 minutes at a time from the epoch; a build that
integrated from its stored states at every sample took time quadratic in the span (a
geostationary ephemeris over 10 years at 10 minutes: about 94 s)."""
import math
import random
import subprocess
import sys
import textwrap
import threading

import pytest
from sgp4.api import WGS72, Satrec

from selvarin._selvarin.bodies import Satellite
from selvarin._selvarin.elements import TLE
from selvarin._selvarin.time import Epoch, TimeSpan

JD_OF_DS50 = 2433281.5  # Julian date of day count 0.0

ORBITS = {
    # Case 28626 of the SGP4 verification set: geostationary, inclination 0.0019 degrees.
    "geostationary": (
        "1 28626U 05008A   06176.46683397 -.00000205  00000-0  10000-3 0  2190",
        "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891"),
    # Case 09880: Molniya 1-36, 12-hour resonant, e = 0.707.
    "Molniya": (
        "1 09880U 77021A   06176.56157475  .00000421  00000-0  10000-3 0  9814",
        "2 09880  64.5968 349.3786 7069051 270.0229  16.3320  2.00813614112380"),
}


def state_tuple(s):
    p, v = s.position, s.velocity
    return (s.epoch.days_since_1950, p.x, p.y, p.z, v.x, v.y, v.z)


def grid(first, count, step_days, system):
    return [Epoch.from_days_since_1950(first + k * step_days, system) for k in range(count)]


# ---- the same bits in any order ---------------------------------------------------------------

# 400 days either side of the epoch at 6 hours: 3,201 samples, 800 integrator steps each way.
SPAN_DAYS = 400.0
STEP_DAYS = 0.25


@pytest.fixture(scope="module", params=sorted(ORBITS))
def table(request):
    """The orbit's lines, the grid epochs and the states of TLE.propagate_to_epochs in time
    order, from 400 days before the epoch to 400 days after (towards the epoch, then away)."""
    lines = ORBITS[request.param]
    tle = TLE.from_lines(*lines)
    first = tle.epoch.days_since_1950 - SPAN_DAYS
    count = int(round(2 * SPAN_DAYS / STEP_DAYS)) + 1
    epochs = grid(first, count, STEP_DAYS, tle.epoch.time_system)
    states = [state_tuple(s) for s in tle.propagate_to_epochs(epochs)]
    return lines, epochs, states


@pytest.mark.parametrize("order", ["reversed", "shuffled"])
def test_a_table_in_time_order_has_the_bits_of_its_epochs_in_another_order(table, order):
    lines, epochs, want = table
    index = list(range(len(epochs)))
    if order == "reversed":
        index.reverse()
    else:
        random.Random(5).shuffle(index)
    got = TLE.from_lines(*lines).propagate_to_epochs([epochs[i] for i in index])
    assert [state_tuple(s) for s in got] == [want[i] for i in index]


def test_a_table_has_the_bits_of_single_propagations_of_fresh_element_sets(table):
    # A new TLE of the same lines is a new satellite of the engine: each of these starts its
    # integration from the states stored at initialisation.
    lines, epochs, want = table
    for i in random.Random(9).sample(range(len(epochs)), 20) + [0, len(epochs) - 1]:
        assert state_tuple(TLE.from_lines(*lines).get_state_at_epoch(epochs[i])) == want[i]


def test_every_table_builder_gives_the_same_bits(table):
    from selvarin._selvarin.bodies import Constellation
    from selvarin._selvarin.propagation import BatchPropagator
    lines, epochs, want = table
    tle = TLE.from_lines(*lines)
    start, end = epochs[0], epochs[-1]
    step = TimeSpan.from_days(STEP_DAYS)
    ephemeris = Satellite.from_tle(tle).get_ephemeris(start, end, step)
    assert ephemeris.number_of_states == len(epochs)
    assert [state_tuple(ephemeris.get_state_at_epoch(e)) for e in epochs] == want
    batch = BatchPropagator().propagate_batch([TLE.from_lines(*lines), tle], epochs)
    assert [[state_tuple(s) for s in row] for row in batch] == [want, want]
    constellation = Constellation()
    constellation.add("A", Satellite.from_tle(tle))
    states = constellation.get_batch_ephemeris(start, end, step, None)["A"]
    assert [state_tuple(s) for s in states] == want


def test_threads_propagating_one_element_set_in_different_orders_agree(table):
    lines, epochs, want = table
    tle = TLE.from_lines(*lines)
    n = len(epochs)
    orders = [list(range(n)), list(range(n - 1, -1, -1)), random.Random(3).sample(range(n), n),
              list(range(n))]
    results = [None] * len(orders)

    def run(k):
        for _ in range(3):
            got = tle.propagate_to_epochs([epochs[i] for i in orders[k]])
            results[k] = dict(zip(orders[k], (state_tuple(s) for s in got)))

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(orders))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for result in results:
        assert [result[i] for i in range(n)] == want


def test_the_table_agrees_with_the_sgp4_package(table):
    lines, epochs, want = table
    satrec = Satrec.twoline2rv(*lines, WGS72)
    worst = 0.0
    for state in want[::8]:
        jd = JD_OF_DS50 + state[0]
        error, r, _ = satrec.sgp4(math.floor(jd), jd - math.floor(jd))
        assert error == 0
        worst = max(worst, math.dist(state[1:4], r))
    # The day count of the time resolves about 1 microsecond; the two agree to a few 1e-5 km.
    assert worst < 1e-3, worst


# ---- cost linear in the span -------------------------------------------------------------------

# Each builder in a fresh interpreter, under a timeout. A build that stepped on from the
# stored states at every sample took a minute or more for each of these (every one ran into the
# timeout); this one takes well under a second.
COST_CASES = {
    # A case as reported: one Molniya ephemeris over 6 years at 10 minutes.
    "Satellite.get_ephemeris": """
        end = molniya.epoch + TimeSpan.from_days(2191.5)
        e = Satellite.from_tle(molniya).get_ephemeris(molniya.epoch, end,
                                                      TimeSpan.from_minutes(10))
        assert e.number_of_states == 315577
    """,
    # The other builders: a day apart from 20 years before the epoch to 60 years after it
    # (further back the model's Molniya perigee dips below the surface).
    "TLE.propagate_to_epochs": """
        assert len(molniya.propagate_to_epochs(days(molniya))) == 29221
    """,
    "BatchPropagator.propagate_batch": """
        from selvarin._selvarin.propagation import BatchPropagator
        rows = BatchPropagator().propagate_batch([geo, molniya], days(molniya))
        assert [len(r) for r in rows] == [29221, 29221]
    """,
    "Satellite.get_plot_data": """
        e = days(molniya)
        plot = Satellite.from_tle(molniya).get_plot_data(e[0], e[-1], TimeSpan.from_days(1))
        assert plot is not None
    """,
    "Constellation.get_batch_ephemeris": """
        e = days(molniya)
        rows = pair().get_batch_ephemeris(e[0], e[-1], TimeSpan.from_days(1), None)
        assert [len(rows[k]) for k in ("GEO", "MOLNIYA")] == [29221, 29221]
    """,
    "Constellation.get_ephemeris": """
        e = days(molniya)
        tables = pair().get_ephemeris(e[0], e[-1], TimeSpan.from_days(1))
        assert [tables[k].number_of_states for k in ("GEO", "MOLNIYA")] == [29221, 29221]
    """,
    "Constellation.get_plot_data": """
        e = days(molniya)
        assert len(pair().get_plot_data(e[0], e[-1], TimeSpan.from_days(1))) == 2
    """,
    # A screening samples at 10 minutes and an access report at its minimum duration, and
    # their searches cost time of their own along the span, so these take shorter spans 60
    # years out, where each sample cost the old build 44,000 steps: half a year of a
    # screening, two years of an access report at an hour.
    "Constellation.get_ca_report_vs_many": """
        start = molniya.epoch + TimeSpan.from_days(21915)
        pair().get_ca_report_vs_many(start, start + TimeSpan.from_days(182.5), 10.0)
    """,
    "Satellite.get_observatory_access_report": """
        start = molniya.epoch + TimeSpan.from_days(21915)
        Satellite.from_tle(molniya).get_observatory_access_report(
            [Observatory(60.0, 30.0, 0.1)], start, start + TimeSpan.from_days(730.5), 10.0,
            TimeSpan.from_minutes(60))
    """,
}

COST_PRELUDE = """
from selvarin._selvarin.bodies import Constellation, Observatory, Satellite
from selvarin._selvarin.elements import TLE
from selvarin._selvarin.time import Epoch, TimeSpan
geo = TLE.from_lines({geo!r}, {geo2!r})
molniya = TLE.from_lines({mol!r}, {mol2!r})

def days(tle):
    first = tle.epoch.days_since_1950 - 7305.0
    return [Epoch.from_days_since_1950(first + k, tle.epoch.time_system) for k in range(29221)]

def pair():
    c = Constellation()
    c.add("GEO", Satellite.from_tle(geo))
    c.add("MOLNIYA", Satellite.from_tle(molniya))
    return c
""".format(geo=ORBITS["geostationary"][0], geo2=ORBITS["geostationary"][1],
           mol=ORBITS["Molniya"][0], mol2=ORBITS["Molniya"][1])

COST_TIMEOUT_SECONDS = 20


@pytest.mark.parametrize("builder", sorted(COST_CASES))
def test_a_resonant_table_over_decades_costs_time_linear_in_its_span(builder):
    script = COST_PRELUDE + textwrap.dedent(COST_CASES[builder]) + "print('done')\n"
    try:
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                             timeout=COST_TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{builder} did not finish within {COST_TIMEOUT_SECONDS} s")
    assert run.returncode == 0, run.stderr
    assert run.stdout == "done\n"
