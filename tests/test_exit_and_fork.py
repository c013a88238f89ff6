"""Exit while other threads are inside calls that release the interpreter lock.

Guards against a process whose daemon threads were inside such a call when the main thread
ended aborting ("terminate called without an active exception") or corrupting its heap (pool
workers running while the exit-time destructors freed what they used). Each case runs in its
own interpreter (the one running the suite) with a timeout.
"""
import subprocess
import sys
import textwrap

import pytest

# An element set and the work of each kind of call: a plain call that releases the lock, and
# two that run on the worker pool (an ephemeris of a constellation, an orbit fit).
SETUP = """
    import os, sys, threading, time, warnings
    from selvarin._selvarin.bodies import Constellation, Satellite
    from selvarin._selvarin.elements import TLE
    from selvarin._selvarin.estimation import BatchLeastSquares
    from selvarin._selvarin.time import TimeSpan

    warnings.simplefilter("ignore", DeprecationWarning)  # fork() of a threaded process
    ISS = TLE.from_lines(
        "1 25544U 98067A   24150.50000000  .00016717  00000-0  10270-3 0  9994",
        "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391    09")
    START = ISS.epoch

    def constellation(size):
        made = Constellation()
        for k in range(size):
            made[f"member-{k}"] = Satellite.from_tle(ISS)
        return made

    EPOCHS = [START + TimeSpan.from_minutes(0.01 * k) for k in range(20000)]
    OBSERVATIONS = [ISS.get_observation_at_epoch(START + TimeSpan.from_minutes(0.7 * k))
                    for k in range(4000)]

    # Each of these makes the objects of one thread and gives the call it repeats.
    def plain():
        return lambda: ISS.propagate_to_epochs(EPOCHS)

    def ephemeris(size=16, days=0.25):
        members = constellation(size)
        starts = iter(range(10**9))
        def cache():
            # A span one step later each time, which the cached ephemerides do not cover.
            start = START + TimeSpan.from_minutes(next(starts))
            members.cache_ephemeris(start, start + TimeSpan.from_days(days),
                                    TimeSpan.from_minutes(1))
        return cache

    def fit(count=400):
        observations = OBSERVATIONS[::len(OBSERVATIONS) // count]
        def solve():
            solved = BatchLeastSquares(observations, Satellite.from_tle(ISS))
            solved.solve()
            return solved
        return solve
"""

WORK = ["plain", "ephemeris", "fit"]


def script(body):
    return textwrap.dedent(SETUP) + textwrap.dedent(body)


# ---- exit ------------------------------------------------------------------------------------

# Daemon threads loop on the call while the main thread ends.
EXIT = """
    def loop(call):
        while True:
            call()

    for _ in range(4):
        threading.Thread(target=loop, args=({work}(),), daemon=True).start()
    time.sleep(0.2)
"""

EXIT_RUNS = 10


@pytest.mark.parametrize("work", WORK)
def test_the_process_exits_cleanly_while_daemon_threads_are_inside_calls(work):
    code = script(EXIT.format(work=work))
    runs = [subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True) for _ in range(EXIT_RUNS)]
    outcomes = []
    for run in runs:
        try:
            _, stderr = run.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            run.kill()
            _, stderr = run.communicate()
            stderr += "\n(did not exit within 60 s)"
        outcomes.append((run.returncode, stderr))
    failed = [(code, stderr) for code, stderr in outcomes
              if code != 0 or any(word in stderr for word in
                                  ("terminate", "double free", "corrupted", "Fatal Python", "Traceback"))]
    assert not failed, f"{len(failed)} of {EXIT_RUNS} runs failed; the first:\n{failed[0]}"
